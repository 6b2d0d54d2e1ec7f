/*
 * Asks the user for a host directory, starting from the last choice, else the remembered folder,
 * else home, and stores the new choice in both places.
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

bool TOpenDirDlg::Execute()
{
  std::string* remembered = Remembered ? Remembered() : nullptr;
  if (FDirectory.isEmpty() && remembered)
    FDirectory = QString::fromStdString(*remembered);
  if (FDirectory.isEmpty() || !QFileInfo(FDirectory).isDir())
    FDirectory = QDir::homePath();
  std::optional<QString> chosen;
  try {
    chosen = Dialogs.ChooseDirectory(Caption, FDirectory);
  } catch (const std::exception&) {
    // Only the first failure is caught; a second one, from the home folder, reaches the caller.
    FDirectory = QDir::homePath();
    chosen = Dialogs.ChooseDirectory(Caption, FDirectory);
  }
  if (!chosen)
    return false;
  FDirectory = *chosen;
  // Reached only after a choice, so cancelling leaves the remembered folder unchanged.
  if (remembered)
    *remembered = FDirectory.toStdString();
  return true;
}
