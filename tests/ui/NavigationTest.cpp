// Going places in the window: the list always shows the tree's selected
// folder and every command acts on it, whichever way the user got there;
// Back, Forward, Up, the location bar, the filter, the keys, the status bar,
// focus and renaming, and what the window remembers from one run to the next.
#include "DialogWatch.h"
#include "EditFixture.h"

#include "volume/LinuxPartition.h"
#include "settings/Options.h"
#include "support/Run.h"
#include "ui/EditCommands.h"
#include "ui/Location.h"
#include "ui/SavingDlg.h"
#include "ui/TransferCommands.h"
#include "ui/TreeNode.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <filesystem>
#include <functional>

namespace {

// A missing node gives a text no path can equal, so a comparison fails with a readable message
// instead of following a null pointer.
QString Shown(TMainForm& form) { return form.CurrentNode ? PathText(LocationOf(form.CurrentNode)) : "<nothing>"; }

// Reads the tree's own selection and not CurrentNode, so a test can tell when tree and list have
// drifted apart.
QString Selected(TMainForm& form) { return form.SelectedNode() ? PathText(LocationOf(form.SelectedNode())) : "<none>"; }

// Position of the name among the listed ones, used as a model row. A name that isn't listed gives
// -1, and callers pass that straight on to index(), so ask only for names the list shows.
int Row(TMainForm& form, const QString& name) { return int(ListedNames(form).indexOf(name)); }

// Makes a row of the list current (and selected) in the view that shows.
void MakeCurrent(TMainForm& form, const QString& name)
{
  const QModelIndex index = form.ListView1->Model().index(Row(form, name), fcName);
  form.ListView1->FocusList();
  // Rows widens the selection from the name cell to its whole row, and ClearAndSelect drops
  // whatever was selected before, so a following key acts on this one entry.
  form.ListView1->Selection()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Keys reach the focused widget, as they do in a window the user works in.
void Activate(TMainForm& form)
{
  // activateWindow() only asks the window system; the wait below runs the event loop until the
  // window really is active. A failed QVERIFY here returns from this helper alone: the failure is
  // recorded, but the calling test runs on.
  form.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&form));
}


} // namespace

// QTest runs each private slot as a test of its own, and every test builds its fixture as a local,
// so no window, image or stored option passes from one test to the next. A slot ending in _data
// supplies the rows for the slot it is named after.
class TNavigationTest : public QObject
{
  Q_OBJECT

private slots:
  void commandsActOnTheShownFolder_data();
  void commandsActOnTheShownFolder();
  void backForwardAndUp();
  void locationBarGoesWhereTyped();
  void filterShowsNamesContainingTheText();
  void headerAndArrangeIconsSortTheList();
  void keysReachTheirCommands();
  void statusBarCountsTheSelection();
  void newFolderStartsItsRenameAndRenameSelectsTheStem();
  void paneWithoutFocusDrawsItsSelectionGrey();
  void importDialogSaysImporting();
  void windowStateIsRemembered();
  void recentImages();
};

void TNavigationTest::commandsActOnTheShownFolder_data()
{
  // Column names and types have to match the QFETCH lines of the test. "way" picks the branch that
  // makes the move, "shown" is the path at which list, tree, location bar and title must all end
  // up.
  QTest::addColumn<QString>("way");
  QTest::addColumn<QString>("shown");
  // Each way of moving; the root is selected and expanded before.
  QTest::newRow("expand arrow of another folder") << "expand" << "/";
  QTest::newRow("select a folder never expanded") << "select" << "/music";
  QTest::newRow("export a folder's tree") << "export" << "/docs";
  QTest::newRow("Enter on a folder in the list") << "enter" << "/docs";
  QTest::newRow("location bar") << "location" << "/docs/other";
  // Both history rows visit docs and then music: one step back is /docs, and a step forward from
  // there is /music again.
  QTest::newRow("Back") << "back" << "/docs";
  QTest::newRow("Forward") << "forward" << "/music";
  QTest::newRow("Up") << "up" << "/docs";
  QTest::newRow("Backspace") << "backspace" << "/docs";
  QTest::newRow("Alt+Up") << "alt up" << "/docs";
  QTest::newRow("volume box") << "volume" << "/";
}

// Before: the expand arrow listed docs with the root selected, and a file
// imported then landed in /; an export of docs left the list on its last
// sub-folder; a folder never expanded left the previous folder listed.
void TNavigationTest::commandsActOnTheShownFolder()
{
  QFETCH(QString, way);
  QFETCH(QString, shown);
  TEditFixture f;
  TMainForm& form = f.Open(1);
  InstallTransferCommands(form);
  Activate(form);
  // The empty path stands for the root folder, here as in Select().
  f.Expand("");
  QAbstractItemView* list = form.ListView1->ActiveView();
  const std::string out = f.Temp / "out";
  std::filesystem::create_directories(out);

  if (way == "expand") {
    // Expanding is no move: the root stays selected, so the expected folder is still / although
    // docs has just been opened in the tree.
    f.Expand("docs");
  } else if (way == "select") {
    f.Select("music");
  } else if (way == "export") {
    f.Select("docs");
    form.TreeView1->setFocus();
    // Choosers take their answer from this list, so it must be filled before the command is
    // triggered.
    f.Dialogs.Files = {QString::fromStdString(out)};
    form.Action("MenuItem2")->trigger();
    // A file two levels down proves that the export went through the sub-folders, which is the
    // walk that must not carry the list along with it.
    QVERIFY(std::filesystem::exists(out + "/docs/deep/x"));
  } else if (way == "enter") {
    // Enter acts on the current row, so docs is made current before the key is sent.
    MakeCurrent(form, "docs");
    QTest::keyClick(list, Qt::Key_Return);
  } else if (way == "location") {
    form.LocationEdit->setText("/docs/other");
    QTest::keyClick(form.LocationEdit, Qt::Key_Return);
  } else if (way == "back" || way == "forward") {
    f.Select("docs");
    f.Select("music");
    form.Action("Back1")->trigger();
    if (way == "forward")
      form.Action("Forward1")->trigger();
  } else if (way == "up") {
    f.Select("docs");
    f.Select("docs/deep");
    form.Action("Up1")->trigger();
  } else if (way == "backspace") {
    f.Select("docs");
    f.Select("docs/deep");
    form.ListView1->FocusList();
    QTest::keyClick(list, Qt::Key_Backspace);
  } else if (way == "alt up") {
    f.Select("docs");
    f.Select("docs/deep");
    form.TreeView1->setFocus();
    QTest::keyClick(form.TreeView1, Qt::Key_Up, Qt::AltModifier);
  } else if (way == "volume") {
    f.Select("docs");
    // QComboBox emits activated() only when the user picks an entry; setting the index from code
    // would not, so the signal is sent by hand.
    emit form.ComboBox1->activated(0);
  }
  // Checked before the paths, so that an error message shown on the way is reported as the cause
  // and not just the wrong folder it led to.
  QVERIFY2(f.Dialogs.Errors.isEmpty(), qPrintable(f.Dialogs.Errors.join('\n')));
  QCOMPARE(Shown(form), shown);
  QCOMPARE(Selected(form), shown);
  QCOMPARE(form.LocationEdit->text(), shown);
  QCOMPARE(form.windowTitle(), shown + QString::fromUtf8(" \u2014 edit-rev1.img \u2014 Zarnfeld"));
  // The list starts with the sub-folders in the order of the tree, followed by the files. Only
  // that first stretch is compared; for a folder without sub-folders both sides are empty.
  QStringList children = ChildTexts(form.CurrentNode);
  QCOMPARE(ListedNames(form).mid(0, children.size()), children);

  // Import File puts the file where the list is, and the list shows it.
  const std::string incoming = f.Temp / "incoming.txt";
  WriteHostFile(incoming, "arrived");
  f.Dialogs.Files = {QString::fromStdString(incoming)};
  form.Action("Addfile1")->trigger();
  QVERIFY2(f.Dialogs.Errors.isEmpty(), qPrintable(f.Dialogs.Errors.join('\n')));
  QCOMPARE(Shown(form), shown);
  QVERIFY(ListedFiles(form).contains("incoming.txt"));
  QVERIFY(f.CloseClean());
  // Looked up by path once the window has closed, so a file that only appeared in the list would
  // not pass.
  QVERIFY(f.DiskNames(shown.toStdString()).contains("incoming.txt"));
}

// One long walk through a single history; each step depends on the places visited before it, so a
// move added in the middle changes what the later Back steps reach.
void TNavigationTest::backForwardAndUp()
{
  TEditFixture f;
  TMainForm& form = f.Open(1);
  QAction* back = form.Action("Back1");
  QAction* forward = form.Action("Forward1");
  QAction* up = form.Action("Up1");
  // The folder shown on opening is the start of the history, not a move, so there is nothing to go
  // back to.
  QVERIFY(!back->isEnabled());
  QVERIFY(!up->isEnabled()); // at the root
  f.Select("docs");
  f.Select("docs/deep");
  QVERIFY(back->isEnabled() && up->isEnabled() && !forward->isEnabled());
  back->trigger();
  QCOMPARE(Shown(form), QString("/docs"));
  back->trigger();
  QCOMPARE(Shown(form), QString("/"));
  QVERIFY(!back->isEnabled());
  forward->trigger();
  forward->trigger();
  QCOMPARE(Shown(form), QString("/docs/deep"));
  QVERIFY(!forward->isEnabled());
  // From /docs/deep the two steps lead to /docs and then /. Both are added to the history, which
  // is why the next Back shows /docs.
  up->trigger();
  up->trigger();
  QCOMPARE(Shown(form), QString("/"));
  // Up is remembered like any move; going somewhere new ends Forward.
  back->trigger();
  QCOMPARE(Shown(form), QString("/docs"));
  f.Select("music");
  QVERIFY(!forward->isEnabled());
  // Reading the folder again is no move.
  form.Action("Refresh1")->trigger();
  // The list stands at /music here. Had either command been entered as a move, the Back below
  // would land on /music again instead of /docs.
  form.Action("NewFolder1")->trigger();
  back->trigger();
  QCOMPARE(Shown(form), QString("/docs"));
  // A folder gone since leaves Back at the nearest one still there.
  f.Select("docs/deep/deeper");
  f.Select("music");
  f.Select("docs");
  // The tree gets the focus so that the delete is meant for the folder selected there and not for
  // rows of the list.
  form.TreeView1->setFocus();
  f.Select("docs/deep");
  // One queued answer, yes, for the confirmation; with no answer queued the question counts as
  // cancelled and deep would stay.
  f.Dialogs.Answers = {true};
  form.findChild<TEditCommands*>()->Delete3Click();
  QCOMPARE(Shown(form), QString("/docs"));
  back->trigger(); // music
  back->trigger(); // deep/deeper, gone with deep
  QCOMPARE(Shown(form), QString("/docs"));
  QVERIFY(f.Dialogs.Errors.isEmpty());
  QVERIFY(f.CloseClean());
}

void TNavigationTest::locationBarGoesWhereTyped()
{
  TEditFixture f;
  TMainForm& form = f.Open(1, false);
  const std::string second = f.SampleImage();
  // Opening a second image adds an entry to the volume box but leaves the first one's folder on
  // show, hence index 0 below.
  form.OpenImage(QString::fromStdString(second));
  QCOMPARE(form.ComboBox1->count(), 2);
  QCOMPARE(form.ComboBox1->currentIndex(), 0);
  // The second text has no leading slash and is typed while /docs/deep shows, yet leads to
  // /docs/deep/deeper: paths count from the root. There "." is dropped and ".." cancels "other".
  // In the last one the doubled and the trailing slash are ignored.
  for (const auto& [typed, shown] : {std::pair{"/docs/deep", "/docs/deep"}, {"docs/./other/../deep/deeper", "/docs/deep/deeper"},
                                     {"/", "/"}, {"//music/", "/music"}}) {
    form.LocationEdit->setText(typed);
    // Emitting the signal needs neither focus nor an active window, so this test does without
    // Activate().
    emit form.LocationEdit->returnPressed();
    QCOMPARE(Shown(form), QString(shown));
  }
  form.LocationEdit->setText("/docs/nope/deep");
  emit form.LocationEdit->returnPressed();
  // The message names the first part that isn't found and the folder it was sought in; "deep"
  // after it is never reached. The list stays where the loop left it, at /music, and the typed
  // text gives way to that path.
  QCOMPARE(f.Dialogs.Errors, QStringList{"There is no folder 'nope' in /docs."});
  QCOMPARE(Shown(form), QString("/music"));
  QCOMPARE(form.LocationEdit->text(), QString("/music"));
  // The volume box: the other image's root.
  emit form.ComboBox1->activated(1);
  QCOMPARE(form.CurrentNode, TopNode(form, 1));
  QCOMPARE(form.ComboBox1->currentIndex(), 1);
  QVERIFY(form.windowTitle().startsWith(QString::fromUtf8("/ \u2014 sample.img \u2014 ")));
  form.LocationEdit->setText("/sizes");
  emit form.LocationEdit->returnPressed();
  // A typed path is looked up in the volume being shown, by now the second image.
  QCOMPARE(ListedNames(form), (QStringList{".ten", "thirty", "twenty"}));
}

void TNavigationTest::filterShowsNamesContainingTheText()
{
  TEditFixture f;
  TMainForm& form = f.Open(1, false);
  Activate(form);
  f.Select("docs");
  QCOMPARE(ListedNames(form), (QStringList{"deep", "other", "a.txt", "b.txt", "c.txt", "shared2"}));
  form.ListView1->FocusList();
  QTest::keyClick(form.ListView1->ActiveView(), Qt::Key_F, Qt::ControlModifier);
  QCOMPARE(QApplication::focusWidget(), form.FilterEdit);
  // Capitals find the lower-case names, so matching ignores case.
  QTest::keyClicks(form.FilterEdit, "TX");
  QCOMPARE(ListedNames(form), (QStringList{"a.txt", "b.txt", "c.txt"}));
  // The panel counts the rows that pass the filter, not the six entries of the folder.
  QCOMPARE(form.StatusPanel0->text(), QString("3 objects"));
  QTest::keyClick(form.FilterEdit, Qt::Key_Backspace); // in the box, not Up
  // The box now holds "T", which also occurs in "other" but in neither "deep" nor "shared2".
  QCOMPARE(ListedNames(form), (QStringList{"other", "a.txt", "b.txt", "c.txt"}));
  QTest::keyClick(form.FilterEdit, Qt::Key_Backspace);
  QCOMPARE(ListedNames(form).size(), 6);
  QTest::keyClicks(form.FilterEdit, "e");
  QCOMPARE(ListedNames(form), (QStringList{"deep", "other", "shared2"}));
  // Escape: every name again, and the list has the focus.
  QTest::keyClick(form.FilterEdit, Qt::Key_Escape);
  QCOMPARE(form.FilterEdit->text(), QString());
  QCOMPARE(ListedNames(form).size(), 6);
  QVERIFY(form.ListHasFocus());
  // A filter does not follow into another folder.
  form.FilterEdit->setText("a");
  QCOMPARE(ListedNames(form), (QStringList{"a.txt", "shared2"}));
  f.Select("");
  // Moving empties the box itself; text left there while the whole folder is listed would tell the
  // user something untrue.
  QCOMPARE(form.FilterEdit->text(), QString());
  QCOMPARE(ListedNames(form), (QStringList{"docs", "lost+found", "music", "file1", "file2", "shared"}));
}

void TNavigationTest::headerAndArrangeIconsSortTheList()
{
  TEditFixture f;
  TMainForm& form = f.Open(1, false);
  // Only the details view has a header to click, so the style is set first.
  form.SetViewStyle(vsDetails);
  QHeaderView* header = form.ListView1->DetailsView()->header();
  // Clicks 5 pixels inside the left edge of the section, at half height. The position is asked for
  // at each click, since it depends on section widths and scrolling. The click goes to the
  // viewport, which is the widget that receives a header's mouse events.
  const auto clickHeader = [&](int column) {
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
  };
  const QStringList folders = {"docs", "lost+found", "music"};
  clickHeader(fcSize);
  // The files hold 3, 23 and 3000 bytes. The folders are not ranked by size but stay in name
  // order.
  QCOMPARE(ListedNames(form), (folders + QStringList{"file1", "shared", "file2"}));
  clickHeader(fcSize); // again: descending, folders still first
  // Descending reverses each group within itself, and the group of folders still precedes the
  // files.
  QCOMPARE(ListedNames(form), (QStringList{"music", "lost+found", "docs", "file2", "shared", "file1"}));
  form.Action("byName1")->trigger();
  // Choosing another column starts ascending, even though the size sort was descending; choosing
  // the same column again, as below, turns the order round.
  QCOMPARE(ListedNames(form), (folders + QStringList{"file1", "file2", "shared"}));
  QCOMPARE(header->sortIndicatorSection(), int(fcName));
  form.Action("byName1")->trigger();
  QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
  form.Action("bySize1")->trigger();
  QCOMPARE(ListedNames(form), (folders + QStringList{"file1", "shared", "file2"}));
  // The icon views show the same order.
  form.SetViewStyle(vsLargeIcons);
  form.Action("LineupIcons1")->trigger();
  QCOMPARE(ListedNames(form), (folders + QStringList{"file1", "shared", "file2"}));
  // Another folder comes in the same sort.
  f.Select("docs");
  // The first two rows, the folders, are skipped. a.txt and c.txt tie at 5 bytes and fall back to
  // name order.
  QCOMPARE(ListedNames(form).mid(2), (QStringList{"b.txt", "a.txt", "c.txt", "shared2"})); // 4, 5, 5, 23 bytes
}

void TNavigationTest::keysReachTheirCommands()
{
  TEditFixture f;
  // Options are stored before the window opens, because it takes them up at its start. The debug
  // level makes reading a folder leave lines in the log, by which F5 is judged below.
  f.StoreOptions([](TOptions& o) { o.DebugLevel = 3; });
  TMainForm& form = f.Open(1);
  Activate(form);
  QAbstractItemView* list = form.ListView1->ActiveView();
  f.SelectFiles({"file1"});
  QTest::keyClick(list, Qt::Key_Delete); // answered Cancel
  QCOMPARE(f.Dialogs.Questions, QStringList{"Are you sure you want to delete 'file1'?"});
  form.TreeView1->setFocus();
  // With the tree focused, the same Delete key asks about the folder instead of a file. This
  // question is cancelled as well, so all six entries of the root are still there for Ctrl+A.
  f.Select("music");
  QTest::keyClick(form.TreeView1, Qt::Key_Delete);
  QCOMPARE(f.Dialogs.Questions.last(), QString("Are you sure you want to delete the directory 'music' and all it's children?"));
  QTest::keyClick(form.TreeView1, Qt::Key_Return, Qt::AltModifier);
  QCOMPARE(f.Dialogs.Shown, QStringList{"PropertiesDlg"});
  // F5 reads the folder from the volume again.
  form.FlushLog();
  // Waiting log lines are flushed into the memo before it is measured; otherwise older lines could
  // arrive later and pass for the work of F5.
  const qsizetype before = form.DebugMemo->toPlainText().size();
  QTest::keyClick(form.TreeView1, Qt::Key_F5);
  form.FlushLog();
  QVERIFY(form.DebugMemo->toPlainText().size() > before);
  QCOMPARE(Shown(form), QString("/music"));
  f.Select("");
  form.ListView1->FocusList();
  QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
  QCOMPARE(form.ListView1->SelectedRecords().size(), size_t(6));
  QCOMPARE(form.StatusPanel0->text(), QString("6 of 6 objects selected"));
  // Ctrl+O: the image chooser.
  QTest::keyClick(list, Qt::Key_O, Qt::ControlModifier);
  QVERIFY(f.Dialogs.Choosers.last().startsWith("Open Image"));
  QVERIFY(f.Dialogs.Errors.isEmpty());
}

void TNavigationTest::statusBarCountsTheSelection()
{
  TEditFixture f;
  TMainForm& form = f.Open(1, false);
  QCOMPARE(form.StatusPanel0->text(), QString("6 objects"));
  // 3026 / 1024 is 2.96, shown rounded as 3.0; the tool tip keeps the exact figure.
  QCOMPARE(form.StatusPanel1->text(), QString("3.0 KiB")); // 3 + 3000 + 23 bytes of files
  QCOMPARE(form.StatusPanel1->toolTip(), QString("3026 bytes"));
  f.SelectFiles({"file2", "file1", "docs"});
  QCOMPARE(form.StatusPanel0->text(), QString("3 of 6 objects selected"));
  // 3003 / 1024 is 2.93. The folder docs counts among the three objects but adds nothing to the
  // size.
  QCOMPARE(form.StatusPanel1->text(), QString("2.9 KiB"));
  f.SelectFiles({"file1"});
  QCOMPARE(form.StatusPanel0->text(), QString("1 of 6 objects selected"));
  QCOMPARE(form.StatusPanel1->text(), QString("3 bytes"));
  f.Select("docs");
  f.Select("docs/other");
  QCOMPARE(form.StatusPanel0->text(), QString("1 object"));
  QVERIFY2(form.StatusFree->text().endsWith(" free"), qPrintable(form.StatusFree->text()));
  const TLinuxPartition& volume = *form.Volumes[0];
  QVERIFY(volume.IsOpen());
}

void TNavigationTest::newFolderStartsItsRenameAndRenameSelectsTheStem()
{
  // A new folder is renamed where the user can see it: in the list if folders are listed there,
  // otherwise in the tree. Each round has its own fixture, since the option has to be stored
  // before the window opens.
  for (const bool foldersListed : {true, false}) {
    TEditFixture f;
    f.StoreOptions([&](TOptions& o) { o.ShowFoldersInList = foldersListed; });
    TMainForm& form = f.Open(1);
    form.Action("NewFolder1")->trigger();
    QAbstractItemView* view = foldersListed ? form.ListView1->ActiveView() : static_cast<QAbstractItemView*>(form.TreeView1);
    QLineEdit* editor = f.Editor(view);
    QVERIFY(editor);
    QApplication::processEvents();
    QCOMPARE(editor->text(), QString("new folder"));
    // The whole name is selected, so typing replaces it.
    QCOMPARE(editor->selectedText(), QString("new folder"));
    f.FinishEdit(view, "letters");
    // The renamed folder has moved to its sorted place, between docs and lost+found.
    QCOMPARE(ChildTexts(f.Node("")), (QStringList{"docs", "letters", "lost+found", "music"}));
    QCOMPARE(foldersListed, ListedNames(form).contains("letters"));

    f.Select("docs");
    f.SelectFiles({"a.txt"});
    form.Action("Rename1")->trigger();
    QApplication::processEvents(); // the stem is selected once the view has set up its editor
    editor = f.Editor(form.ListView1->ActiveView());
    QVERIFY(editor);
    // Only the part before the extension is selected, so typing over it keeps ".txt".
    QCOMPARE(editor->selectedText(), QString("a"));
    f.FinishEdit(form.ListView1->ActiveView(), "z.txt");
    if (foldersListed) { // a folder's name is all name, and renaming it in the list renames its node
      f.SelectFiles({"deep"});
      form.Action("Rename1")->trigger();
      QApplication::processEvents();
      editor = f.Editor(form.ListView1->ActiveView());
      QCOMPARE(editor->selectedText(), QString("deep"));
      f.FinishEdit(form.ListView1->ActiveView(), "down.low");
      QCOMPARE(ChildTexts(f.Node("docs")), (QStringList{"down.low", "other"}));
    }
    QVERIFY(f.Dialogs.Errors.isEmpty());
    QVERIFY(f.CloseClean());
    QVERIFY(f.DiskNames("/docs").contains("z.txt"));
    // The second round skips the folder rename, so down.low must be on the disk in the first round
    // only.
    QCOMPARE(f.DiskNames("/docs").contains("down.low"), foldersListed);
  }
}

void TNavigationTest::paneWithoutFocusDrawsItsSelectionGrey()
{
  TEditFixture f;
  TMainForm& form = f.Open(1);
  Activate(form);
  QAbstractItemView* list = form.ListView1->ActiveView();
  // Asks for the Active colour group by name, so a difference comes from the palette given to the
  // pane and not from the window being inactive.
  const auto highlight = [](QWidget* w) { return w->palette().color(QPalette::Active, QPalette::Highlight); };
  form.TreeView1->setFocus();
  // The focused tree's colour is the yardstick; the list must differ from it now and match it once
  // the focus has moved over.
  const QColor active = highlight(form.TreeView1);
  QVERIFY(highlight(list) != active);
  form.ListView1->FocusList();
  QCOMPARE(highlight(list), active);
  QVERIFY(highlight(form.TreeView1) != active);
  // An edit box on the list keeps it the active pane.
  f.SelectFiles({"file1"});
  form.Action("Rename1")->trigger();
  QVERIFY(f.Editor(list));
  // The editor, a child of the view, holds the focus now and not the list itself, so a plain test
  // for the list's own focus would turn it grey.
  QCOMPARE(highlight(list), active);
}

void TNavigationTest::importDialogSaysImporting()
{
  TEditFixture f;
  TMainForm& form = f.Open(1);
  InstallTransferCommands(form);
  QStringList titles;
  // Must be in place before the import is triggered, as the dialog comes and goes within
  // trigger(). The titles it fills are declared first and so outlive it.
  TOnDialogShown watch([&](TSavingDlg& dlg) { titles << dlg.windowTitle(); });
  const std::string incoming = f.Temp / "incoming.txt";
  WriteHostFile(incoming, "arrived");
  f.Dialogs.Files = {QString::fromStdString(incoming)};
  form.Action("Addfile1")->trigger();
  QCOMPARE(titles, QStringList{"Importing..."});
  QVERIFY(f.CloseClean());
}

void TNavigationTest::windowStateIsRemembered()
{
  TEditFixture f;
  f.MakeImage(1);
  TMainForm& form = f.Launch(false);
  InstallTransferCommands(form);
  form.resize(900, 620);
  form.AdvSplitter1->setSizes({300, 600});
  form.SetViewStyle(vsDetails);
  QHeaderView* header = form.ListView1->DetailsView()->header();
  header->resizeSection(fcType, 161);
  form.ListView1->SortBy(fcModified, Qt::DescendingOrder);
  // The choosers' folders: export and import.
  const std::string out = f.Temp / "exports";
  std::filesystem::create_directories(out);
  f.SelectFiles({"file1", "file2"});
  f.Dialogs.Files = {QString::fromStdString(out)};
  form.Action("Save2")->trigger();
  // A splitter fits the sizes it is given to the room it has, so the result is read back and
  // compared later instead of the 300 and 600 asked for.
  const QList<int> splitter = form.AdvSplitter1->sizes();
  f.Stop();

  // Constructed after Stop(), so it holds what the closed window left behind. The references to
  // the first window are not used from here on.
  const TOptions stored;
  QCOMPARE(stored.ExportFolder, out);
  QCOMPARE(stored.ViewStyle, uint8_t(vsDetails));
  TMainForm& again = f.Start();
  // These commands are installed per window, so the second one needs them again before Save2 can
  // run.
  InstallTransferCommands(again);
  QCOMPARE(again.size(), QSize(900, 620));
  QCOMPARE(again.AdvSplitter1->sizes(), splitter);
  QCOMPARE(again.ListView1->ViewStyle(), int(vsDetails));
  QHeaderView* restored = again.ListView1->DetailsView()->header();
  QCOMPARE(restored->sectionSize(fcType), 161);
  QCOMPARE(restored->sortIndicatorSection(), int(fcModified));
  // The header's arrow and the model's order are separate states; restoring only the first would
  // show an arrow that the rows don't follow.
  QCOMPARE(again.ListView1->Model().SortColumn(), int(fcModified));
  QCOMPARE(again.ListView1->Model().SortOrder(), Qt::DescendingOrder);
  again.OpenImage(QString::fromStdString(f.Image));
  again.TreeView1->setCurrentItem(TopNode(again));
  again.ListView1->FocusList();
  again.ListView1->Selection()->select(again.ListView1->Model().index(Row(again, "file1"), 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // Select without Clear adds file2 to the selection made just before.
  again.ListView1->Selection()->select(again.ListView1->Model().index(Row(again, "file2"), 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Empties the record of the first export, so that it holds just the folder offered by the next
  // chooser.
  f.Dialogs.Folders.clear();
  f.Dialogs.Files = {""};
  again.Action("Save2")->trigger();
  QCOMPARE(f.Dialogs.Folders, QStringList{QString::fromStdString(out)});
}

void TNavigationTest::recentImages()
{
  TUiFixture f;
  const std::string image = f.SampleImage();
  const std::string copy = f.Temp / "copy.img";
  std::filesystem::copy_file(image, copy);
  TMainForm& form = f.Start({QString::fromStdString(image)});
  form.OpenImage(QString::fromStdString(copy));
  form.OpenImage(QString::fromStdString(image)); // open already: first again all the same
  QMenu* recent = form.findChild<QMenu*>("RecentImages1");
  QStringList items;
  for (const QAction* action : recent->actions())
    items << action->text();
  // Latest first and each image once: three openings give two entries. The ampersand makes the
  // digit the entry's access key.
  QCOMPARE(items, (QStringList{"&1 " + QString::fromStdString(image), "&2 " + QString::fromStdString(copy)}));
  f.Stop();

  // Removed between the two runs, so the second window starts with an entry whose file is gone.
  // Both entries are still listed, as the file is missed only when its entry is chosen.
  std::filesystem::remove(copy);
  TMainForm& again = f.Start();
  recent = again.findChild<QMenu*>("RecentImages1");
  QCOMPARE(recent->actions().size(), 2);
  recent->actions()[0]->trigger();
  QCOMPARE(again.TreeView1->topLevelItemCount(), 1);
  recent->actions()[1]->trigger(); // gone since: said so, and forgotten
  QCOMPARE(f.Dialogs.Errors, QStringList{"The image " + QString::fromStdString(copy) + " is no longer there."});
  // actions() is asked for anew each time, because choosing an entry can change the menu.
  QCOMPARE(recent->actions().size(), 1);
  QCOMPARE(again.TreeView1->topLevelItemCount(), 1);
}

// Supplies main() with the application object the widgets need. The class is defined in a source
// file and not in a header, so the moc output for its Q_OBJECT has to be included below it.
QTEST_MAIN(TNavigationTest)
#include "NavigationTest.moc"
