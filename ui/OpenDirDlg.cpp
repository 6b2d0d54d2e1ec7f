#include "ui/OpenDirDlg.h"

#include "ui/Dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <exception>

TOpenDirDlg::TOpenDirDlg(IDialogs& dialogs, QString start) : Dialogs(dialogs), FDirectory(std::move(start)) {}

bool TOpenDirDlg::Execute()
{
  if (FDirectory.isEmpty() || !QFileInfo(FDirectory).isDir())
    FDirectory = QDir::homePath();
  std::optional<QString> chosen;
  try {
    chosen = Dialogs.ChooseDirectory(Caption, FDirectory);
  } catch (const std::exception&) {
    FDirectory = QDir::homePath();
    chosen = Dialogs.ChooseDirectory(Caption, FDirectory);
  }
  if (!chosen)
    return false;
  FDirectory = *chosen;
  return true;
}
