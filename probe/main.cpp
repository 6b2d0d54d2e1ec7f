// geoprobe: shows the raw BIOS disk-geometry answer for hard disk 82h.
#include "probe/Form1.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QStringList>
#include <cstdio>

int main(int argc, char** argv)
{
  // Collected by hand because QCoreApplication::arguments() needs an application object, and none
  // exists yet at this point.
  QStringList arguments;
  for (int i = 0; i < argc; ++i)
    arguments << QString::fromLocal8Bit(argv[i]);
  // --help and --version answer without a display.
  QCommandLineParser parser;
  parser.setApplicationDescription("Asks the BIOS disk service for the geometry of hard disk 82h and shows the raw answer.");
  const QCommandLineOption help({"h", "help"}, "Shows this help.");
  const QCommandLineOption version({"v", "version"}, "Shows the version.");
  parser.addOption(help);
  parser.addOption(version);
  // Unlike process(), parse() neither prints nor exits on an unknown option; such a command line
  // simply goes on to open the window.
  const bool parsed = parser.parse(arguments);
  if (parsed && parser.isSet(help)) {
    // With no application object the help text carries a placeholder for the program name, which
    // is filled in here.
    std::fputs(qPrintable(parser.helpText().replace("<executable_name>", "geoprobe")), stdout);
    return 0;
  }
  if (parsed && parser.isSet(version)) {
    std::printf("geoprobe (Zarnfeld) %s\n", ZARNFELD_VERSION);
    return 0;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("geoprobe"));
  TForm1 form;
  form.show();
  return app.exec();
}
