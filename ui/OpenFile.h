#pragma once
// Opening a file of a volume with a desktop application: the file is
// exported into a private folder (0700, gone with the window), its write bits
// cleared, and handed to the desktop's default application for its kind, or
// to one the user picks in "Open With...".
#include <QDialog>
#include <QObject>
#include <QTemporaryDir>
#include <functional>
#include <optional>

class QLineEdit;
class QListWidget;
class TExportCommands;
class TMainForm;
struct TNodeData;

class TOpenFiles : public QObject
{
  Q_OBJECT
public:
  // Installs itself as the form's OpenEntry and binds "Open With..." (OpenWith1).
  TOpenFiles(TMainForm& form, TExportCommands& exports);

  // Double click or Enter on a file: the desktop's default application.
  void Open(const TNodeData& file);
  // The file popup's "Open With...": the list's first selected file.
  void OpenWith1Click();

  // The host copy of a file, exported anew; none when it is no regular file
  // (the user is told) or the copy was cancelled.
  std::optional<QString> Export(const TNodeData& file);
  QString Folder() const { return Private.path(); }

  // How a copy reaches an application (tests replace them).
  std::function<bool(const QString& path)> OpenDefault;
  std::function<bool(const QString& program, const QStringList& arguments)> Start;

private:
  TMainForm& Form;
  TExportCommands& Exports;
  QTemporaryDir Private;
  int Copies = 0; // each copy gets a folder of its own, so names never clash
};

// The chooser of "Open With...": the applications for the file's kind, or a
// program typed in (the file is its last argument).
class TOpenWithDlg : public QDialog
{
  Q_OBJECT
public:
  TOpenWithDlg(const QString& fileName, const QString& mimeType, QWidget* parent = nullptr);
  // The program and its arguments for path; empty when nothing was chosen.
  QStringList Command(const QString& path) const;

  QListWidget* Apps;
  QLineEdit* Program;
};
