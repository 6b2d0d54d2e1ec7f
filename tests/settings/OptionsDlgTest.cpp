/*
 * Drives the options dialog as a user would and checks which values reach TOptions. Each test sets
 * up options, passes a script to RunDialog, which plays it inside the modal loop and then clicks
 * OK or Cancel, and compares the options afterwards. Controls are found by object name, so
 * renaming one breaks these tests. Warnings are caught by a replacement information box that init
 * installs and cleanup removes, since a real one would wait for a click.
 */
#include "SettingsFixture.h"

#include "settings/Options.h"
#include "ui/OptionsDlg.h"
#include "settings/SettingsError.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {
using TScript = std::function<void(TOptionsDlg&)>;

// Shown tells whether the script ran at all, since a dialog that never opened would skip its
// checks without a failure. Result stays false when ShowDialog throws, and Error then holds the
// message.
struct TDialogRun
{
  bool Shown = false;
  bool Result = false;
  QString Error;
};

// Runs ShowDialog, playing the script inside its modal loop and then clicking
// the closing button; the button is clicked even when the script fails.
TDialogRun RunDialog(TOptions& options, const TScript& script, const char* closeWith = "OKBtn")
{
  TDialogRun run;
  // ShowDialog blocks, so the work is queued beforehand and starts once the dialog's event loop
  // runs. The references stay valid because this function does not return before the dialog has
  // closed.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<TOptionsDlg*>(QApplication::activeModalWidget());
    if (!dialog)
      return;
    run.Shown = true;
    script(*dialog);
    QTest::mouseClick(dialog->findChild<QPushButton*>(closeWith), Qt::LeftButton);
  });
  // A dialog that did not open, or a script that closed it, must not hang the test.
  QTimer guard;
  // The timer is local, so it goes away when the function returns and cannot close the dialog of a
  // later test.
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] {
    if (QWidget* modal = QApplication::activeModalWidget())
      modal->close();
  });
  guard.start(10000);
  try {
    run.Result = options.ShowDialog(nullptr);
  } catch (const ESettingsError& error) {
    run.Error = error.what();
  }
  return run;
}

// Looks for both the type and the object name. A missing control ends the program with its name in
// the message, so callers can use the result without a null check.
template <class T> T* Find(TOptionsDlg& dialog, const char* name)
{
  T* widget = dialog.findChild<T*>(name);
  if (!widget)
    qFatal("no control %s", name);
  return widget;
}

// Clicks a button as the user would, on its page.
void Click(TOptionsDlg& dialog, const char* name)
{
  auto* button = Find<QAbstractButton>(dialog, name);
  auto* pages = Find<QTabWidget>(dialog, "PageControl1");
  // Brings the page that holds the button to the front, because a control on a hidden page is not
  // visible to click. A button outside the pages matches none of them and changes nothing.
  for (int i = 0; i < pages->count(); ++i)
    if (pages->widget(i)->isAncestorOf(button))
      pages->setCurrentIndex(i);
  // Check boxes and radio buttons react only on their mark and text, so the click goes near the
  // left edge; the middle of a wide control could miss.
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// Sends key presses instead of setting the text, so the limits the control puts on typing apply as
// they do for a user.
void Type(TOptionsDlg& dialog, const char* name, const QString& text)
{
  auto* edit = Find<QLineEdit>(dialog, name);
  edit->clear();
  QTest::keyClicks(edit, text);
}

bool Checked(TOptionsDlg& dialog, const char* name) { return Find<QAbstractButton>(dialog, name)->isChecked(); }


// Gives access to the plain values, so that a whole set can be assigned or compared at once.
TOptionValues& Values(TOptions& options) { return options; }

// Moves every control away from the defaults, to the values of ChangedOptions().
void ChangeEveryControl(TOptionsDlg& dialog)
{
  // A click inverts a box, so this works only on a dialog opened with the default values. The
  // non-standard box must be ticked before its text is typed below, as the edit is disabled until
  // then.
  for (const char* box : {"DotFiles", "Backups", "FoldersInList", "HumanSizes", "ClassicTimes", "ToolbarCheckBox", "StatusCheckBox", "DebugWindow",
                          "RWCheckBox", "FloppyCheckBox", "NonStandardCheckBox", "LookInsideCheckBox", "ReplayJournals", "ArchiveMode"})
    Click(dialog, box);
  Click(dialog, "DebugLevel2");
  Click(dialog, "ScanMode1");
  Type(dialog, "PrefixEdit", "sd");
  Type(dialog, "NonStandardEdit", "8e");
}
}

// Lets a test table carry a whole set of options in a column. It has to stand outside the
// namespace and before its first use.
Q_DECLARE_METATYPE(TOptionValues)

class TOptionsDlgTest : public QObject
{
  Q_OBJECT

  std::vector<QString> Informations;
  // The handler that was in place before the test, kept so that cleanup can put it back.
  TInformationBox Previous;

private slots:
  // Runs before each test and each row of its table, so warnings from one row do not add to the
  // count of the next.
  void init()
  {
    Informations.clear();
    Previous = SetOptionsInformationBox([this](QWidget*, const QString& text) { Informations.push_back(text); });
  }
  void cleanup() { SetOptionsInformationBox(Previous); }

  void opensOnGeneralWithEveryCaption()
  {
    TSettingsFolder folder;
    TOptions options;
    const TDialogRun run = RunDialog(options, [](TOptionsDlg& dialog) {
      // A failed comparison leaves only the script, so RunDialog still clicks Cancel and the
      // dialog does not stay open.
      QCOMPARE(dialog.windowTitle(), QString("Options"));
      // A fixed dialog border: no minimise, no maximise, no resizing.
      QVERIFY(!dialog.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
      QVERIFY(!dialog.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
      // Equal minimum and maximum sizes are what prevents resizing.
      QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
      auto* pages = Find<QTabWidget>(dialog, "PageControl1");
      QCOMPARE(pages->count(), 3);
      QCOMPARE(pages->tabText(0), QString("&View"));
      QCOMPARE(pages->tabText(1), QString("&Debug"));
      QCOMPARE(pages->tabText(2), QString("General"));
      // The dialog starts on the last page, not the first.
      QCOMPARE(pages->currentIndex(), 2);
      const std::pair<const char*, const char*> captions[] = {
        {"DotFiles", "Show &dot files"}, {"Backups", "Show &backups"},
        {"FoldersInList", "Show &folders in the list"}, {"HumanSizes", "Sizes in &KiB, MiB, GiB"},
        {"ClassicTimes", "Times as dd/mm/yy &hh:mm"},
        {"ToolbarCheckBox", "Show &tool bar"}, {"StatusCheckBox", "Show &status bar"},
        {"DebugLevel0", "Off"}, {"DebugLevel1", "Low"}, {"DebugLevel2", "Medium"}, {"DebugLevel3", "High"},
        {"ScanMode0", "Partition Table"}, {"ScanMode1", "NT IOCTL"},
        {"DebugWindow", "Show debug window"}, {"RWCheckBox", "Enable write support"},
        {"ReplayJournals", "Replay journals in memory (off: volumes as they stand)"},
        {"ArchiveMode", "Keep links, owners and special files"},
        {"NonStandardCheckBox", "Non-standard partition type"}, {"FloppyCheckBox", "Scan Floppy drives"},
        {"OKBtn", "OK"}, {"CancelBtn", "Cancel"},
      };
      for (const auto& [name, caption] : captions)
        QCOMPARE(Find<QAbstractButton>(dialog, name)->text(), QString(caption));
      QCOMPARE(Find<QGroupBox>(dialog, "GroupBox1")->title(), QString("File Listing"));
      QCOMPARE(Find<QGroupBox>(dialog, "GroupBox2")->title(), QString("Screen"));
      QCOMPARE(Find<QGroupBox>(dialog, "DebugLevel")->title(), QString("Debug Level"));
      QCOMPARE(Find<QGroupBox>(dialog, "ScanMode")->title(), QString("Partition Scan Type"));
      QCOMPARE(Find<QLabel>(dialog, "Label1")->text(), QString("Partition prefix"));
      QCOMPARE(Find<QLabel>(dialog, "Label2")->text(), QString("0x"));
      QCOMPARE(Find<QLineEdit>(dialog, "PrefixEdit")->maxLength(), 8);
      QVERIFY(Find<QPushButton>(dialog, "OKBtn")->isDefault());
      // The archive choice is a general one: it changes exports and imports alike.
      QVERIFY(pages->widget(2)->isAncestorOf(Find<QCheckBox>(dialog, "ArchiveMode")));
    }, "CancelBtn");
    // Needed because the checks above do not run if no dialog came up.
    QVERIFY(run.Shown);
    QVERIFY(!run.Result);
  }

  void okWithoutChangesKeepsEveryField_data()
  {
    QTest::addColumn<TOptionValues>("values");
    QTest::newRow("defaults") << TOptionValues{};
    QTest::newRow("changed") << ChangedOptions();
    TOptionValues longPrefix;
    // Nine characters, one more than the edit accepts from the keyboard. Pressing OK without
    // touching it must not shorten the stored prefix.
    longPrefix.Prefix = "usb-disk-"; // stored by hand, longer than the dialog lets one type
    QTest::newRow("long prefix") << longPrefix;
  }
  void okWithoutChangesKeepsEveryField()
  {
    QFETCH(TOptionValues, values);
    TSettingsFolder folder;
    TOptions options;
    Values(options) = values;
    const TDialogRun run = RunDialog(options, [](TOptionsDlg&) {});
    QVERIFY(run.Shown);
    QVERIFY(run.Result);
    QCOMPARE(Values(options), values);
    // Filling the controls from stored values must not raise the write support warning, which
    // belongs to the user's own click.
    QVERIFY(Informations.empty());
  }

  void okTakesEveryControl()
  {
    TSettingsFolder folder;
    TOptions options;
    const TDialogRun run = RunDialog(options, ChangeEveryControl);
    QVERIFY(run.Result);
    // Not in the dialog: the view style and what the window remembers.
    const TOptionValues d;
    // The fields below have no control, so they are set back to the defaults that the options
    // started with. A new field without a control must be added here if ChangedOptions gives it
    // another value.
    TOptionValues expected = ChangedOptions();
    expected.ViewStyle = d.ViewStyle;
    expected.ImageFolder = d.ImageFolder;
    expected.WindowGeometry = d.WindowGeometry;
    expected.TreeSplitter = d.TreeSplitter;
    expected.ListSplitter = d.ListSplitter;
    expected.ListColumns = d.ListColumns;
    expected.SortColumn = d.SortColumn;
    expected.SortDescending = d.SortDescending;
    expected.ExportFolder = d.ExportFolder;
    expected.ImportFolder = d.ImportFolder;
    expected.RecentImages = d.RecentImages;
    QCOMPARE(Values(options), expected);
  }

  void cancelChangesNothing()
  {
    TSettingsFolder folder;
    TOptions options;
    const TDialogRun run = RunDialog(options, ChangeEveryControl, "CancelBtn");
    QVERIFY(run.Shown);
    QVERIFY(!run.Result);
    // The same changes as in okTakesEveryControl, but none of them may reach the options.
    QCOMPARE(Values(options), TOptionValues{});
  }

  void choicesOutsideTheItems()
  {
    TSettingsFolder folder;
    TOptions options;
    // Values outside the choices select the last one, also when they are negative: 7 shows level
    // 3, and -5 shows scan mode 1. OK then stores the choice shown, not the old number.
    options.DebugLevel = 7;
    options.ScanType = -5;
    RunDialog(options, [](TOptionsDlg& dialog) {
      QVERIFY(Checked(dialog, "DebugLevel3"));
      QVERIFY(Checked(dialog, "ScanMode1"));
    });
    QCOMPARE(options.DebugLevel, 3);
    QCOMPARE(options.ScanType, 1);
  }

  void nonStandard_data()
  {
    QTest::addColumn<int>("initial");
    QTest::addColumn<bool>("clickBox");
    // A null string means that nothing is typed. An empty one is different: it clears the edit,
    // and OK must refuse that.
    QTest::addColumn<QString>("typed"); // null: left as it is
    QTest::addColumn<bool>("shownChecked");
    QTest::addColumn<QString>("shownText");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("error");

    QTest::newRow("8E kept") << 0x8E << false << QString() << true << "8E" << 0x8E << "";
    // Shown with at least two digits, and read back as the same number.
    QTest::newRow("single digit padded") << 5 << false << QString() << true << "05" << 5 << "";
    // With no type stored the edit offers 83 but is disabled. Ticking the box and pressing OK
    // takes that offer as 0x83.
    QTest::newRow("none, then checked") << 0 << true << QString() << false << "83" << 0x83 << "";
    QTest::newRow("none left alone") << 0 << false << QString() << false << "83" << 0 << "";
    QTest::newRow("negative is none") << -3 << false << QString() << false << "83" << 0 << "";
    // Clicking unticks the box, so the text is not read: "zz" gives no error and the stored type
    // becomes 0.
    QTest::newRow("unchecked ignores the text") << 0x8E << true << "zz" << true << "8E" << 0 << "";
    // The value is not limited to two digits: 1ff is stored as 511.
    QTest::newRow("1ff") << 0x8E << false << "1ff" << true << "8E" << 0x1FF << "";
    // Eight digits fill all 32 bits, so the signed field holds -1.
    QTest::newRow("eight digits") << 0x8E << false << "FFFFFFFF" << true << "8E" << -1 << "";
    QTest::newRow("0 means none") << 0x8E << false << "0" << true << "8E" << 0 << "";
    // The text must be one to eight hexadecimal digits and nothing else: signs, blanks and
    // prefixes are refused, as are nine digits. The message puts its own $ before the text, so
    // "$83" is reported as '$$83'.
    for (const char* bad : {"", "8g", "$83", "-1", "+1", "123456789", " 83", "0x83"})
      QTest::newRow(qPrintable(QString("invalid '%1'").arg(bad)))
        << 0x8E << false << bad << true << "8E" << 0x8E
        << QString("'$%1' is not a valid integer value").arg(bad);
  }
  void nonStandard()
  {
    QFETCH(int, initial);
    QFETCH(bool, clickBox);
    QFETCH(QString, typed);
    QFETCH(bool, shownChecked);
    QFETCH(QString, shownText);
    QFETCH(int, expected);
    QFETCH(QString, error);

    TSettingsFolder folder;
    TOptions options;
    options.NonStandard = initial;
    const TDialogRun run = RunDialog(options, [&](TOptionsDlg& dialog) {
      auto* edit = Find<QLineEdit>(dialog, "NonStandardEdit");
      QCOMPARE(Checked(dialog, "NonStandardCheckBox"), shownChecked);
      // The edit can be used only while the box is ticked, both on opening and after the click
      // below.
      QCOMPARE(edit->isEnabled(), shownChecked);
      QCOMPARE(edit->text(), shownText);
      if (clickBox) {
        Click(dialog, "NonStandardCheckBox");
        QCOMPARE(edit->isEnabled(), !shownChecked);
      }
      // Tests for null and not for empty, so that the row with an empty text really clears the
      // edit.
      if (!typed.isNull())
        Type(dialog, "NonStandardEdit", typed);
      // A second, valid change on another page, which shows below whether a refused OK stored any
      // part of the dialog.
      Click(dialog, "DotFiles");
    });
    QVERIFY(run.Shown);
    QCOMPARE(run.Error, error);
    // ShowDialog reports bad text by throwing, so a row with an error has no result, and its
    // stored type stays at the initial value.
    QCOMPARE(run.Result, error.isEmpty());
    QCOMPARE(options.NonStandard, expected);
    // All or nothing: the dot files, shown at first and clicked off, stay
    // shown when OK is refused.
    QCOMPARE(options.ShowDotFiles, !error.isEmpty());
  }

  void writeSupportWarning_data()
  {
    QTest::addColumn<bool>("initial");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<int>("warnings");

    QTest::newRow("click") << false << QStringList{"click"} << true << 1;
    // Two clicks but one warning: only switching write support on warns, switching it off does
    // not.
    QTest::newRow("click on, click off") << false << QStringList{"click", "click"} << false << 1;
    // The warning must follow the change of the box and not the mouse, so the keyboard has to
    // raise it too.
    QTest::newRow("space key") << false << QStringList{"space"} << true << 1;
    // Opening the dialog with write support already on is no decision by the user, so nothing is
    // shown.
    QTest::newRow("opened with it on") << true << QStringList{} << true << 0;
    QTest::newRow("opened with it on, unchecked") << true << QStringList{"click"} << false << 0;
  }
  void writeSupportWarning()
  {
    QFETCH(bool, initial);
    QFETCH(QStringList, actions);
    QFETCH(bool, expected);
    QFETCH(int, warnings);

    TSettingsFolder folder;
    TOptions options;
    options.WriteSupport = initial;
    RunDialog(options, [&](TOptionsDlg& dialog) {
      for (const QString& action : actions) {
        if (action == "click")
          Click(dialog, "RWCheckBox");
        else
          QTest::keyClick(Find<QCheckBox>(dialog, "RWCheckBox"), Qt::Key_Space);
      }
    });
    QCOMPARE(options.WriteSupport, expected);
    // The cast gives both sides the same type, which QCOMPARE requires.
    QCOMPARE(int(Informations.size()), warnings);
    for (const QString& text : Informations)
      QCOMPARE(text, QString("WARNING\nWrite support is experimental, use at your own risk!"));
  }
};

// Creates the QApplication that the widgets need and runs the private slots as tests. The
// generated file below is included because the class with Q_OBJECT is declared in a source file
// and not in a header.
QTEST_MAIN(TOptionsDlgTest)
#include "OptionsDlgTest.moc"
