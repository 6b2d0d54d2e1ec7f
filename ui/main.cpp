// zarnfeld: the explorer for Linux ext2 volumes and images.
#include "transfer/TransferCommands.h"
#include "ui/MainForm.h"

#include <QApplication>
#include <QIcon>
#include <QStringList>

int main(int argc, char** argv)
{
  QApplication app(argc, argv);
  QApplication::setApplicationName("Zarnfeld");
  QApplication::setApplicationDisplayName("Zarnfeld");
  QApplication::setApplicationVersion(ZARNFELD_VERSION);
  QApplication::setDesktopFileName("zarnfeld");
  QApplication::setWindowIcon(QIcon(":/zarnfeld/zarnfeld-48.png"));
  // Outside a desktop session Qt knows no icon theme; the common one serves.
  if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor")
    QIcon::setThemeName("Adwaita");

  // Image files named on the command line open as volumes.
  QStringList images = QApplication::arguments();
  images.removeFirst();

  TMainForm form;
  InstallTransferCommands(form); // export and import, owned by the window
  if (!form.FormCreate(images))
    return 1;
  return app.exec();
}
