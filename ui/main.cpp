// zarnfeld: the Linux filesystem browser for partitions and images.
#include "ui/TransferCommands.h"
#include "ui/MainForm.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QStringList>
#include <cstdio>

int main(int argc, char** argv)
{
  QStringList arguments;
  for (int i = 0; i < argc; ++i)
    arguments << QString::fromLocal8Bit(argv[i]);
  // --help and --version answer without a display.
  QCommandLineParser parser;
  parser.setApplicationDescription("Browse, extract and change Linux ext2/ext3/ext4 filesystems and disk images without mounting them.");
  const QCommandLineOption help({"h", "help"}, "Shows this help.");
  const QCommandLineOption version({"v", "version"}, "Shows the version.");
  parser.addOption(help);
  parser.addOption(version);
  parser.addPositionalArgument("image", "Filesystem image files to open as volumes.", "[image...]");
  // Qt's own options (-style, -platform ...) are for QApplication.
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
  const bool parsed = parser.parse(arguments);
  if (parsed && parser.isSet(help)) {
    std::fputs(qPrintable(parser.helpText().replace("<executable_name>", "zarnfeld")), stdout);
    return 0;
  }
  if (parsed && parser.isSet(version)) {
    std::printf("zarnfeld (Zarnfeld) %s\n", ZARNFELD_VERSION);
    return 0;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName("Zarnfeld");
  QApplication::setApplicationDisplayName("Zarnfeld");
  QApplication::setApplicationVersion(ZARNFELD_VERSION);
  QApplication::setDesktopFileName("example.kestrow.Zarnfeld");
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
