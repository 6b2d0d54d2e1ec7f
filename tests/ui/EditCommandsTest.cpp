// The edit commands over writable mke2fs-made volumes of revision 0 and 1:
// every scenario ends with e2fsck -fn clean and debugfs showing the tree.
#include "EditFixture.h"

#include "volume/LinuxPartition.h"
#include "ui/EditCommands.h"
#include "support/Run.h"
#include "ui/TreeNode.h"

#include <QAction>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

namespace {

// Runs the window's new folder, rename and delete commands on real ext2 images and checks each
// result in the tree and list, in the dialogs recorded and in the image itself. A test opens an
// image, expands and selects by path, then triggers an action; a rename goes on until FinishEdit()
// ends the editor, and a delete takes its answer from f.Dialogs.Answers, queued beforehand. Some
// commands go by keyboard focus, so the tests set it on the tree where that matters. CloseClean()
// comes before the names, modes and links are read from the image. Revisions() makes a test run
// once for each filesystem revision.
void Revisions()
{
  QTest::addColumn<int>("revision");
  QTest::newRow("revision 0") << 0;
  QTest::newRow("revision 1") << 1;
}

const QString TwoFiles = "Are you sure you want to delete these 2 files?";

} // namespace

// Slots that end in _data are no tests: QTest calls them first to fill the table, then runs the
// test of the same name once for each row.
class TEditCommandsTest : public QObject
{
  Q_OBJECT

private slots:
  void freeFolderNames();
  void newFolderOnCollapsedAndExpandedNodes_data() { Revisions(); }
  void newFolderOnCollapsedAndExpandedNodes();
  void newFolderOnAFullVolumeChangesNothing_data() { Revisions(); }
  void newFolderOnAFullVolumeChangesNothing();
  void renameFileAndFolderInPlace_data() { Revisions(); }
  void renameFileAndFolderInPlace();
  void renameCancelledOrRefused_data() { Revisions(); }
  void renameCancelledOrRefused();
  void namesThatAreNotUtf8KeepTheirBytes();
  void deleteFiles_data() { Revisions(); }
  void deleteFiles();
  void deleteStoppedPartWayUnlistsWhatWent();
  void fileWithTwoNamesInOneFolderGoesOnlyWhole();
  void deleteDirectoryTree_data() { Revisions(); }
  void deleteDirectoryTree();
  void topNodeIsNeitherRenamedNorDeleted();
  void readOnlyVolumeIsNeverChanged();
  void volumeFoundReadOnlyOnOpeningIsNotChanged();
  void slowSecondClickEditsOnlyWritableVolumes_data();
  void slowSecondClickEditsOnlyWritableVolumes();
};

void TEditCommandsTest::freeFolderNames()
{
  QCOMPARE(TEditCommands::FreeFolderName({}), std::string("new folder"));
  QCOMPARE(TEditCommands::FreeFolderName({"new folder"}), std::string("new folder (2)"));
  // The lowest free number is taken: 2 and 4 are in use, so the gap at 3 is filled and not 5
  // chosen.
  QCOMPARE(TEditCommands::FreeFolderName({"new folder", "new folder (2)", "new folder (4)"}),
           std::string("new folder (3)"));
  // A number comes in only when the plain name is taken, whatever numbered names exist.
  QCOMPARE(TEditCommands::FreeFolderName({"new folder (2)"}), std::string("new folder"));
}

void TEditCommandsTest::newFolderOnCollapsedAndExpandedNodes()
{
  QFETCH(int, revision);
  TEditFixture f;
  TMainForm& form = f.Open(revision);

  // The top node was never expanded: it stays collapsed.
  form.Action("NewFolder1")->trigger();
  // The second folder must see the first one although the node was never opened; otherwise both
  // would ask for "new folder".
  form.Action("NewFolder1")->trigger();
  QTreeWidgetItem* top = f.Node("");
  QVERIFY(NodeData(top)->Loaded);
  QVERIFY(!top->isExpanded());
  // The tree holds folders only; the files of the root show in the list.
  QCOMPARE(ChildTexts(top), QStringList({"docs", "lost+found", "music", "new folder", "new folder (2)"}));
  QCOMPARE(form.CurrentNode, top);
  QVERIFY(ListedNames(form).contains("file1"));

  // An expanded node shows the new child at once; its open children come back collapsed.
  f.Expand("");
  f.Expand("docs");
  f.Expand("docs/deep");
  f.Select("docs");
  // The popup sets which items are enabled as it is about to open. The signal is sent by hand, so
  // no menu has to be shown.
  form.DirPopupMenu->aboutToShow();
  QVERIFY(form.Action("NewFolder2")->isEnabled());
  form.Action("NewFolder2")->trigger();
  // Looked up by path again after the command, as the rows under a changed folder are built anew.
  QTreeWidgetItem* docs = f.Node("docs");
  QVERIFY(docs->isExpanded());
  QCOMPARE(ChildTexts(docs), QStringList({"deep", "new folder", "other"}));
  QVERIFY(!f.Node("docs/deep")->isExpanded());
  QCOMPARE(form.CurrentNode, docs);

  // An empty folder that gets its first child gets an expand button.
  f.Expand("music");
  QCOMPARE(f.Node("music")->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);
  f.Select("music");
  form.Action("NewFolder1")->trigger();
  QCOMPARE(f.Node("music")->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
  QVERIFY(f.Dialogs.Errors.isEmpty());

  QVERIFY(f.CloseClean());
  QCOMPARE(f.DiskNames("/"), QStringList({"docs", "file1", "file2", "lost+found", "music", "new folder",
                                          "new folder (2)", "shared"}));
  QCOMPARE(f.DiskNames("/docs"), QStringList({"a.txt", "b.txt", "c.txt", "deep", "new folder", "other", "shared2"}));
  QCOMPARE(f.DiskNames("/music"), QStringList({"new folder"}));
  QCOMPARE(f.DiskNames("/new folder"), QStringList());
  // In octal, 040000 marks a directory and 0755 gives rwxr-xr-x.
  QCOMPARE(f.DiskMode("/new folder (2)"), 040755u);
  QCOMPARE(f.DiskMode("/docs/new folder"), 040755u);
  // An empty directory has two links: its entry in the parent and its own ".".
  QCOMPARE(f.DiskLinks("/new folder"), 2);
  QCOMPARE(f.DiskLinks("/docs"), 2 + 3); // ".", its entry, and the ".." of deep, other, new folder
}

void TEditCommandsTest::newFolderOnAFullVolumeChangesNothing()
{
  QFETCH(int, revision);
  TEditFixture f;
  // The number of inodes is fixed when the filesystem is made. With 24 of them all taken there is
  // none for a new directory, though blocks may still be free.
  TMainForm& form = f.Open(revision, true, {"-N", "24"}); // every inode in use
  f.Expand("");
  f.Expand("docs");
  f.Select("docs");
  form.Action("NewFolder2")->trigger();
  QCOMPARE(f.Dialogs.Errors.size(), 1);
  QVERIFY2(f.Dialogs.Errors[0].startsWith("No more free INodes"), qPrintable(f.Dialogs.Errors[0]));
  // The tree must not show a folder that the volume could not make.
  QCOMPARE(ChildTexts(f.Node("docs")), QStringList({"deep", "other"}));
  QVERIFY(f.CloseClean());
  QCOMPARE(f.DiskNames("/docs"), QStringList({"a.txt", "b.txt", "c.txt", "deep", "other", "shared2"}));
}

void TEditCommandsTest::renameFileAndFolderInPlace()
{
  QFETCH(int, revision);
  TEditFixture f;
  TMainForm& form = f.Open(revision);
  f.Expand("");
  f.Expand("docs");

  // A file, from the list's popup: it sorts into its new place and stays selected.
  f.Select("docs");
  f.SelectFiles({"a.txt"});
  form.FilePopupMenu->aboutToShow();
  QVERIFY(form.Action("Rename2")->isEnabled());
  form.Action("Rename2")->trigger();
  // The list has several views over one model; the editor opens in the one that is shown.
  QAbstractItemView* list = form.ListView1->ActiveView();
  QCOMPARE(f.Editor(list)->text(), QString("a.txt"));
  f.FinishEdit(list, "zeta.txt");
  QCOMPARE(ListedFiles(form), QStringList({"b.txt", "c.txt", "shared2", "zeta.txt"}));
  // The selection has to follow the record to its new row, not stay on the row where the old name
  // was.
  QCOMPARE(form.ListView1->SelectedRecords().size(), size_t(1));
  QCOMPARE(form.ListView1->SelectedRecords().front()->Name, std::string("zeta.txt"));

  // Elsewhere and back: the cached record has the new name.
  f.Select("");
  f.Select("docs");
  QCOMPARE(ListedFiles(form), QStringList({"b.txt", "c.txt", "shared2", "zeta.txt"}));

  // A folder, from the main menu with the tree focused: it moves among its siblings.
  f.Expand("docs/other");
  // Rename1 works on whichever of the tree and the list has the focus, so without this it could go
  // to the list.
  form.TreeView1->setFocus();
  f.Select("docs/other");
  form.Action("Rename1")->trigger();
  f.FinishEdit(form.TreeView1, "aardvark");
  QCOMPARE(ChildTexts(f.Node("docs")), QStringList({"aardvark", "deep"}));
  QCOMPARE(NodeData(f.Node("docs/aardvark"))->Name, std::string("aardvark"));
  // A rename keeps the node and its open state, unlike a new folder or a delete, after which the
  // open children come back collapsed.
  QVERIFY(f.Node("docs/aardvark")->isExpanded());
  QCOMPARE(form.TreeView1->currentItem(), f.Node("docs/aardvark"));
  QVERIFY(f.Dialogs.Errors.isEmpty());

  QVERIFY(f.CloseClean());
  QCOMPARE(f.DiskNames("/docs"), QStringList({"aardvark", "b.txt", "c.txt", "deep", "shared2", "zeta.txt"}));
  QCOMPARE(f.DiskBytes("/docs/zeta.txt"), std::string("alpha"));
  QCOMPARE(f.DiskNames("/docs/aardvark"), QStringList({"inner"}));
}

void TEditCommandsTest::renameCancelledOrRefused()
{
  QFETCH(int, revision);
  TEditFixture f;
  TMainForm& form = f.Open(revision);
  f.Expand("");
  const std::string before = f.ImageBytes();

  // Cancelled: no engine call, nothing written.
  f.SelectFiles({"file1"});
  form.Action("Rename1")->trigger();
  // The false ends the editor without taking the text that was typed.
  f.FinishEdit(form.ListView1->ActiveView(), "changed", false);
  QVERIFY(f.ImageBytes() == before);
  QCOMPARE(ListedFiles(form), QStringList({"file1", "file2", "shared"}));

  // Names the volume cannot take: an error box, the old name stays.
  const QStringList refused = {"file2", "docs", "a/b", "", QString(256, 'n')};
  for (const QString& name : refused) {
    f.SelectFiles({"file1"});
    form.Action("Rename1")->trigger();
    f.FinishEdit(form.ListView1->ActiveView(), name);
    QCOMPARE(ListedFiles(form), QStringList({"file1", "file2", "shared"}));
  }
  form.TreeView1->setFocus();
  f.Select("music");
  form.Action("Rename1")->trigger();
  f.FinishEdit(form.TreeView1, "docs");
  QCOMPARE(f.Node("music")->text(0), QString("music"));
  QCOMPARE(NodeData(f.Node("music"))->Name, std::string("music"));
  // One box for each of the five names tried in the list and one for "docs" in the tree, six in
  // all.
  QCOMPARE(f.Dialogs.Errors.size(), refused.size() + 1);
  QCOMPARE(f.Dialogs.Errors.first(), QString("An entry named \"file2\" already exists"));

  // The same name again is no rename at all.
  form.Action("Rename1")->trigger();
  f.FinishEdit(form.TreeView1, "music");
  // Still six: the entry's own name must not be reported as one that already exists.
  QCOMPARE(f.Dialogs.Errors.size(), refused.size() + 1);

  QVERIFY(f.CloseClean());
  QCOMPARE(f.DiskNames("/"), QStringList({"docs", "file1", "file2", "lost+found", "music", "shared"}));
}

// A name's bytes show with escapes where they are not UTF-8; an edit that
// keeps the shown text writes nothing, and typed escapes become bytes.
void TEditCommandsTest::namesThatAreNotUtf8KeepTheirBytes()
{
  TEditFixture f;
  // The image is changed with debugfs before Launch() opens it, so the window reads the odd names
  // from the disk. In the first name the escape ends after ff, as n is no hex digit.
  f.MakeImage(1);
  Debugfs(f.Image, "write " + (f.Temp / "edit-tree/file1") + " \"bad\xffname.txt\"", true);
  Debugfs(f.Image, "mkdir \"dir\xfe\"", true);
  Debugfs(f.Image, "write " + (f.Temp / "edit-tree/file1") + " \"back\\slash\"", true);
  TMainForm& form = f.Launch();
  f.Expand("");
  QVERIFY(ListedNames(form).contains("bad\\xFFname.txt"));
  // A backslash in a name shows doubled. Otherwise a name that holds a real backslash followed by
  // xFF would look the same as one with the byte 0xFF.
  QVERIFY(ListedNames(form).contains("back\\\\slash"));
  const std::string before = f.ImageBytes();

  // F2, then Enter without typing: in the list and in the tree.
  for (const QString name : {"bad\\xFFname.txt", "back\\\\slash"}) {
    f.SelectFiles({name});
    form.Action("Rename1")->trigger();
    QAbstractItemView* list = form.ListView1->ActiveView();
    QCOMPARE(f.Editor(list)->text(), name);
    f.FinishEdit(list, name);
  }
  form.TreeView1->setFocus();
  f.Select("dir\\xFE");
  form.Action("Rename1")->trigger();
  QCOMPARE(f.Editor(form.TreeView1)->text(), QString("dir\\xFE"));
  f.FinishEdit(form.TreeView1, "dir\\xFE");
  // The shown text counts as unchanged, so nothing is written. Storing it as typed would replace
  // the one byte 0xFF with the four characters of its escape.
  QVERIFY(f.ImageBytes() == before);
  QVERIFY(f.Dialogs.Errors.isEmpty());

  // Typed: escapes are undone, a backslash that starts none stays itself.
  f.Select(""); // the list shows the root's files again
  f.SelectFiles({"bad\\xFFname.txt"});
  form.Action("Rename1")->trigger();
  f.FinishEdit(form.ListView1->ActiveView(), "new\\xfename \\q.txt");
  // The typed \xfe became one byte and shows with capital digits; \q is no escape, so its
  // backslash was kept and shows doubled.
  QVERIFY(ListedNames(form).contains("new\\xFEname \\\\q.txt"));
  form.TreeView1->setFocus();
  f.Select("dir\\xFE");
  form.Action("Rename1")->trigger();
  f.FinishEdit(form.TreeView1, "caf\u00e9\\x01");
  // Two ways to bytes in one name: the typed é is stored as UTF-8, C3 A9, and the escape \x01 as
  // the single byte 1.
  QCOMPARE(NodeData(f.Node("caf\u00e9\\x01"))->Name, std::string("caf\xc3\xa9\x01"));
  QVERIFY(f.Dialogs.Errors.isEmpty());

  QVERIFY(f.CloseClean());
  QCOMPARE(f.DiskBytes("/new\xfename \\q.txt"), std::string("one"));
  QCOMPARE(f.DiskBytes("/back\\slash"), std::string("one"));
  QVERIFY(Debugfs(f.Image, "stat \"/caf\xc3\xa9\x01\"").find("Type: directory") != std::string::npos);
  // The old name must be gone from the root, or the rename would have added a second entry.
  QVERIFY(Debugfs(f.Image, "ls -p /").find("bad\xff") == std::string::npos);
}

void TEditCommandsTest::deleteFiles()
{
  QFETCH(int, revision);
  TEditFixture f;
  TMainForm& form = f.Open(revision);
  f.Expand("");
  f.Expand("docs");
  f.Select("docs");

  // Cancel deletes nothing and still refills the list (the selection goes with it).
  f.SelectFiles({"a.txt", "c.txt"});
  // The answers are used up by the questions, so one is queued before each delete that is expected
  // to ask.
  f.Dialogs.Answers = {false};
  form.Action("Delete2")->trigger();
  QCOMPARE(f.Dialogs.Questions, QStringList({TwoFiles}));
  QCOMPARE(ListedFiles(form), QStringList({"a.txt", "b.txt", "c.txt", "shared2"}));
  QVERIFY(form.ListView1->SelectedRecords().empty());

  // Nothing selected: no question.
  f.SelectFiles({});
  form.Action("Delete2")->trigger();
  QCOMPARE(f.Dialogs.Questions.size(), 1);

  // Only with the list focused.
  f.SelectFiles({"a.txt"});
  form.TreeView1->setFocus();
  form.Action("Delete2")->trigger();
  QCOMPARE(f.Dialogs.Questions.size(), 1);

  f.SelectFiles({"a.txt", "c.txt"});
  f.Dialogs.Answers = {true};
  form.Action("Delete2")->trigger();
  QCOMPARE(f.Dialogs.Questions.last(), TwoFiles);
  QCOMPARE(ListedFiles(form), QStringList({"b.txt", "shared2"}));
  // The records cached on the node shrink with the list, from four to two; otherwise the deleted
  // files would come back when the folder is selected again.
  QCOMPARE(NodeData(f.Node("docs"))->Files.size(), size_t(2));

  // A file with a second name elsewhere: this name goes, the data stays.
  f.Select("");
  f.SelectFiles({"shared"});
  f.Dialogs.Answers = {true};
  form.Action("Delete2")->trigger();
  // One file is asked about by name, several by their number.
  QCOMPARE(f.Dialogs.Questions.last(), QString("Are you sure you want to delete 'shared'?"));
  QCOMPARE(ListedFiles(form), QStringList({"file1", "file2"}));
  QVERIFY(f.Dialogs.Errors.isEmpty());

  QVERIFY(f.CloseClean());
  QCOMPARE(f.DiskNames("/docs"), QStringList({"b.txt", "deep", "other", "shared2"}));
  QCOMPARE(f.DiskNames("/"), QStringList({"docs", "file1", "file2", "lost+found", "music"}));
  // The file had two links, /shared and /docs/shared2. Deleting the first takes the count to 1,
  // and the data must stay while it is above 0.
  QCOMPARE(f.DiskLinks("/docs/shared2"), 1);
  QCOMPARE(f.DiskBytes("/docs/shared2"), std::string("kept by its second name"));
}

void TEditCommandsTest::deleteStoppedPartWayUnlistsWhatWent()
{
  TEditFixture f;
  TMainForm& form = f.Open(1);
  f.Expand("");
  f.SelectFiles({"file1", "file2", "shared"});
  // The second record names an inode the volume does not have: the engine
  // refuses it after the first file is gone.
  std::vector<TNodeData*> selected = form.ListView1->SelectedRecords();
  const TINodeNo file2 = selected[1]->InodeNumber;
  selected[1]->InodeNumber = TINodeNo(999999);
  f.Dialogs.Answers = {true};
  form.Action("Delete2")->trigger();
  QCOMPARE(f.Dialogs.Errors.size(), 1);
  // file1 went before the failure and must leave the list; file2 failed, and shared after it was
  // not tried, so both stay.
  QCOMPARE(ListedFiles(form), QStringList({"file2", "shared"}));
  // This record is still listed, so its pointer holds, and it gets its real inode back before the
  // volume closes. The record of file1 is not touched after the delete.
  selected[1]->InodeNumber = file2;

  QVERIFY(f.CloseClean());
  QCOMPARE(f.DiskNames("/"), QStringList({"docs", "file2", "lost+found", "music", "shared"}));
}

void TEditCommandsTest::fileWithTwoNamesInOneFolderGoesOnlyWhole()
{
  // The engine finds entries by inode: one name alone would take the other
  // with it, or be renamed in its place.
  TEditFixture f;
  f.MakeImage(1);
  Debugfs(f.Image, "ln /file1 /file1b", true);
  // The ln of debugfs adds a name without raising the link count. It is set to 2 here to match the
  // two names, or e2fsck would find the image wrong from the start.
  Debugfs(f.Image, "sif /file1 links_count 2", true);
  TMainForm& form = f.Launch();
  f.Expand("");
  const QStringList names = {"file1", "file1b", "file2", "shared"};
  QCOMPARE(ListedFiles(form), names);

  f.SelectFiles({"file1b"});
  form.Action("Rename1")->trigger();
  f.FinishEdit(form.ListView1->ActiveView(), "renamed");
  f.SelectFiles({"file1"});
  form.Action("Delete2")->trigger();
  // Both commands refuse before they change anything, and the message tells which other name
  // stands in the way.
  QCOMPARE(f.Dialogs.Errors, QStringList({"Cannot rename 'file1b' alone: 'file1' in the same folder names the same file",
                                          "Cannot delete 'file1' alone: 'file1b' in the same folder names the same file"}));
  QVERIFY(f.Dialogs.Questions.isEmpty());
  QCOMPARE(ListedFiles(form), names);

  // Both names at once: the file goes.
  f.SelectFiles({"file1", "file1b"});
  f.Dialogs.Answers = {true};
  form.Action("Delete2")->trigger();
  // Still the two errors from before: with both names selected there is no other name left to
  // protect.
  QCOMPARE(f.Dialogs.Errors.size(), 2);
  QCOMPARE(ListedFiles(form), QStringList({"file2", "shared"}));

  QVERIFY(f.CloseClean());
  QCOMPARE(f.DiskNames("/"), QStringList({"docs", "file2", "lost+found", "music", "shared"}));
}

void TEditCommandsTest::deleteDirectoryTree()
{
  QFETCH(int, revision);
  TEditFixture f;
  TMainForm& form = f.Open(revision);
  f.Expand("");
  f.Expand("docs");
  f.Expand("docs/other");
  // The folder next to the doomed one is open as well, to see what happens to it when the rows
  // under docs are built anew.
  f.Expand("docs/deep");
  f.Select("docs/deep");

  f.Dialogs.Answers = {false};
  form.Action("Delete3")->trigger();
  QCOMPARE(f.Dialogs.Questions, QStringList({"Are you sure you want to delete the directory 'deep' and all it's children?"}));
  QVERIFY(f.Node("docs/deep"));

  f.Dialogs.Answers = {true};
  form.Action("Delete3")->trigger();
  QTreeWidgetItem* docs = f.Node("docs");
  QCOMPARE(ChildTexts(docs), QStringList({"other"}));
  QVERIFY(docs->isExpanded());
  QVERIFY(!f.Node("docs/other")->isExpanded());
  // The deleted folder was the current one, so its parent must take its place both in the form and
  // in the tree, and the list shows the parent's files.
  QCOMPARE(form.CurrentNode, docs);
  QCOMPARE(form.TreeView1->currentItem(), docs);
  QCOMPARE(ListedFiles(form), QStringList({"a.txt", "b.txt", "c.txt", "shared2"}));
  QVERIFY(f.Dialogs.Errors.isEmpty());

  QVERIFY(f.CloseClean());
  QCOMPARE(f.DiskNames("/docs"), QStringList({"a.txt", "b.txt", "c.txt", "other", "shared2"}));
  // Its entry, its own "." and the ".." of other. It was 4 while deep was there: the delete has to
  // take back the link that deep's ".." held.
  QCOMPARE(f.DiskLinks("/docs"), 3);
}

void TEditCommandsTest::topNodeIsNeitherRenamedNorDeleted()
{
  TEditFixture f;
  TMainForm& form = f.Open(1);
  f.Expand("");
  form.TreeView1->setFocus();
  f.Select("");
  form.Action("Rename3")->trigger();
  QVERIFY(!f.Editor(form.TreeView1));
  // This asks the view for an editor without the command and its check, so the item itself has to
  // refuse.
  form.TreeView1->edit(form.TreeView1->currentIndex()); // as the mouse would
  QVERIFY(!f.Editor(form.TreeView1));
  form.Action("Delete3")->trigger();
  QVERIFY(f.Dialogs.Questions.isEmpty());
  // One box for Rename3 and one for Delete3; the refused edit() is silent.
  QCOMPARE(f.Dialogs.Informations.size(), 2);
  QCOMPARE(ChildTexts(f.Node("")), QStringList({"docs", "lost+found", "music"}));

  QVERIFY(f.CloseClean());
  QCOMPARE(f.DiskNames("/"), QStringList({"docs", "file1", "file2", "lost+found", "music", "shared"}));
}

void TEditCommandsTest::readOnlyVolumeIsNeverChanged()
{
  TEditFixture f;
  TMainForm& form = f.Open(1, false);
  QVERIFY(!form.Volumes[0]->IsWritable());
  // Taken before any command, to compare with the image after closing.
  const std::string before = f.ImageBytes();

  // Refused before the engine is reached.
  form.Action("NewFolder1")->trigger();
  QCOMPARE(f.Dialogs.Informations.size(), 1);
  QVERIFY(f.Dialogs.Informations[0].contains("is read-only"));

  f.Expand("");
  f.Expand("docs");
  f.Select("docs");
  form.DirPopupMenu->aboutToShow();
  form.FilePopupMenu->aboutToShow();
  for (const char* item : {"Rename3", "NewFolder2", "Delete3", "ImportDirectory1", "Rename2", "Delete2", "Addfile1"})
    QVERIFY2(!form.Action(item)->isEnabled(), item);

  // The main menu's items are never disabled: each refuses with a box. The
  // popup's disabled items are run directly, as a stray key might.
  TEditCommands* commands = form.findChild<TEditCommands*>();
  form.Action("NewFolder1")->trigger();
  form.TreeView1->setFocus();
  form.Action("Rename1")->trigger();
  QVERIFY(!f.Editor(form.TreeView1));
  form.TreeView1->edit(form.TreeView1->currentIndex()); // as the mouse would
  QVERIFY(!f.Editor(form.TreeView1));
  commands->Delete3Click();
  // NewFolder1 twice, Rename1 and Delete3Click make four; the direct edit() shows no box.
  QCOMPARE(f.Dialogs.Informations.size(), 4);

  f.SelectFiles({"a.txt"});
  form.Action("Rename1")->trigger();
  QAbstractItemView* list = form.ListView1->ActiveView();
  QVERIFY(!f.Editor(list));
  // The same way around the command in the list, on the name column, where the editor would open.
  list->edit(form.ListView1->Model().index(int(ListedNames(form).indexOf("a.txt")), fcName));
  QVERIFY(!f.Editor(list));
  commands->Delete2Click();
  QCOMPARE(ListedFiles(form), QStringList({"a.txt", "b.txt", "c.txt", "shared2"}));

  QVERIFY(f.Dialogs.Questions.isEmpty());
  QVERIFY(f.Dialogs.Errors.isEmpty());
  // Two more than above, from Rename1 and Delete2Click with the list's file selected. Neither got
  // as far as a question.
  QCOMPARE(f.Dialogs.Informations.size(), 6);
  QCOMPARE(ChildTexts(f.Node("docs")), QStringList({"deep", "other"}));
  QVERIFY(f.CloseClean());
  QVERIFY(f.ImageBytes() == before);
}

void TEditCommandsTest::volumeFoundReadOnlyOnOpeningIsNotChanged()
{
  // Asked for writing, but with a feature writing would not keep right: the
  // volume opens read-only when its node is first selected.
  TEditFixture f;
  // The comma makes the image first and then reads it, so before holds the bytes as mke2fs left
  // them.
  const std::string before = (f.MakeImage(1, {"-O", "huge_file"}), f.ImageBytes());
  TMainForm& form = f.Launch(true);
  QVERIFY(form.Volumes[0]->IsOpen());
  // Launch(true) asked for writing, so it is the volume's own answer after opening that counts,
  // not what was asked for.
  QVERIFY(!form.Volumes[0]->IsWritable());
  form.Action("NewFolder1")->trigger();
  QCOMPARE(f.Dialogs.Informations.size(), 1);
  QVERIFY(f.Dialogs.Errors.isEmpty());
  QVERIFY(f.CloseClean());
  // Opening must not write either, not even a mount time or a state flag in the superblock.
  QVERIFY(f.ImageBytes() == before);
}

void TEditCommandsTest::slowSecondClickEditsOnlyWritableVolumes_data()
{
  QTest::addColumn<bool>("writable");
  QTest::newRow("writable") << true;
  QTest::newRow("read-only") << false;
}

void TEditCommandsTest::slowSecondClickEditsOnlyWritableVolumes()
{
  QFETCH(bool, writable);
  TEditFixture f;
  TMainForm& form = f.Open(1, writable);
  f.Expand("");
  QTreeWidget* tree = form.TreeView1;
  // The first click selects the row and the later one on the same row asks for an edit, as in a
  // file manager.
  SlowSecondClick(tree, tree->indexFromItem(f.Node("music")));
  QCOMPARE(tree->currentItem(), f.Node("music"));
  // The view's own timer opens the editor: waited for, however busy the machine.
  if (writable)
    QTRY_VERIFY_WITH_TIMEOUT(f.Editor(tree) != nullptr, 30000);
  // Holds for both rows of the table: an editor on the writable volume, none on the read-only one.
  QCOMPARE(f.Editor(tree) != nullptr, writable);
  if (writable)
    f.FinishEdit(tree, "tunes");
  f.Select(""); // the clicks selected the folder: back to the root's files

  form.SetViewStyle(vsDetails);
  QAbstractItemView* list = form.ListView1->ActiveView();
  // The row is looked up by name, since the list holds folders as well as files and its order
  // depends on sorting.
  SlowSecondClick(list, form.ListView1->Model().index(int(ListedNames(form).indexOf("file1")), fcName));
  if (writable)
    QTRY_VERIFY_WITH_TIMEOUT(f.Editor(list) != nullptr, 30000);
  QCOMPARE(f.Editor(list) != nullptr, writable);
  if (writable)
    f.FinishEdit(list, "first");
  QVERIFY(f.Dialogs.Errors.isEmpty());
  QVERIFY(f.Dialogs.Informations.isEmpty());

  QVERIFY(f.CloseClean());
  const QStringList unchanged = {"docs", "file1", "file2", "lost+found", "music", "shared"};
  // On the writable volume music became tunes and file1 became first, each sorted into its new
  // place; the read-only one keeps all six names.
  QCOMPARE(f.DiskNames("/"),
           writable ? QStringList({"docs", "file2", "first", "lost+found", "shared", "tunes"}) : unchanged);
}

QTEST_MAIN(TEditCommandsTest)
#include "EditCommandsTest.moc"
