/*
 * Lets the user pick a host folder: StartFolder finds one that exists, the dialogs object asks,
 * and Remember stores the answer here and in the string the callback points to.
 */
#include "ui/OpenDirDlg.h"

#include "ui/Dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <exception>

TOpenDirDlg::TOpenDirDlg(IDialogs& dialogs, QString start, std::function<std::string*()> remembered)
  : Dialogs(dialogs), FDirectory(std::move(start)), Remembered(std::move(remembered))
{
}

QString TOpenDirDlg::StartFolder() const
{
  const std::string* remembered = Remembered ? Remembered() : nullptr;
  QString folder = FDirectory;
  if (folder.isEmpty() && remembered)
    folder = QString::fromStdString(*remembered);
  if (folder.isEmpty() || !QFileInfo(folder).isDir())
    folder = QDir::homePath();
  return folder;
}

void TOpenDirDlg::Remember(const QString& folder)
{
  FDirectory = folder;
  // Without a callback, or when it gives null, the folder lasts only as long as this object.
  if (std::string* remembered = Remembered ? Remembered() : nullptr)
    *remembered = folder.toStdString();
}

bool TOpenDirDlg::Execute()
{
  FDirectory = StartFolder();
  std::optional<QString> chosen;
  try {
    chosen = Dialogs.ChooseDirectory(Caption, FDirectory);
  } catch (const std::exception&) {
    FDirectory = QDir::homePath();
    // A second failure is not caught and reaches the caller.
    chosen = Dialogs.ChooseDirectory(Caption, FDirectory);
  }
  if (!chosen)
    return false;
  Remember(*chosen);
  return true;
}
