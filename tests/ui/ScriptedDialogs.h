#pragma once
// The window's dialogs seam with scripted answers: boxes are recorded, Yes/No
// answers and chosen files come from queues, and modal dialogs are handed to
// a callback instead of running their own loop.
#include "ui/Dialogs.h"

#include <QDialog>
#include <algorithm>
#include <QStringList>
#include <deque>
#include <functional>

class TScriptedDialogs : public IDialogs
{
public:
  void Error(const QString& text) override { Errors << text; }
  void Information(const QString& text) override { Informations << text; }
  bool Confirm(const QString& text, TConfirmButtons) override
  {
    Questions << text;
    if (Answers.empty())
      return false;
    const bool answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
  TReplaceAnswer AskReplace(const QString& text) override
  {
    ReplaceQuestions << text;
    if (ReplaceAnswers.empty())
      return TReplaceAnswer::Cancel;
    const TReplaceAnswer answer = ReplaceAnswers.front();
    ReplaceAnswers.pop_front();
    return answer;
  }
  std::optional<QString> OpenFile(const QString& caption, const QString& filter, const QString& folder) override
  {
    Choosers << caption + " " + filter;
    Folders << folder;
    return Next();
  }
  std::optional<QString> SaveFile(const QString& caption, const QString& fileName, const QString&) override
  {
    Choosers << caption;
    SaveNames << fileName;
    return Next();
  }
  std::optional<QString> ChooseDirectory(const QString& caption, const QString& start) override
  {
    Choosers << caption;
    Folders << start;
    return Next();
  }
  int Exec(QDialog& dialog) override
  {
    Shown << dialog.objectName();
    return OnExec ? OnExec(dialog) : QDialog::Accepted;
  }
  bool ShowOptions(TOptions& options, QWidget*) override
  {
    Shown << "OptionsDlg";
    return OnOptions ? OnOptions(options) : false;
  }

  std::optional<TSecretBytes> AskPassphrase(const QString& container, int attempt) override
  {
    PassphraseQuestions << QString("%1 #%2").arg(container).arg(attempt);
    if (Passphrases.isEmpty() || Passphrases.front().isNull()) {
      if (!Passphrases.isEmpty())
        Passphrases.removeFirst();
      return std::nullopt;
    }
    const QByteArray typed = Passphrases.takeFirst().toUtf8();
    TSecretBytes secret(static_cast<size_t>(typed.size()));
    std::copy(typed.begin(), typed.end(), secret.Data());
    return secret;
  }

  QStringList PassphraseQuestions; // "container #attempt"
  QStringList Passphrases;         // a null string (or none left) cancels
  QStringList Errors, Informations, Questions, Choosers, Folders, Shown, ReplaceQuestions;
  QStringList SaveNames; // the names the save dialogs were given, with their folders
  std::deque<bool> Answers;
  std::deque<TReplaceAnswer> ReplaceAnswers; // none left: Cancel
  QStringList Files; // an empty one cancels
  std::function<int(QDialog&)> OnExec;
  std::function<bool(TOptions&)> OnOptions;

private:
  // Takes one entry per chooser: {"a", ""} gives "a", then a cancel, and a cancel for each later
  // chooser as the queue is empty.
  std::optional<QString> Next()
  {
    const QString file = Files.isEmpty() ? QString() : Files.takeFirst();
    if (file.isEmpty())
      return std::nullopt;
    return file;
  }
};
