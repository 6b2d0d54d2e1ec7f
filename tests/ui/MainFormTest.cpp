// The main window: start-up, volumes, view options, tree and list, properties.
#include "UiFixture.h"
#include "ui/Contact.h"

#include "support/JournalFixture.h"
#include "support/PartitionSlots.h"
#include "support/Run.h"
#include "support/Unescape.h"

#include "volume/DebugLog.h"
#include "volume/EngineError.h"
#include "volume/EscapedText.h"
#include "volume/LinuxPartition.h"
#include "volume/ModeString.h"
#include "settings/SettingsError.h"
#include "ui/PropertiesDlg.h"
#include "support/VmDisk.h"
#include "ui/TimeText.h"
#include "ui/TreeNode.h"
#include "ui/UDisks2Service.h"

#include <filesystem>
#include <fstream>

#include <QAction>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QStyleOptionViewItem>
#include <QAbstractItemDelegate>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

namespace {

// Flushing first brings lines that are still held back into the pane, so a test can log and look
// at once.
QStringList MemoLines(TMainForm& form)
{
  form.FlushLog();
  return form.DebugMemo->toPlainText().split('\n');
}

// Finds the row by the text in its name column and returns what another column displays there. A
// name that is not listed gives a marker rather than an empty text, because an empty cell is a
// real result: the size of the folder "a" is one.
QString Cell(TMainForm& form, const QString& name, int column)
{
  const TFileListModel& model = form.ListView1->Model();
  for (int row = 0; row < model.rowCount(); ++row)
    if (model.data(model.index(row, fcName), Qt::DisplayRole).toString() == name)
      return model.data(model.index(row, column), Qt::DisplayRole).toString();
  return "<not listed>";
}

// The name has to be listed, since indexOf gives -1 for one that is not, and that is no row. The
// tooltip can hold more than the cell: "big" shows 2.8 GiB in its size cell and 3,000,000,000
// bytes here.
QString Tip(TMainForm& form, const QString& name, int column)
{
  const TFileListModel& model = form.ListView1->Model();
  const int row = int(ListedNames(form).indexOf(name));
  return model.data(model.index(row, column), Qt::ToolTipRole).toString();
}

// Works because ListedNames gives the names in row order, so a position in it is a row of the
// model. -1 when the name is not listed.
int Row(TMainForm& form, const QString& name) { return int(ListedNames(form).indexOf(name)); }

void Expand(QTreeWidgetItem* node) { node->setExpanded(true); }

// A click on a node: selected, so the list shows it, and opened.
void Open(QTreeWidgetItem* node)
{
  // Selecting a folder that was not read yet loads it, so the expansion after it finds the
  // children in place.
  node->treeWidget()->setCurrentItem(node);
  node->setExpanded(true);
}

// What a properties dialog showed, copied while it was open, so that a test can compare it after
// the dialog has gone. It is filled by Capture from within the OnExec hook.
struct TShownProperties
{
  QStringList Tabs; // the visible ones
  QString Front;
  // Looks up a label's text by its object name and gives "<no field>" for a name the dialog did
  // not have. It stays empty until a dialog was captured, and calling an empty std::function
  // throws std::bad_function_call.
  std::function<QString(const QString&)> Value;
};

} // namespace

// Each test makes its own TUiFixture, so settings, devices and dialog answers do not pass from one
// test to the next. Answers are queued before the action that needs them, and what the dialogs
// were asked to show is read from the same Dialogs object afterwards. A slot whose name ends in
// _data supplies the rows for the slot of the same name without it, which Qt Test then runs once
// for each row.
class TMainFormTest : public QObject
{
  Q_OBJECT

private slots:
  void startUpWithoutPartitions();
  void startUpWithoutRightsShowsNoBox();
  void menusHoldTheirItemsInOrder_data();
  void menusHoldTheirItemsInOrder();
  void startUpAsksWriteSupportPerPartition();
  void partitionsTakeTheKernelsNumbers();
  void imagesOnTheCommandLineOpenAsVolumes();
  void debugLevelFiltersLines_data();
  void debugLevelFiltersLines();
  void logPaneEscapesNames();
  void openingAnImageTwiceGivesOneNode();
  void aQcow2ImageOpensAsTheFilesystemItHolds();
  void writeSupportQuestionAndPopupItems_data();
  void writeSupportQuestionAndPopupItems();
  void aVolumeAskingForACheckIsWrittenOnlyAfterASecondQuestion_data();
  void aVolumeAskingForACheckIsWrittenOnlyAfterASecondQuestion();
  void nodeOfAVolumeSaysWhatItIs_data();
  void nodeOfAVolumeSaysWhatItIs();
  void brokenSettingsFileIsNamedAndTheDefaultUsed();
  void rescanKeepsOpenedImagesUnlessToldToClose();
  void togglesAndStyleComeBackAfterRestart();
  void storedViewStyle_data();
  void storedViewStyle();
  void expansionThatCannotOpenTheImage();
  void expandingLoadsFoldersAndListsTheRest();
  void aJournalNeedingRecoveryIsReplayedInMemory_data();
  void aJournalNeedingRecoveryIsReplayedInMemory();
  void listColumns();
  void emptyDirectory();
  void loadThatFailsPartWayLeavesNothing();
  void resetNodeForgetsTheCache();
  void filtersApplyToTheListOnly_data();
  void filtersApplyToTheListOnly();
  void optionsThatFailApplyNothing();
  void propertiesOfAListedFile();
  void propertiesOfAFolderNode();
  void propertiesOfAnUnopenedVolume();
  void ext4VolumeListsAndShowsItsChecksums();
  void propertiesWithoutFocusDoesNothing();
  void selectAllAndInvertSelection();
  void errorsOfACommandShowTheErrorBox();
  void aboutBoxShowsTheLicence();
};

void TMainFormTest::startUpWithoutPartitions()
{
  TUiFixture f;
  TMainForm& form = f.Start();
  // The bare title, without the name of a volume, also comes back when a rescan has closed the
  // last one.
  QCOMPARE(form.windowTitle(), QString("Zarnfeld"));
  QCOMPARE(form.TreeView1->topLevelItemCount(), 0);
  // No box: the empty tree says it, with Open File at hand.
  QVERIFY(f.Dialogs.Informations.isEmpty());
  QVERIFY(f.Dialogs.Errors.isEmpty());
  auto* hint = form.findChild<QWidget*>("EmptyTreeHint");
  QVERIFY(hint && hint->isVisible());
  QCOMPARE(form.findChild<QLabel*>("EmptyTreeText")->text(),
           QString("No Linux partitions were found.  If you believe you have Linux partitions, please send an e-mail "
                   "to %1 with a list of your partition configuration.")
             .arg(MaintainerContact));
  // The chooser's reply is queued before the click, since the click runs the whole command. One
  // chooser and one new node show that the button in the hint leads to the same place as the menu
  // item, and the hint goes away as soon as the tree has a node.
  f.Dialogs.Files = {QString::fromStdString(f.SampleImage())};
  QTest::mouseClick(form.findChild<QPushButton*>("EmptyTreeOpenFile"), Qt::LeftButton);
  QCOMPARE(f.Dialogs.Choosers.size(), 1);
  QCOMPARE(form.TreeView1->topLevelItemCount(), 1);
  QVERIFY(!hint->isVisible());
  QCOMPARE(form.StatusNote->text(), QString());
  const QStringList lines = MemoLines(form);
  QCOMPARE(lines[0], QString("Zarnfeld Debug Log"));
  // The second line is one word, a version of two numbers and a build number, such as "Name 1.2
  // build number 34". The pattern leaves the numbers open, so a new version does not break the
  // test.
  QVERIFY2(QRegularExpression(R"(^\S+ \d+\.\d+ build number \d+$)").match(lines[1]).hasMatch(), qPrintable(lines[1]));
  // The image has a node by now but was neither selected nor expanded, so there is still nothing
  // to count.
  QCOMPARE(form.StatusPanel0->text(), QString("0 objects"));
  QCOMPARE(form.StatusPanel1->text(), QString("0 bytes"));
  QVERIFY(form.Action("OpenFile1")->isEnabled());
  QVERIFY(form.Action("RescanPartitions1")->isEnabled());
}

void TMainFormTest::startUpWithoutRightsShowsNoBox()
{
  TUiFixture f;
  const std::string disk = f.PartitionedDisk();
  // The same disk stands in for three drives. Drives 0 and 2 refuse to open and drive 1 works, so
  // the two nodes that appear must both come from the middle one, and the name hdb1 shows that a
  // drive which failed still uses up its letter.
  f.Devices->SetPhysicalDrives({disk, disk, disk});
  f.Devices->InjectFailure("\\\\.\\PHYSICALDRIVE0", 5);
  f.Devices->InjectFailure("\\\\.\\PHYSICALDRIVE2", 5);
  f.StoreOptions([](TOptions& o) { o.Floppy = false; });
  f.Prepare = [](TMainForm& window) { // no disk service: a server, a container
    // A connection taken by a name that was never connected is simply not connected, so the window
    // finds no service and the test does not depend on the one the machine may run.
    window.UseDiskService(std::make_unique<TUDisks2Service>(QDBusConnection("no-such-bus")));
  };
  TMainForm& form = f.Start();
  QVERIFY(f.Dialogs.Errors.isEmpty());
  QVERIFY(f.Dialogs.Informations.isEmpty());
  // The disk that opens is scanned all the same: drive 1's two partitions.
  QCOMPARE(form.TreeView1->topLevelItemCount(), 2);
  QCOMPARE(TopNode(form)->text(0), QString("hdb1 (ext2, 2.0 MiB, read-only)"));
  QCOMPARE(form.StatusNote->text(), QString("2 disks need authorization: Rescan to ask"));
  // One line is expected for each drive that refused. The arg call with two texts replaces both
  // places in one pass, so a percent sign in the disk's path could not be taken for a place.
  const QStringList lines = MemoLines(form);
  // The program's own backslashes show once.
  for (const char* drive : {"0", "2"})
    QVERIFY(lines.contains(QString(R"(Cannot open %1 (\\.\PHYSICALDRIVE%2): Permission denied)")
                             .arg(QString::fromStdString(disk), drive)));

  // An explicit rescan that still cannot open them says so in the box.
  form.Action("RescanPartitions1")->trigger();
  // The same failure is treated in two ways: at start-up it is a note in the status bar, after an
  // explicit command it is an error box. The partitions of the drive that opens stay listed in
  // both cases.
  QCOMPARE(f.Dialogs.Errors, QStringList{"This program requires Administrator privileges to run"});
  QCOMPARE(form.TreeView1->topLevelItemCount(), 2);
  QCOMPARE(form.StatusNote->text(), QString("2 disks need authorization: Rescan to ask"));
  // Reset and a new list leave one drive that opens. The count of errors staying at 1 shows that
  // this rescan added none, and the note has to be cleared by the rescan itself.
  f.Devices->Reset();
  f.Devices->SetPhysicalDrives({disk});
  form.Action("RescanPartitions1")->trigger();
  QCOMPARE(f.Dialogs.Errors.size(), 1);
  QCOMPARE(form.StatusNote->text(), QString());
}

void TMainFormTest::menusHoldTheirItemsInOrder_data()
{
  QTest::addColumn<QString>("menu");
  QTest::addColumn<QStringList>("items"); // "-" a separator, "(x)" always disabled
  // Items without an action are hidden; "(x)" marks one disabled, "x [keys]" its shortcut.
  QTest::newRow("File") << "File1"
                        << QStringList{"&Open File [Ctrl+O]", "(Recent &Images)", "Rescan &Partitions", "&New Folder",
                                       "&Save As...", "-", "&Delete [Del]", "&Rename [F2]",
                                       "&Properties [Alt+Return]", "-", "E&xit"};
  QTest::newRow("Edit") << "Edit1"
                        << QStringList{"&Select All [Ctrl+A]", "&Invert Selection", "-", "&Filter... [Ctrl+F]"};
  QTest::newRow("View") << "View1"
                        << QStringList{"&Toolbar", "&Statusbar", "Debug", "-", "Lar&ge Icons", "S&mall Icons", "&List",
                                       "&Details", "-", "Arrange &Icons", "Lin&e up Icons", "-", "&Refresh [F5]",
                                       "&Options..."};
  QTest::newRow("Arrange Icons") << "ArrangeIcons1"
                                 << QStringList{"by &Name", "by &Type", "by &Date", "by &Size"};
  // Nothing is selected in a window without volumes, so Back, Forward and Up have nowhere to go
  // and are expected disabled.
  QTest::newRow("Go") << "Go1"
                      << QStringList{"(&Back) [Alt+Left]", "(&Forward) [Alt+Right]", "(&Up) [Alt+Up]", "-",
                                     "&Location... [Ctrl+L]"};
  QTest::newRow("Help") << "Help1" << QStringList{"&About..."};
  // The popup menus set their items when aboutToShow is emitted. It is not emitted here, so these
  // two rows expect the menus as they were built, without the items that a read-only volume would
  // disable.
  QTest::newRow("file popup") << "FilePopupMenu"
                              << QStringList{"&Properties", "&Export file", "Export as &Text", "-", "&Rename",
                                             "&Delete", "&Import file"};
  QTest::newRow("directory popup") << "DirPopupMenu"
                                   << QStringList{"&Properties", "&Export Directory", "-", "&Rename", "&New Folder",
                                                  "&Delete", "Import Directory"};
}

void TMainFormTest::menusHoldTheirItemsInOrder()
{
  QFETCH(QString, menu);
  QFETCH(QStringList, items);
  TUiFixture f;
  TMainForm& form = f.Start();
  QStringList shown;
  // The menu is found by its object name, so the first column of the rows holds names and not
  // titles.
  for (const QAction* action : form.findChild<QMenu*>(menu)->actions()) {
    if (!action->isVisible())
      continue;
    // A separator has no useful text of its own, so "-" stands for it. Hidden actions were passed
    // over above and must not appear in the expected lists.
    const QString text = action->isSeparator() ? "-" : action->text();
    const QString keys = action->shortcut().toString();
    // The brackets close before the keys are added: a disabled "&Back" with Alt+Left becomes
    // "(&Back) [Alt+Left]", and an enabled item without a shortcut stays plain text.
    shown << (action->isEnabled() ? text : "(" + text + ")") + (keys.isEmpty() ? "" : " [" + keys + "]");
  }
  QCOMPARE(shown, items);
}

// Slots [empty, Linux, empty, extended] with one logical partition: the
// window numbers them 2 and 5, as the kernel and the command line do.
void TMainFormTest::partitionsTakeTheKernelsNumbers()
{
  // Builds the disk in three steps that depend on each other: the partition table, then the move
  // of its entries, then a file system at each partition's offset. The offsets are the table's
  // sectors times 512: 2048 gives 1048576 and 10240 gives 5242880.
  TUiFixture f;
  const std::string disk = f.Temp / "gaps";
  Run({"truncate", "-s", "16M", disk});
  const TRunResult table = Run({"sfdisk", "--quiet", "--no-reread", "--no-tell-kernel", disk},
                               "label: dos\nstart=2048, size=4096, type=83\nstart=8192, size=16384, type=5\n"
                               "start=10240, size=4096, type=83\n");
  // Without a table the later steps would fail in ways that are hard to read, so the exit code is
  // checked here.
  QCOMPARE(table.ExitCode, 0);
  // sfdisk fills the primary slots from the first on. Moving entry 1 to slot 2 and entry 2 to slot
  // 4 leaves slots 1 and 3 empty, which is the case where counting partitions and numbering them
  // give different results.
  MovePartitionSlots(disk, {{1, 2}, {2, 4}});
  for (const char* offset : {"offset=1048576", "offset=5242880"})
    MakeExt2(disk, "2048", {"-t", "ext2", "-E", offset});
  f.Devices->SetPhysicalDrives({disk});
  f.StoreOptions([](TOptions& o) { o.Floppy = false; });
  TMainForm& form = f.Start();
  // The extended partition is just a container and gets no node. The first logical partition is
  // number 5 however many of the four primary slots are in use, so a plain count, which would say
  // 1 and 2, fails here.
  QCOMPARE(form.TreeView1->topLevelItemCount(), 2);
  QCOMPARE(form.Volumes[0]->Device().PartitionNumber(), 2);
  QCOMPARE(form.Volumes[1]->Device().PartitionNumber(), 5);
  QVERIFY(TopNode(form, 0)->toolTip(0).endsWith("partition 2 at byte 1048576"));
  QVERIFY(TopNode(form, 1)->toolTip(0).endsWith("partition 5 at byte 5242880"));
  Expand(TopNode(form, 1)); // the logical partition opens at its offset
  QVERIFY(ChildNamed(TopNode(form, 1), "lost+found") != nullptr);
}

void TMainFormTest::startUpAsksWriteSupportPerPartition()
{
  TUiFixture f;
  f.Devices->SetPhysicalDrives({f.PartitionedDisk()});
  f.StoreOptions([](TOptions& o) {
    o.WriteSupport = true;
    o.Floppy = false;
  });
  // Answers are used up in the order of the questions: No for hda1 and Yes for hda2.
  f.Dialogs.Answers = {false, true};
  TMainForm& form = f.Start();
  QVERIFY(f.Dialogs.Informations.isEmpty());
  QCOMPARE(f.Dialogs.Questions,
           (QStringList{"Do you wish to enable experimental write support for the partition hda1.  (Please read "
                        "the readme before answering yes!)",
                        "Do you wish to enable experimental write support for the partition hda2.  (Please read "
                        "the readme before answering yes!)"}));
  QCOMPARE(form.TreeView1->topLevelItemCount(), 2);
  QCOMPARE(TopNode(form, 0)->text(0), QString("hda1 (ext2, 2.0 MiB, read-only)"));
  QCOMPARE(TopNode(form, 1)->text(0), QString("hda2 (ext2, 2.0 MiB, writable)"));
  // Byte 3145728 is 3 MiB, so the second partition lies 2 MiB, the size of one partition, behind
  // the 1 MiB mark.
  QVERIFY(TopNode(form, 1)->toolTip(0).endsWith("disk0, partition 2 at byte 3145728"));
  for (int i = 0; i < 2; ++i) {
    // The labels already say writable or read-only although neither volume was opened. The choice
    // is kept with the volume until it is.
    QVERIFY(!form.Volumes[size_t(i)]->IsOpen());
    form.TreeView1->setCurrentItem(TopNode(form, i));
    // The popup works out which items are enabled when it is about to show, so the signal is
    // emitted for each node after it was selected. New Folder is then enabled for the second
    // partition alone.
    emit form.DirPopupMenu->aboutToShow();
    QCOMPARE(form.Action("NewFolder2")->isEnabled(), i == 1);
  }
  Expand(TopNode(form, 1)); // the root of the second partition, at its offset
  QVERIFY(f.Dialogs.Errors.isEmpty());
  QVERIFY(ChildNamed(TopNode(form, 1), "lost+found") != nullptr);

  // A rescan asks nothing: its volumes are all read-only, images are gone.
  f.Dialogs.Files = {QString::fromStdString(f.SampleImage())};
  form.Action("OpenFile1")->trigger();
  QCOMPARE(form.TreeView1->topLevelItemCount(), 3);
  // Opening the image may have asked something as well. With the list emptied, the single question
  // counted below can only come from the rescan.
  f.Dialogs.Questions.clear();
  f.Dialogs.Answers = {true}; // the image closes too
  form.Action("RescanPartitions1")->trigger();
  QCOMPARE(f.Dialogs.Questions.size(), 1); // that one, and no write support question
  QVERIFY(f.Dialogs.Informations.isEmpty());
  QCOMPARE(form.TreeView1->topLevelItemCount(), 2);
  // hda2 was writable before. The rescan makes its volumes anew, and without a question there is
  // no consent to carry over, although the WriteSupport option is still on.
  QCOMPARE(TopNode(form, 1)->text(0), QString("hda2 (ext2, 2.0 MiB, read-only)"));
  for (const auto& volume : form.Volumes)
    QVERIFY(!volume->IsWritable());
  QVERIFY(f.Dialogs.Errors.isEmpty());
}

void TMainFormTest::imagesOnTheCommandLineOpenAsVolumes()
{
  TUiFixture f;
  const std::string image = f.SampleImage();
  TMainForm& form = f.Start({QString::fromStdString(image)});
  QVERIFY(f.Dialogs.Informations.isEmpty());
  QCOMPARE(form.TreeView1->topLevelItemCount(), 1);
  // Type and size are in the label while the volume is still closed, so they are found without
  // opening it. The tooltip of an image is its full path, where that of a partition names disk,
  // number and offset.
  QCOMPARE(TopNode(form)->text(0), QString("sample.img (ext2, 2.0 MiB, read-only)"));
  QCOMPARE(TopNode(form)->toolTip(0), QString::fromStdString(image));
  QVERIFY(!form.Volumes[0]->IsOpen()); // opened on first expansion only
}

void TMainFormTest::debugLevelFiltersLines_data()
{
  // A line is shown when its level is not above the option's. With the option at 1 a line of level
  // 2 is hidden, with 2 it is shown, and a line of level 0 passes even when the option is 0.
  QTest::addColumn<int>("option");
  QTest::addColumn<int>("line");
  QTest::addColumn<bool>("shown");
  QTest::newRow("off shows level 0") << 0 << 0 << true;
  QTest::newRow("off hides low") << 0 << 1 << false;
  QTest::newRow("medium shows medium") << 2 << 2 << true;
  QTest::newRow("low hides medium") << 1 << 2 << false;
  QTest::newRow("high shows high") << 3 << 3 << true;
}

// A line that quotes a hostile name stays one line in the pane, shows no
// control character and decodes back to the exact bytes; warnings too.
void TMainFormTest::logPaneEscapesNames()
{
  TUiFixture f;
  TMainForm& form = f.Start();
  for (const std::string& name : HostileNames()) {
    // The name escaped where it is put in, as the program's lines do, the
    // rest of the line where it is shown.
    const std::string line = "Not exported: '" + name + "' (inode 12) cannot be a host file name\n";
    // Two texts are made from one name: made is what the program would log, with the name already
    // escaped, and line is what a reader should get back by decoding what the pane shows.
    const std::string made = "Not exported: '" + EscapedText(name) + "' (inode 12) cannot be a host file name\n";
    for (bool warning : {false, true}) {
      // Both ways into the pane are tried, since a warning and a plain line must be treated alike.
      // Level dlOff lets the plain line through without changing the option.
      warning ? DebugWarning(made) : DebugLog(made, dlOff);
      // MemoLines cuts the text at line breaks. A name that got a raw line break into the pane
      // would leave just its tail in the last entry, and the comparison would fail.
      const QString shown = MemoLines(form).last();
      for (QChar c : shown)
        QVERIFY2(c.unicode() >= 0x20 && c.unicode() != 0x7F, qPrintable(shown));
      // The text logged ends in a line break and the expected text does too, while the entry
      // itself cannot contain one. It must therefore be shown in escaped form and come back when
      // decoded.
      QCOMPARE(StrictlyUnescaped(shown.toStdString()), line);
    }
  }
  // The program's own words keep their backslashes as they are.
  DebugLog(R"(\\.\A:)", dlOff);
  // These backslashes were not made by escaping a name, so doubling them in the pane would be
  // wrong.
  QCOMPARE(MemoLines(form).last(), QString(R"(\\.\A:)"));
}

void TMainFormTest::debugLevelFiltersLines()
{
  QFETCH(int, option);
  QFETCH(int, line);
  QFETCH(bool, shown);
  TUiFixture f;
  f.StoreOptions([&](TOptions& o) { o.DebugLevel = option; });
  TMainForm& form = f.Start();
  // The window's own Log and the engine's DebugLog are separate ways in, and the same option has
  // to filter both. The two texts differ so that each can be looked for by itself.
  form.Log("direct line", line);
  DebugLog("engine line", line); // the engine's lines reach the same pane
  const QStringList lines = MemoLines(form);
  QCOMPARE(lines.contains("direct line"), shown);
  QCOMPARE(lines.contains("engine line"), shown);
}

void TMainFormTest::openingAnImageTwiceGivesOneNode()
{
  TUiFixture f;
  const QString image = QString::fromStdString(f.SampleImage());
  f.StoreOptions([](TOptions& o) { o.WriteSupport = true; });
  TMainForm& form = f.Start();
  f.Dialogs.Files = {image, image, ""};
  // One answer more than is needed: if the second opening asked again, it would be answered and
  // the count of questions below would show it.
  f.Dialogs.Answers = {true, true};
  form.Action("OpenFile1")->trigger();
  form.Action("OpenFile1")->trigger();
  form.Action("OpenFile1")->trigger(); // cancelled
  QCOMPARE(f.Dialogs.Choosers.size(), 3);
  QCOMPARE(f.Dialogs.Choosers[0], QString("Open Image Disk and filesystem images|*.img;*.raw;*.bin;*.dd;*.ext2;*.ext3;"
                                          "*.ext4;*.qdv;*.qcow2;*.qcow;*.vdi;*.vmdk;*.vhd;*.vhdx|qudev files|*.qdv|All files|*.*"));
  // The chooser starts where the last image was.
  QCOMPARE(f.Dialogs.Folders, (QStringList{"", QFileInfo(image).absolutePath(), QFileInfo(image).absolutePath()}));
  QCOMPARE(f.Dialogs.Questions.size(), 1); // asked for the first only
  QCOMPARE(form.TreeView1->topLevelItemCount(), 1);
  // Opening the image again selects the node it already has, and adds neither a node nor a volume.
  QCOMPARE(form.TreeView1->currentItem(), TopNode(form));
  QCOMPARE(TopNode(form)->text(0), QString("sample.img (ext2, 2.0 MiB, writable)"));
  QCOMPARE(form.Volumes.size(), size_t(1));
  const TLinuxPartition& volume = *form.Volumes[0];
  // An image is not part of a drive, so the index is -1 and the partition length 0, even though
  // the label can name a size of 2.0 MiB. Code that needs the size of an image cannot take it from
  // PartitionLength.
  QCOMPARE(volume.Device().DriveIndex(), -1);
  QCOMPARE(volume.Device().SectorSize(), 512);
  QCOMPARE(volume.Device().PartitionLength(), int64_t(0));

  // The folder is remembered from one run to the next.
  f.Stop();
  // The window saves its options when it stops, so a new TOptions reads the folder from the
  // settings only after Stop.
  QCOMPARE(QString::fromStdString(TOptions().ImageFolder), QFileInfo(image).absolutePath());
}

void TMainFormTest::aVolumeAskingForACheckIsWrittenOnlyAfterASecondQuestion_data()
{
  QTest::addColumn<bool>("anyway");
  QTest::newRow("left read-only") << false;
  QTest::newRow("written anyway") << true;
}

void TMainFormTest::aVolumeAskingForACheckIsWrittenOnlyAfterASecondQuestion()
{
  QFETCH(bool, anyway);
  TUiFixture f;
  const std::string image = f.SampleImage();
  // A state of 0 lacks the bit that marks the file system as cleanly unmounted, which is how a
  // volume asks for e2fsck. The last argument opens the image for writing, as debugfs needs to
  // change it.
  Debugfs(image, "ssv state 0", true);
  f.StoreOptions([](TOptions& o) { o.WriteSupport = true; });
  TMainForm& form = f.Start();
  f.Dialogs.Files = {QString::fromStdString(image)};
  // The first answer is for write support, the second for the warning about the check. Only the
  // second differs between the rows, so it alone decides whether the volume is writable.
  f.Dialogs.Answers = {true, anyway};
  form.Action("OpenFile1")->trigger();
  Expand(TopNode(form));
  QCOMPARE(f.Dialogs.Questions.size(), 2);
  QVERIFY2(f.Dialogs.Questions[1].contains("e2fsck"), qPrintable(f.Dialogs.Questions[1]));
  QCOMPARE(form.Volumes[0]->IsWritable(), anyway);
  // Answering No to the warning takes away writing, not reading: the root's folders are there in
  // both rows.
  QVERIFY(TopNode(form)->childCount() > 0);
}

void TMainFormTest::writeSupportQuestionAndPopupItems_data()
{
  QTest::addColumn<bool>("writeSupport");
  QTest::addColumn<bool>("answer");
  QTest::newRow("on, Yes") << true << true;
  QTest::newRow("on, No") << true << false;
  // The answer here is Yes on purpose. With the option off nothing is asked, so a waiting Yes must
  // not make the volume writable.
  QTest::newRow("off") << false << true;
}

void TMainFormTest::writeSupportQuestionAndPopupItems()
{
  QFETCH(bool, writeSupport);
  QFETCH(bool, answer);
  TUiFixture f;
  const QString image = QString::fromStdString(f.SampleImage());
  f.StoreOptions([&](TOptions& o) { o.WriteSupport = writeSupport; });
  TMainForm& form = f.Start();
  f.Dialogs.Files = {image};
  f.Dialogs.Answers = {answer};
  form.Action("OpenFile1")->trigger();
  // Both are needed: the option lets the question be asked and the answer settles it.
  const bool writable = writeSupport && answer;
  QCOMPARE(f.Dialogs.Questions,
           writeSupport ? QStringList{"Do you wish to enable experimental write support for this file ?"}
                        : QStringList{});
  QCOMPARE(form.Volumes[0]->IsWritable(), writable);

  // The file popup's reference is the listed folder: none yet.
  emit form.FilePopupMenu->aboutToShow();
  QVERIFY(!form.Action("Rename2")->isEnabled());
  form.TreeView1->setCurrentItem(TopNode(form));
  Expand(TopNode(form));
  // Both popups decide again when about to show, and by now the top node is selected and its
  // folder listed. That is why Rename2, disabled a moment ago, may be enabled on a writable
  // volume.
  emit form.DirPopupMenu->aboutToShow();
  emit form.FilePopupMenu->aboutToShow();
  // These items change the volume and so follow its writable state. The ones after them only read,
  // and must work on a read-only volume too.
  for (const char* item : {"Rename3", "NewFolder2", "Delete3", "ImportDirectory1", "Rename2", "Delete2", "Addfile1"})
    QVERIFY2(form.Action(item)->isEnabled() == writable, item);
  for (const char* item : {"Properties3", "MenuItem2", "Properties2", "Save2", "ExportatText1"})
    QVERIFY2(form.Action(item)->isEnabled(), item);
  // The main menu's items of the same names are never disabled.
  for (const char* item : {"NewFolder1", "Rename1", "Delete1"})
    QVERIFY2(form.Action(item)->isEnabled(), item);
}

void TMainFormTest::nodeOfAVolumeSaysWhatItIs_data()
{
  QTest::addColumn<QString>("feature");
  QTest::addColumn<QString>("claim");
  QTest::addColumn<QString>("size");
  QTest::addColumn<QString>("line");
  QTest::newRow("a feature it does not write") << "sparse_super2" << "" << "8.0 MiB"
                                               << "the volume has features this program cannot write";
  // The size in the label is the one the superblock claims: 16384 blocks of 1024 are 16777216
  // bytes, or 16.0 MiB, while the file was made with 8192 blocks, or 8388608 bytes.
  QTest::newRow("more blocks than the image holds")
    << "" << "16384" << "16.0 MiB"
    << "its superblock says 16384 blocks of 1024 (16777216 bytes), but the image holds 8388608 bytes (8192 blocks)";
}

void TMainFormTest::nodeOfAVolumeSaysWhatItIs()
{
  QFETCH(QString, feature);
  QFETCH(QString, claim);
  QFETCH(QString, size);
  QFETCH(QString, line);
  TUiFixture f;
  const std::string image = f.Temp / "two.img";
  std::vector<std::string> options = {"-t", "ext2", "-b", "1024"};
  if (!feature.isEmpty())
    options.insert(options.end(), {"-O", feature.toStdString()});
  // The image is made sound first and its superblock changed afterwards, since mke2fs would not
  // write a false block count itself.
  MakeExt2(image, "8192", options);
  if (!claim.isEmpty())
    Debugfs(image, "ssv blocks_count " + claim.toStdString(), true);
  f.StoreOptions([](TOptions& o) { o.WriteSupport = true; });
  f.Dialogs.Answers = {true};
  TMainForm& form = f.Start({QString::fromStdString(image)});
  // Before the volume is opened the label repeats the user's Yes. What stands against writing is
  // found on opening, so this comparison has to come before the expansion.
  QCOMPARE(TopNode(form)->text(0), "two.img (ext2, " + size + ", writable)");
  // Opened: the engine keeps the volume read-only, says why in the pane, and the node says so.
  Expand(TopNode(form));
  QVERIFY(!form.Volumes[0]->IsWritable());
  QCOMPARE(TopNode(form)->text(0), "two.img (ext2, " + size + ", read-only)");
  QVERIFY(MemoLines(form).join("\n").contains(line));
  QVERIFY(f.Dialogs.Errors.isEmpty());
}

void TMainFormTest::brokenSettingsFileIsNamedAndTheDefaultUsed()
{
  TUiFixture f;
  const std::string file = f.Temp / "settings/Kestrow/zarnfeld.conf";
  // QSettings reads a value with an unquoted comma as a list of texts, so Prefix does not have the
  // type of a single text. The other two keys are sound and differ from what a fresh window shows,
  // which proves they were read.
  const std::string stored = "[General]\nPrefix=a, b\nShowToolbar=0\nFloppy=0\n";
  WriteHostFile(file, stored);
  TMainForm& form = f.Start();
  QCOMPARE(f.Dialogs.Errors.size(), 1);
  QVERIFY2(f.Dialogs.Errors[0].startsWith("Invalid data type for 'Prefix'\nin " + QString::fromStdString(file)),
           qPrintable(f.Dialogs.Errors[0]));
  QCOMPARE(form.Options().Prefix, std::string("hd"));
  QVERIFY(form.ToolbarPanel->isHidden()); // the other values as stored
  f.Stop();
  // Closing a window normally saves its options. After a file with a bad value it must not, or the
  // user's own text would be replaced by the default without being asked.
  QCOMPARE(ReadHostFile(file), stored); // left as it was

  // OK in the options dialog saves them over it.
  TMainForm& again = f.Start();
  // Returning true is the OK button. Nothing is changed in the dialog, so it is the confirmation
  // alone that allows the save.
  f.Dialogs.OnOptions = [](TOptions&) { return true; };
  again.Action("Options1")->trigger();
  f.Stop();
  // A new TOptions reads the file just written. Prefix now holds the default and the toolbar is
  // still off, so the save kept the sound values and mended the bad one.
  const TOptions saved;
  QVERIFY(saved.Problems().empty());
  QCOMPARE(saved.Prefix, std::string("hd"));
  QVERIFY(!saved.ShowToolbar);
}

void TMainFormTest::rescanKeepsOpenedImagesUnlessToldToClose()
{
  TUiFixture f;
  const std::string image = f.SampleImage();
  TMainForm& form = f.Start({QString::fromStdString(image)});
  QTreeWidgetItem* top = TopNode(form);
  Open(top);
  Open(ChildNamed(top, "sizes"));
  QCOMPARE(ListedNames(form), (QStringList{".ten", "thirty", "twenty"}));

  // No: the image stays as it is, folders read and the list where it was.
  form.Action("RescanPartitions1")->trigger();
  // No answer was queued for this rescan and the result is that of a No. The question itself
  // appears because an opened image is there.
  QCOMPARE(f.Dialogs.Questions, QStringList{"Rescan Partitions finds the disks anew. Close the opened image file as "
                                            "well?\n\nNo keeps them open as they are."});
  QCOMPARE(form.TreeView1->topLevelItemCount(), 1);
  // The same item, not a new one with the same text: the folders below it, the selection and the
  // list all hang on it.
  QCOMPARE(TopNode(form), top);
  QVERIFY(form.Volumes.size() == 1 && form.Volumes[0]->IsOpen());
  QVERIFY(ChildNamed(top, "sizes")->isSelected());
  QCOMPARE(form.CurrentNode, ChildNamed(top, "sizes"));
  QCOMPARE(ListedNames(form), (QStringList{".ten", "thirty", "twenty"}));
  QVERIFY(top->isExpanded());

  // Yes: closed with the partitions.
  const qsizetype boxes = f.Dialogs.Informations.size();
  f.Dialogs.Answers = {true};
  form.Action("RescanPartitions1")->trigger();
  QCOMPARE(form.TreeView1->topLevelItemCount(), 0);
  QVERIFY(form.Volumes.empty());
  QCOMPARE(form.ListView1->Model().rowCount(), 0);
  // The node that was listed is deleted with its volume. Everything that pointed to it or was
  // counted from it has to be emptied as well, which the next checks go through.
  QVERIFY(form.CurrentNode == nullptr);
  QCOMPARE(form.StatusPanel0->text(), QString("0 objects"));
  QCOMPARE(form.StatusPanel1->text(), QString("0 bytes"));
  QCOMPARE(form.windowTitle(), QString("Zarnfeld"));
  QVERIFY(!form.Action("Back1")->isEnabled());
  QCOMPARE(f.Dialogs.Informations.size(), boxes); // no "No Linux partitions" box
  QVERIFY(f.Dialogs.Errors.isEmpty());
}

void TMainFormTest::togglesAndStyleComeBackAfterRestart()
{
  TUiFixture f;
  {
    // The reference is good until Stop ends this window. The block keeps the name from being used
    // for the second window further down.
    TMainForm& form = f.Start();
    QVERIFY(form.Action("Toolbar1")->isChecked());
    // isVisibleTo asks whether the pane would show if the window did, so the result does not
    // depend on the window being mapped.
    QVERIFY(!form.DebugMemo->isVisibleTo(&form));
    form.Action("Toolbar1")->trigger();
    form.Action("Statusbar2")->trigger();
    form.Action("Debug1")->trigger();
    // The style is set with the toolbar's button and then read from the menu's action, so the two
    // have to follow each other.
    form.findChild<QToolButton*>("DetailsSpeedButton")->click();
    QVERIFY(!form.Options().ShowToolbar);
    QVERIFY(!form.Options().ShowStatus);
    QVERIFY(form.Options().ShowDebug);
    QCOMPARE(int(form.Options().ViewStyle), 3);
    QVERIFY(form.Action("Details1")->isChecked());
    QVERIFY(form.ToolbarPanel->isHidden());
    QVERIFY(form.DebugMemo->isVisibleTo(&form));
    // Nothing reaches the store before the window closes.
    QCOMPARE(TOptions().ShowToolbar, true);
    f.Stop();
  }
  // The second window comes from the same fixture and so reads the settings the first one left.
  // What it shows can come from nowhere else.
  TMainForm& form = f.Start();
  QVERIFY(!form.Action("Toolbar1")->isChecked());
  QVERIFY(form.ToolbarPanel->isHidden());
  QVERIFY(!form.Action("Statusbar2")->isChecked());
  QVERIFY(form.statusBar()->isHidden());
  QVERIFY(form.Action("Debug1")->isChecked());
  QVERIFY(form.DebugMemo->isVisibleTo(&form));
  QVERIFY(form.Action("Details1")->isChecked());
  QVERIFY(form.findChild<QToolButton*>("DetailsSpeedButton")->isChecked());
  QCOMPARE(form.ListView1->ViewStyle(), int(vsDetails));
}

void TMainFormTest::storedViewStyle_data()
{
  QTest::addColumn<int>("stored");
  QTest::addColumn<QString>("item");
  QTest::addColumn<QString>("button");
  QTest::addColumn<int>("style");
  QTest::newRow("large") << 0 << "LargeIcons1" << "LargIconSpeedButton" << 0;
  QTest::newRow("small") << 1 << "SmallIcons1" << "SmallIconSpeedButton" << 1;
  QTest::newRow("list") << 2 << "List1" << "ListSpeedButton" << 2;
  QTest::newRow("details") << 3 << "Details1" << "DetailsSpeedButton" << 3;
  // A number outside 0 to 3 is treated as large icons, in the menu, on the toolbar and in the list
  // alike.
  QTest::newRow("unknown") << 7 << "LargeIcons1" << "LargIconSpeedButton" << 0;
}

void TMainFormTest::storedViewStyle()
{
  QFETCH(int, stored);
  QFETCH(QString, item);
  QFETCH(QString, button);
  QFETCH(int, style);
  TUiFixture f;
  f.StoreOptions([&](TOptions& o) { o.ViewStyle = uint8_t(stored); });
  TMainForm& form = f.Start();
  // All four are looked at and not just the expected one, so two checked at once would be found.
  for (const char* radio : {"LargeIcons1", "SmallIcons1", "List1", "Details1"})
    QCOMPARE(form.Action(radio)->isChecked(), item == radio);
  for (const char* name : {"LargIconSpeedButton", "SmallIconSpeedButton", "ListSpeedButton", "DetailsSpeedButton"})
    QCOMPARE(form.findChild<QToolButton*>(name)->isChecked(), button == name);
  QCOMPARE(form.ListView1->ViewStyle(), style);
  // Details have a view of their own while the other three styles share the icon view. The casts
  // give both branches of the conditional one type.
  QCOMPARE(form.ListView1->currentWidget(), style == vsDetails ? static_cast<QWidget*>(form.ListView1->DetailsView())
                                                               : static_cast<QWidget*>(form.ListView1->IconView()));
}

void TMainFormTest::expansionThatCannotOpenTheImage()
{
  TUiFixture f;
  TMainForm& form = f.Start({QString::fromStdString(f.Temp / "missing.img")});
  QTreeWidgetItem* node = TopNode(form);
  // The second round shows that a failed attempt leaves the node ready for another. Each adds two
  // errors, so the total is 2 and then 4.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    Expand(node);
    QCOMPARE(f.Dialogs.Errors.size(), 2 * attempt);
    QCOMPARE(f.Dialogs.Errors[0], QString("Error opening device err=2"));
    QCOMPARE(f.Dialogs.Errors[1], QString("Error opening device"));
    QVERIFY(!node->isExpanded());
    // The indicator stays, because without it the user could not expand the node again once the
    // image is back.
    QCOMPARE(node->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    QVERIFY(!NodeData(node)->Loaded);
  }
}

void TMainFormTest::expandingLoadsFoldersAndListsTheRest()
{
  TUiFixture f;
  // At level 3 reading a folder leaves lines in the pane. The test uses their number as a measure:
  // if it does not grow, nothing was read from the image.
  f.StoreOptions([](TOptions& o) { o.DebugLevel = 3; });
  TMainForm& form = f.Start({QString::fromStdString(f.SampleImage())});
  QTreeWidgetItem* top = TopNode(form);
  QCOMPARE(form.StatusPanel0->text(), QString("0 objects"));

  // Selecting a node never expanded reads it at once: the list shows it.
  form.TreeView1->setCurrentItem(top);
  QVERIFY(f.Dialogs.Errors.isEmpty());
  // The load's lines are in the pane once the command has run.
  QVERIFY(form.DebugMemo->toPlainText().contains("\nFound Valid Superblock\n"));
  QCOMPARE(form.CurrentNode, top);
  const QStringList folders = ChildTexts(top);
  QCOMPARE(folders.size(), 7); // a b C .config empty sizes lost+found
  // The order ignores case: C comes after b and before empty. By character code the capital would
  // come ahead of a.
  QVERIFY(folders.indexOf("a") < folders.indexOf("b"));
  QVERIFY(folders.indexOf("b") < folders.indexOf("C"));
  QVERIFY(folders.indexOf("C") < folders.indexOf("empty"));
  // The folders come first, in the tree's order, then the files.
  const QStringList listed = ListedNames(form);
  QCOMPARE(listed.mid(0, 7), folders);
  // The files are sorted here before they are compared, so this check is about which files are
  // listed and not about their order.
  QStringList files = listed.mid(7);
  files.sort();
  QCOMPARE(files, (QStringList{"big", "big2", "link", "notes~", "null", "pipe", "~notes"}));
  // Seven folders and seven other entries make 14. The size adds up the files alone: 6000000030
  // divided by 1024 three times is 5.59, shown as 5.6, with the exact number in the tooltip.
  QCOMPARE(form.StatusPanel0->text(), QString("14 objects"));
  QCOMPARE(form.StatusPanel1->text(), QString("5.6 GiB")); // the files' 6000000030 bytes, above 32 bits
  QCOMPARE(form.StatusPanel1->toolTip(), QString("6000000030 bytes"));
  QCOMPARE(ModeString(NodeData(top)->Mode), std::string("drwxr-xr-x"));

  // Expanding a node that is not the selected one leaves the list alone.
  QTreeWidgetItem* sizes = ChildNamed(top, "sizes");
  const qsizetype lines = MemoLines(form).size();
  Expand(top);
  // The selection above had read the root already, so expanding it adds no line.
  QCOMPARE(MemoLines(form).size(), lines); // read once, when it was selected
  Expand(sizes);
  QVERIFY(NodeData(sizes)->Loaded);
  // sizes holds files and no folders. Once it is loaded the tree knows there is nothing to expand
  // and drops the indicator.
  QCOMPARE(sizes->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);
  QCOMPARE(form.CurrentNode, top);
  QCOMPARE(ListedNames(form), listed);

  // A loaded node comes from the cache, without reading the disk again.
  const qsizetype loaded = MemoLines(form).size();
  form.TreeView1->setCurrentItem(sizes);
  QCOMPARE(form.CurrentNode, sizes);
  QCOMPARE(form.StatusPanel0->text(), QString("3 objects"));
  form.TreeView1->setCurrentItem(top);
  QCOMPARE(form.CurrentNode, top);
  // Going to sizes and back changed the list twice and added no line, so both folders came from
  // memory.
  QCOMPARE(MemoLines(form).size(), loaded);
}

void TMainFormTest::listColumns()
{
  TUiFixture f;
  TMainForm& form = f.Start({QString::fromStdString(f.SampleImage())});
  Open(TopNode(form));
  // 3000000000 bytes are 2.79 GiB, rounded to one digit in the cell. The tooltip keeps the exact
  // number, and a folder's size cell is empty.
  QCOMPARE(Cell(form, "big", fcSize), QString("2.8 GiB"));
  QCOMPARE(Tip(form, "big", fcSize), QString("3,000,000,000 bytes"));
  QCOMPARE(Cell(form, "notes~", fcSize), QString("12 bytes"));
  QCOMPARE(Cell(form, "a", fcSize), QString());
  QCOMPARE(Cell(form, "a", fcType), QString("folder"));
  QCOMPARE(Cell(form, "big", fcType), QString("file"));
  QCOMPARE(Cell(form, "big", fcAttributes), QString("-rw-r--r--"));
  QCOMPARE(Cell(form, "link", fcType), QString("sym link"));
  QCOMPARE(Cell(form, "link", fcAttributes), QString("lrwxrwxrwx"));
  QCOMPARE(Cell(form, "pipe", fcType), QString("fifo"));
  QCOMPARE(Cell(form, "null", fcType), QString("character device"));
  // The expected text is made with the program's own TimeText, so the check holds in whatever time
  // zone the test runs.
  QCOMPARE(Cell(form, "big", fcModified), TimeText(NodeData(TopNode(form))->Files.front()->MTime));
  // Without human sizes the byte count.
  f.Dialogs.OnOptions = [](TOptions& o) {
    o.HumanSizes = false;
    o.ClassicTimes = true;
    return true;
  };
  // The changed options reach the list that is already on screen: the next checks read the same
  // rows without opening the folder again.
  form.Action("Options1")->trigger();
  QCOMPARE(Cell(form, "big", fcSize), QString("3000000000"));
  // The classic form is digits alone, as in 03/04/05 06:07, so the pattern fits any date.
  QVERIFY(QRegularExpression(R"(^\d\d/\d\d/\d\d \d\d:\d\d$)").match(Cell(form, "big", fcModified)).hasMatch());
  // The fixed-form columns show their whole text in the details view.
  form.findChild<QToolButton*>("DetailsSpeedButton")->click();
  QTreeView* details = form.ListView1->DetailsView();
  for (int column : {fcModified, fcAttributes})
    for (int row = 0; row < form.ListView1->Model().rowCount(); ++row) {
      // The width a cell needs is asked of the delegate that paints it, with the font and style of
      // the real viewport. A column narrower than that for any row would cut its text.
      QStyleOptionViewItem option;
      option.initFrom(details->viewport());
      const QModelIndex index = form.ListView1->Model().index(row, column);
      QVERIFY2(details->header()->sectionSize(column) >= details->itemDelegate()->sizeHint(option, index).width(),
               qPrintable(index.data().toString() + " is clipped"));
    }
  Open(ChildNamed(TopNode(form), "sizes"));
  // 65534 does not fit a signed 16-bit number, where it would read as -2, so the cell shows that
  // the owner is taken as unsigned.
  QCOMPARE(Cell(form, "thirty", fcUid), QString("65534"));
  QCOMPARE(Cell(form, "thirty", fcGid), QString("0"));
}

void TMainFormTest::emptyDirectory()
{
  TUiFixture f;
  TMainForm& form = f.Start({QString::fromStdString(f.SampleImage())});
  Open(TopNode(form));
  QTreeWidgetItem* empty = ChildNamed(TopNode(form), "empty");
  Open(empty);
  // An empty folder and one that could not be read both have no children. The indicator tells them
  // apart: it goes after a load that worked and stays after one that failed.
  QCOMPARE(empty->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);
  QCOMPARE(form.ListView1->Model().rowCount(), 0);
  QCOMPARE(form.StatusPanel0->text(), QString("0 objects"));
  QCOMPARE(form.StatusPanel1->text(), QString("0 bytes"));
}

void TMainFormTest::loadThatFailsPartWayLeavesNothing()
{
  TUiFixture f;
  // /d holds sub, then f; f names an inode of the second group, whose inode
  // table is made to lie past the end of the volume.
  const std::string image = f.Temp / "two-groups.img";
  // 16384 blocks of 1024 make two groups, which share the 4096 inodes. Each has 2048, so inode
  // 4000 is in the second group and the folders made next, with low numbers, are in the first.
  MakeExt2(image, "16384", {"-t", "ext2", "-N", "4096"});
  for (const char* command : {"mkdir /d", "mkdir /d/sub", "link <4000> /d/f", "set_bg 1 inode_table 4000000000"})
    Debugfs(image, command, true);
  {
    // The backup table in block 8194 too, or reading would take its entry.
    std::fstream backup(image, std::ios::in | std::ios::out | std::ios::binary);
    // The second group starts at block 8193 with a copy of the superblock, and the copy of the
    // group table follows in 8194. An entry is 32 bytes long, so 32 skips the first group's, and 8
    // is where the inode table's block number lies within it.
    backup.seekp(8194 * 1024 + 32 + 8);
    // 4000000000 is EE6B2800 in hexadecimal, stored with the lowest byte first. The length is
    // given because the first byte is zero and would end a plain text. The stream closes at the
    // end of this block, before the window opens the image.
    backup.write("\x00\x28\x6B\xEE", 4); // 4000000000
  }
  TMainForm& form = f.Start({QString::fromStdString(image)});
  Open(TopNode(form));
  QTreeWidgetItem* d = ChildNamed(TopNode(form), "d");
  QVERIFY(d != nullptr);
  // Selecting the folder starts the load. It gets past sub, and then needs the inode of f, which
  // cannot be read.
  form.TreeView1->setCurrentItem(d);
  QCOMPARE(f.Dialogs.Errors.size(), 1);
  // The message counts groups from one, set_bg from zero, so group 1 in the command is Group 2
  // here.
  QVERIFY2(f.Dialogs.Errors[0].contains("Group 2"), qPrintable(f.Dialogs.Errors[0]));
  QVERIFY(!d->isExpanded());
  QCOMPARE(d->childCount(), 0); // not even sub
  // Not being marked as loaded matters as much as being empty: otherwise the folder would pass for
  // an empty one and not be read again.
  QVERIFY(!NodeData(d)->Loaded);
  QVERIFY(NodeData(d)->Files.empty());
  QCOMPARE(d->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
  // Selected but unreadable: the list shows nothing, not the root's files.
  QVERIFY(form.CurrentNode == nullptr);
  QCOMPARE(form.ListView1->Model().rowCount(), 0);
}

void TMainFormTest::resetNodeForgetsTheCache()
{
  TUiFixture f;
  TMainForm& form = f.Start({QString::fromStdString(f.SampleImage())});
  QTreeWidgetItem* top = TopNode(form);
  Open(top);
  QTreeWidgetItem* sizes = ChildNamed(top, "sizes");
  Open(sizes);
  form.TreeView1->setCurrentItem(sizes);
  QCOMPARE(form.CurrentNode, sizes);

  // This deletes the nodes below top, the one sizes points to included. The pointer must not be
  // used from here on, which is why the folder is looked up by name again after the load.
  form.ResetNode(top);
  QVERIFY(!NodeData(top)->Loaded);
  QCOMPARE(top->childCount(), 0);
  QCOMPARE(top->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
  QVERIFY(form.CurrentNode == nullptr); // the list showed a discarded folder
  QCOMPARE(form.ListView1->Model().rowCount(), 0);

  // LoadNode fills the node without selecting it. The list follows when the node becomes the
  // current one, in the step after.
  form.LoadNode(top);
  QVERIFY(NodeData(top)->Loaded);
  QVERIFY(ChildNamed(top, "sizes") != nullptr);
  form.TreeView1->setCurrentItem(top);
  QCOMPARE(form.CurrentNode, top);
  QCOMPARE(form.StatusPanel0->text(), QString("14 objects"));
}

void TMainFormTest::filtersApplyToTheListOnly_data()
{
  QTest::addColumn<bool>("dotFiles");
  QTest::addColumn<bool>("backups");
  QTest::addColumn<QString>("folder");
  QTest::addColumn<QString>("hidden");
  QTest::addColumn<QString>("kept");
  QTest::addColumn<QString>("objects");
  QTest::addColumn<QString>("bytes");
  // sizes holds files of 10, 20 and 30 bytes. Without .ten two are left, and their sum is 50.
  QTest::newRow("dot files off") << false << true << "sizes" << ".ten" << "twenty" << "2 objects" << "50 bytes";
  // Seven folders and six files; the size counts the files.
  QTest::newRow("backups off") << true << false << "" << "~notes" << "notes~" << "13 objects" << "5.6 GiB";
  // A folder is hidden from the list by the same rule as a file. That makes 13 objects of the 14,
  // while the total stays, as folders add nothing to it.
  QTest::newRow("dot folders too") << false << true << "" << ".config" << "a" << "13 objects" << "5.6 GiB";
}

void TMainFormTest::filtersApplyToTheListOnly()
{
  QFETCH(bool, dotFiles);
  QFETCH(bool, backups);
  QFETCH(QString, folder);
  QFETCH(QString, hidden);
  QFETCH(QString, kept);
  QFETCH(QString, objects);
  QFETCH(QString, bytes);
  TUiFixture f;
  TMainForm& form = f.Start({QString::fromStdString(f.SampleImage())});
  Open(TopNode(form));
  QTreeWidgetItem* node = folder.isEmpty() ? TopNode(form) : ChildNamed(TopNode(form), folder);
  Open(node);
  form.TreeView1->setCurrentItem(node);
  // The entry must be there before the filter is set, or its absence afterwards would prove
  // nothing.
  QVERIFY(ListedNames(form).contains(hidden));

  // The options dialog turns a filter off and the list follows at once.
  f.Dialogs.OnOptions = [&](TOptions& o) {
    o.ShowDotFiles = dotFiles;
    o.ShowBackups = backups;
    return true;
  };
  form.Action("Options1")->trigger();
  QVERIFY(!ListedNames(form).contains(hidden));
  QVERIFY(ListedNames(form).contains(kept));
  QCOMPARE(form.StatusPanel0->text(), objects); // only what is listed counts
  QCOMPARE(form.StatusPanel1->text(), bytes);
  // The folder may be gone from the list, but its node in the tree is still there, so it can be
  // reached.
  QVERIFY(ChildNamed(TopNode(form), ".config") != nullptr); // folders are not filtered
}

void TMainFormTest::optionsThatFailApplyNothing()
{
  TUiFixture f;
  TMainForm& form = f.Start();
  // The hook throws as a dialog would for a number it cannot read. The return type is written out
  // because a body that only throws would be taken as returning nothing.
  f.Dialogs.OnOptions = [](TOptions&) -> bool { throw ESettingsError("'$1g' is not a valid integer value"); };
  const int level = form.Options().DebugLevel;
  form.Action("Options1")->trigger();
  QCOMPARE(f.Dialogs.Errors, QStringList{"'$1g' is not a valid integer value"});
  QCOMPARE(form.Options().DebugLevel, level);
  // The level is held twice, in the window's options and in the engine. Applying half of a failed
  // dialog would let the two drift apart.
  QCOMPARE(DebugLevel(), level); // the engine's level and the window's stay one
  QVERIFY(!form.ToolbarPanel->isHidden());
}

namespace {

TShownProperties Capture(QDialog& dialog)
{
  // The cast to a reference throws std::bad_cast when some other dialog was opened, so a wrong
  // dialog is not read as this one.
  auto& properties = dynamic_cast<TPropertiesDlg&>(dialog);
  TShownProperties shown;
  // Pages that do not apply are hidden rather than removed, so the count includes them and each
  // has to be asked.
  for (int i = 0; i < properties.Tabs()->count(); ++i)
    if (properties.Tabs()->isTabVisible(i))
      shown.Tabs << properties.Tabs()->tabText(i);
  shown.Front = properties.Tabs()->tabText(properties.Tabs()->currentIndex());
  // Labels without an object name are captions and are left out. The rest are kept by that name,
  // which is what the tests ask for.
  QMap<QString, QString> values;
  for (QLabel* label : properties.findChildren<QLabel*>())
    if (!label->objectName().isEmpty())
      values[label->objectName()] = label->text();
  // The map is copied into the function. It goes on working when the dialog and its labels no
  // longer exist.
  shown.Value = [values](const QString& field) { return values.value(field, "<no field>"); };
  return shown;
}

// What the properties action shows for a tree node (the dialog then closed).
TShownProperties PropertiesOfNode(TUiFixture& f, TMainForm& form, QTreeWidgetItem* node, const char* action)
{
  TShownProperties shown;
  f.Dialogs.OnExec = [&](QDialog& dialog) {
    shown = Capture(dialog);
    return int(QDialog::Rejected);
  };
  // The action takes its subject from whichever view has the focus, so the tree gets it before the
  // node is selected. The hook is set first, as trigger does not return until the dialog is done.
  form.TreeView1->setFocus();
  form.TreeView1->setCurrentItem(node);
  form.Action(action)->trigger();
  return shown;
}

} // namespace

void TMainFormTest::propertiesOfAListedFile()
{
  TUiFixture f;
  TMainForm& form = f.Start({QString::fromStdString(f.SampleImage())});
  Open(TopNode(form));
  Open(ChildNamed(TopNode(form), "sizes"));
  TShownProperties shown;
  f.Dialogs.OnExec = [&](QDialog& dialog) {
    shown = Capture(dialog);
    return int(QDialog::Accepted);
  };
  // With the focus in the list the dialog is about the selected file and not about the folder that
  // is current in the tree.
  form.ListView1->FocusList();
  form.ListView1->Selection()->select(form.ListView1->Model().index(Row(form, "thirty"), 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // This goes through the toolbar's button, where other tests use the menu's action.
  form.findChild<QToolButton*>("SpeedButton6")->click();
  QCOMPARE(f.Dialogs.Shown, QStringList{"PropertiesDlg"});
  QCOMPARE(shown.Tabs, QStringList{"File"});
  QCOMPARE(shown.Front, QString("File"));
  QCOMPARE(shown.Value("INodeFileName"), QString("thirty"));
  QCOMPARE(shown.Value("mode"), QString("-rw-r--r--"));
  QCOMPARE(shown.Value("uid"), QString("65534"));
  QCOMPARE(shown.Value("size"), QString("30"));
  QCOMPARE(shown.Value("links"), QString("1"));
  // The count is in units of 512 bytes: 30 bytes take one block of 1024, which is 2.
  QCOMPARE(shown.Value("blocks"), QString("2"));
  const QString direct = shown.Value("directblocks");
  // Each number is followed by a blank, the last one too, hence the empty parts are skipped in the
  // count of 12. One block holds the whole file, so the first number is set and the second is 0.
  QVERIFY(direct.endsWith(' '));
  QCOMPARE(direct.split(' ', Qt::SkipEmptyParts).size(), 12);
  QVERIFY(direct.split(' ')[0].toUInt() > 0);
  QCOMPARE(direct.split(' ')[1], QString("0"));
  QCOMPARE(shown.Value("indirectblocks"), QString("0"));
  // A file that was not deleted has a deletion time of 0. It is shown as a date with the raw
  // number behind it.
  QCOMPARE(shown.Value("dtime"), TimeText(0) + " (0)");
}

void TMainFormTest::propertiesOfAFolderNode()
{
  TUiFixture f;
  TMainForm& form = f.Start({QString::fromStdString(f.SampleImage())});
  Expand(TopNode(form));
  TShownProperties shown;
  f.Dialogs.OnExec = [&](QDialog& dialog) {
    shown = Capture(dialog);
    return int(QDialog::Rejected);
  };
  form.TreeView1->setFocus();
  form.TreeView1->setCurrentItem(ChildNamed(TopNode(form), "a"));
  form.Action("Properties1")->trigger();
  QCOMPARE(shown.Tabs, QStringList{"File"});
  QCOMPARE(shown.Value("INodeFileName"), QString("a"));
  QVERIFY(shown.Value("mode").startsWith('d'));
  // A folder's links are its name in the parent and its own "." entry. Each folder inside would
  // add one through its "..", so 2 means there is none in a.
  QCOMPARE(shown.Value("links"), QString("2"));
}

// A VM image is read as what it holds, shows its format on its node and in
// its properties, and stays read-only when writing was asked for.
void TMainFormTest::aQcow2ImageOpensAsTheFilesystemItHolds()
{
  TUiFixture f;
  const std::string image = f.Temp / "sample.qcow2";
  // The image is converted from the sample, so the folders expected below are those of the raw
  // file.
  QemuImg({"convert", "-f", "raw", "-O", "qcow2", f.SampleImage(), image});
  f.StoreOptions([](TOptions& o) { o.WriteSupport = true; });
  TMainForm& form = f.Start();
  f.Dialogs.Answers = {true};
  form.OpenImage(QString::fromStdString(image));
  QTreeWidgetItem* top = TopNode(form);
  Open(top);
  QVERIFY(f.Dialogs.Errors.isEmpty());
  QVERIFY(ChildTexts(top).contains("a"));
  // The size on disk depends on the tool that wrote the file, so the label is checked from the
  // front up to that number and from the end back to it.
  QVERIFY2(top->text(0).startsWith("sample.qcow2 (qcow2, 2 MiB virtual, "), qPrintable(top->text(0)));
  QVERIFY2(top->text(0).endsWith(" on disk; ext2, 2.0 MiB, read-only)"), qPrintable(top->text(0)));
  // The user's Yes is overruled and the pane says why, naming the file.
  QVERIFY(form.DebugMemo->toPlainText().contains(QString::fromStdString(image) +
                                                 " is a qcow2 image: writing is not supported"));
  const TShownProperties shown = PropertiesOfNode(f, form, top, "Properties1");
  QVERIFY(shown.Tabs.contains("Partition"));
  QVERIFY2(shown.Value("Image-image").startsWith("qcow2, 2 MiB virtual, "), qPrintable(shown.Value("Image-image")));
  // 64 KiB is the cluster size qemu-img uses when none is asked for.
  QCOMPARE(shown.Value("Image-cluster-size"), QString("64 KiB"));
}

void TMainFormTest::aJournalNeedingRecoveryIsReplayedInMemory_data()
{
  QTest::addColumn<bool>("replay");
  QTest::newRow("replayed") << true;
  QTest::newRow("as it stands") << false;
}

// The option on the debug page chooses between the volume as its journal
// leaves it and as the device holds it; the image is never written.
void TMainFormTest::aJournalNeedingRecoveryIsReplayedInMemory()
{
  QFETCH(bool, replay);
  TUiFixture f;
  const std::string dir = f.Temp / "journal";
  std::filesystem::create_directories(dir);
  const TJournalFixture journal = MakeJournalFixture(dir, JournalFixtureKinds().front());
  // The bytes are taken before the window starts, so the comparison at the end covers opening,
  // reading and closing the dialog.
  const std::string before = ReadHostFile(journal.Image);
  f.StoreOptions([&](TOptions& o) { o.ReplayJournals = replay; });
  TMainForm& form = f.Start({QString::fromStdString(journal.Image)});
  QTreeWidgetItem* top = TopNode(form);
  Open(top);
  QVERIFY(f.Dialogs.Errors.isEmpty());
  const QStringList listed = ListedNames(form);
  // The names come in pairs that exclude each other. Replayed, the journal brings new-file,
  // renamed and newdir and takes away old-name and gone; unread, it is the other way round.
  // Comparing with replay checks both rows with the same lines.
  QCOMPARE(listed.contains("new-file"), replay);
  QCOMPARE(listed.contains("renamed"), replay);
  QCOMPARE(listed.contains("old-name"), !replay);
  QCOMPARE(listed.contains("gone"), !replay);
  QCOMPARE(ChildTexts(top).contains("newdir"), replay);
  const QString pane = form.DebugMemo->toPlainText();
  QCOMPARE(pane.contains("\nJournal replayed in memory: 4 transactions, "), replay);
  // A volume read as it stands can lack recent changes, so the pane has to say so, and must not
  // when the journal was applied.
  QCOMPARE(pane.contains(" has not been replayed: its newest changes may be missing"), !replay);

  // The superblock page says what became of the journal.
  const TShownProperties shown = PropertiesOfNode(f, form, top, "Properties3");
  QCOMPARE(shown.Value("journal").startsWith("needs recovery, replayed in memory: 4 transactions, "), replay);
  QCOMPARE(shown.Value("journal") == "needs recovery, not replayed (read as it stands, as asked)", !replay);
  // The details of the log are checked in the replayed row alone.
  if (replay)
    QVERIFY(shown.Value("journallog").startsWith("1024 blocks, version 2, features revoke; the log starts at block 1"));
  // The replay is kept in memory: the file is the same byte for byte in both rows.
  QVERIFY(ReadHostFile(journal.Image) == before);
}

void TMainFormTest::propertiesOfAnUnopenedVolume()
{
  TUiFixture f;
  const QString image = QString::fromStdString(f.SampleImage());
  TMainForm& form = f.Start({image});
  TShownProperties shown;
  f.Dialogs.OnExec = [&](QDialog& dialog) {
    shown = Capture(dialog);
    return int(QDialog::Accepted);
  };
  form.TreeView1->setFocus();
  form.TreeView1->setCurrentItem(TopNode(form));
  form.Action("Properties3")->trigger();
  // The top node stands for the volume and has all three pages, where a file or a folder below it
  // has just one. The action decides which page is in front.
  QCOMPARE(shown.Tabs, (QStringList{"File", "Partition", "Superblock"}));
  QCOMPARE(shown.Front, QString("Superblock"));
  // Inode 2 is the root folder of an ext2 volume. It has no entry in a parent to take a name from,
  // so that field is empty.
  QCOMPARE(shown.Value("inodeNo"), QString("2"));
  QCOMPARE(shown.Value("INodeFileName"), QString(""));
  QCOMPARE(shown.Value("mode"), QString("drwxr-xr-x"));
  QCOMPARE(shown.Value("Location"), image);
  QCOMPARE(shown.Value("PartSize"), QString("0"));
  QCOMPARE(shown.Value("SectorSize"), QString("512"));
  QCOMPARE(shown.Value("Blocksize"), QString("1024"));
  // 2048 blocks of 1024 bytes are the 2.0 MiB the label shows. The partition size is 0 because an
  // image has no partition.
  QCOMPARE(shown.Value("blockcount"), QString("2048"));
  QCOMPARE(shown.Value("fsstate"), QString("Clean"));
  // -1 is how the superblock says that no check is due after a number of mounts.
  QCOMPARE(shown.Value("maxcount"), QString("-1"));
  QCOMPARE(shown.Value("revision"), QString("1"));
  // Revision 1's own fields follow, as the superblock dump shows them.
  QVERIFY(shown.Value("features").startsWith("ext_attr, resize_inode, dir_index, filetype"));
  QCOMPARE(shown.Value("inodesize"), QString("256"));
  QCOMPARE(shown.Value("checksumtype"), QString("none"));
  // The volume was opened and its root loaded on the way.
  QVERIFY(NodeData(TopNode(form))->Loaded);
  QVERIFY(ChildNamed(TopNode(form), "sizes") != nullptr);
  QCOMPARE(form.CurrentNode, TopNode(form));
}

// flex_bg with metadata checksums (block maps, so the volume's part alone).
void TMainFormTest::ext4VolumeListsAndShowsItsChecksums()
{
  TUiFixture f;
  const std::string tree = f.Temp / "tree";
  std::filesystem::create_directories(tree + "/sub");
  const std::string image = f.Temp / "e4.img";
  // A caret turns a feature off. Without extents the files use block maps, while the checksums
  // that mke2fs gives an ext4 volume stay on.
  MakeExt2(image, "65536", {"-t", "ext4", "-O", "^extent,^64bit"}, tree);
  TMainForm& form = f.Start({QString::fromStdString(image)});
  TShownProperties shown;
  f.Dialogs.OnExec = [&](QDialog& dialog) {
    shown = Capture(dialog);
    return int(QDialog::Accepted);
  };
  form.TreeView1->setFocus();
  form.TreeView1->setCurrentItem(TopNode(form));
  form.Action("Properties3")->trigger();
  // Nothing here expanded the node, so the folder can only be there because showing the properties
  // loaded the root.
  QVERIFY(ChildNamed(TopNode(form), "sub") != nullptr);
  QVERIFY(shown.Value("features").contains("flex_bg"));
  QCOMPARE(shown.Value("checksumtype"), QString("crc32c"));
  QCOMPARE(shown.Value("superchecksum"), QString("holds"));
  // How many descriptors there are depends on the layout, so the number at the end is left open.
  QVERIFY2(shown.Value("descchecksums").startsWith("hold in all "), qPrintable(shown.Value("descchecksums")));
  QVERIFY(f.Dialogs.Errors.isEmpty());
}

void TMainFormTest::propertiesWithoutFocusDoesNothing()
{
  TUiFixture f;
  // The pane has to be visible, since a hidden widget does not get the focus.
  f.StoreOptions([](TOptions& o) { o.ShowDebug = true; });
  TMainForm& form = f.Start({QString::fromStdString(f.SampleImage())});
  form.TreeView1->setCurrentItem(TopNode(form));
  form.DebugMemo->setFocus();
  form.Action("Properties1")->trigger();
  // A node is selected, but neither the tree nor the list has the focus, so the command has no
  // subject and opens no dialog.
  QVERIFY(f.Dialogs.Shown.isEmpty());
}

void TMainFormTest::selectAllAndInvertSelection()
{
  TUiFixture f;
  TMainForm& form = f.Start({QString::fromStdString(f.SampleImage())});
  Open(TopNode(form));
  Open(ChildNamed(TopNode(form), "sizes"));
  // The records are asked for anew on each call, so the three checks below see the selection as it
  // is then. Their order is that of the list.
  auto selected = [&] {
    QStringList names;
    for (const TNodeData* record : form.ListView1->SelectedRecords())
      names << QString::fromStdString(record->Name);
    return names;
  };
  // The focus starts in the tree, so that the check after the command shows it was the command
  // that moved it to the list.
  form.TreeView1->setFocus();
  form.ListView1->Selection()->select(form.ListView1->Model().index(Row(form, "twenty"), 0),
                                      QItemSelectionModel::ClearAndSelect);
  form.Action("InvertSelection1")->trigger();
  QVERIFY(form.ListHasFocus());
  QCOMPARE(selected(), (QStringList{".ten", "thirty"}));
  form.Action("SelectAll1")->trigger();
  QCOMPARE(selected(), (QStringList{".ten", "thirty", "twenty"}));
  // Everything was selected, so the inverse is nothing.
  form.Action("InvertSelection1")->trigger();
  QCOMPARE(selected(), QStringList{});
}

void TMainFormTest::errorsOfACommandShowTheErrorBox()
{
  TUiFixture f;
  TMainForm& form = f.Start();
  // The window is the action's parent and deletes it.
  auto* failing = new QAction(&form);
  // Bind puts the handler behind the window's own catching of errors. Qt does not allow an
  // exception to pass through its signals, so a handler connected directly could not throw like
  // this.
  form.Bind(failing, [] { throw EEngineError("Read failed"); });
  failing->trigger();
  QCOMPARE(f.Dialogs.Errors, QStringList{"Read failed"});
  // An ordinary command still works after the error.
  form.Action("Debug1")->trigger(); // the window goes on
  QVERIFY(form.Options().ShowDebug);
}

void TMainFormTest::aboutBoxShowsTheLicence()
{
  TUiFixture f;
  TMainForm& form = f.Start();
  QStringList tabs;
  QString licence;
  f.Dialogs.OnExec = [&](QDialog& dialog) {
    // Pages and text are copied inside the hook, while the dialog is sure to exist, and compared
    // when it has closed.
    auto* pages = dialog.findChild<QTabWidget*>("AboutTabs");
    for (int i = 0; i < pages->count(); ++i)
      tabs << pages->tabText(i);
    licence = dialog.findChild<QPlainTextEdit*>("LicenceText")->toPlainText();
    return int(QDialog::Accepted);
  };
  form.Action("About1")->trigger();
  QCOMPARE(f.Dialogs.Shown, QStringList{"AboutBox"});
  QCOMPARE(tabs, (QStringList{"About", "Licence"}));
  // Three pieces are looked for: the title, the version and the clause that permits later
  // versions, so a text cut short or of another version fails.
  QVERIFY(licence.contains("GNU GENERAL PUBLIC LICENSE"));
  QVERIFY(licence.contains("Version 3, 29 June 2007"));
  QVERIFY(licence.contains("either version 3 of the License, or (at your option) any later"));
}

// Makes a main with a QApplication that runs the private slots in the order of their declaration.
// The moc output is included after it because the class with Q_OBJECT is declared in a source file
// and not in a header.
QTEST_MAIN(TMainFormTest)
#include "MainFormTest.moc"
