#pragma once
// Every box and chooser the window shows goes through this one interface, so
// tests script the answers instead of running modal loops.
#include "blocks/SecretBytes.h"

#include <QString>
#include <optional>

class QDialog;
class QWidget;
class TOptions;

enum class TConfirmButtons { YesNo, YesCancel };

// What to do with a file whose name is taken at the target; the "all"
// answers hold for the rest of the command.
enum class TReplaceAnswer { Replace, Skip, ReplaceAll, SkipAll, Cancel };

class IDialogs
{
public:
  virtual ~IDialogs() = default;
  virtual void Error(const QString& text) = 0;
  virtual void Information(const QString& text) = 0;
  // True only when the user answered Yes.
  virtual bool Confirm(const QString& text, TConfirmButtons buttons) = 0;
  // Replace, Skip, Replace All, Skip All and Cancel; closing the box cancels.
  virtual TReplaceAnswer AskReplace(const QString& text) = 0;
  // Filters are written "description|pattern|description|pattern"; nothing
  // when the user cancelled.
  // folder: where the chooser starts (empty: the user's home).
  virtual std::optional<QString> OpenFile(const QString& caption, const QString& filter,
                                          const QString& folder = {}) = 0;
  virtual std::optional<QString> SaveFile(const QString& caption, const QString& fileName, const QString& filter) = 0;
  virtual std::optional<QString> ChooseDirectory(const QString& caption, const QString& start) = 0;
  // Runs a dialog modally and returns its result code.
  virtual int Exec(QDialog& dialog) = 0;
  // The options dialog; true when closed with OK.
  virtual bool ShowOptions(TOptions& options, QWidget* parent) = 0;
  // A masked passphrase for the container named; attempt counts from 1
  // (from 2 on the box says the last one opened no key slot). Nothing: Cancel.
  virtual std::optional<TSecretBytes> AskPassphrase(const QString& container, int attempt) = 0;
};

// The real boxes and choosers, parented to the given window.
class TQtDialogs : public IDialogs
{
public:
  explicit TQtDialogs(QWidget* parent) : Parent(parent) {}
  void Error(const QString& text) override;
  void Information(const QString& text) override;
  bool Confirm(const QString& text, TConfirmButtons buttons) override;
  TReplaceAnswer AskReplace(const QString& text) override;
  std::optional<QString> OpenFile(const QString& caption, const QString& filter, const QString& folder) override;
  std::optional<QString> SaveFile(const QString& caption, const QString& fileName, const QString& filter) override;
  std::optional<QString> ChooseDirectory(const QString& caption, const QString& start) override;
  int Exec(QDialog& dialog) override;
  bool ShowOptions(TOptions& options, QWidget* parent) override;
  std::optional<TSecretBytes> AskPassphrase(const QString& container, int attempt) override;

  // "qudev files|*.qdv|All files|*.*" as a file dialog wants it.
  static QString QtFilter(const QString& filter);

private:
  QWidget* Parent;
};
