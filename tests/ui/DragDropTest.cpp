// Drag and drop: entries dragged out of the list or the tree are exported
// when the target asks for their URLs; host files and folders dropped on a
// folder of a writable volume are imported after the question.
#include "EditFixture.h"

#include "support/Run.h"

#include "ui/DragDrop.h"
#include "ui/EditCommands.h"
#include "volume/LinuxPartition.h"
#include "ui/TransferCommands.h"
#include "ui/TreeNode.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <memory>

// Drags entries out of an ext2 volume and drops host files on it, then compares the copies on the
// host or the contents of the image. A drag is taken from TDragDrop as a mime object; its urls()
// does the export, into a private folder that is gone after Stop(). A drop goes through Qt events
// to the list's viewport or straight to Drop(), with the answer to its question queued in
// f.Dialogs.Answers beforehand. Started() comes first in each test, and CloseClean() comes before
// the volume's files are read back.
class TDragDropTest : public QObject
{
  Q_OBJECT
private slots:
  void dragOutOfTheList();
  void dragAFolderOutOfTheTree();
  void dropOnAFolder_data();
  void dropOnAFolder();
  void dropAnswersNo();
  void dropOnAReadOnlyVolume();
  void ownEntriesAreNotTakenBack();
};

namespace {

// The fixture's volume in a window with drag and drop, its root expanded.
TDragDrop& Started(TEditFixture& f, bool writable = true)
{
  TMainForm& form = f.Open(1, writable);
  // Installed before the lookup below, which finds the TDragDrop by its object name among the
  // form's children.
  InstallTransferCommands(form);
  f.Expand("");
  return *form.findChild<TDragDrop*>("DragDrop");
}

QString HostText(const QString& path)
{
  std::ifstream in(path.toStdString(), std::ios::binary);
  return QString::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
}

// Sorted, so that the tests do not depend on the order in which the entries were exported.
QStringList Names(const QList<QUrl>& urls)
{
  QStringList names;
  for (const QUrl& url : urls)
    names << QFileInfo(url.toLocalFile()).fileName();
  names.sort();
  return names;
}

// A host file and a folder with a file in it, to drop.
QList<QUrl> HostEntries(const TTempDir& temp)
{
  // The file comes first in the result: dropAnswersNo() takes front() to drop just that one. Each
  // stream is a temporary, closed at the end of its statement, so the bytes are on the host before
  // the drop.
  const std::string dir = temp / "host";
  std::filesystem::create_directories(dir + "/incoming");
  std::ofstream(dir + "/new.txt") << "dropped";
  std::ofstream(dir + "/incoming/inner.txt") << "inside";
  return {QUrl::fromLocalFile(QString::fromStdString(dir + "/new.txt")),
          QUrl::fromLocalFile(QString::fromStdString(dir + "/incoming"))};
}

} // namespace

void TDragDropTest::dragOutOfTheList()
{
  TEditFixture f;
  TDragDrop& dnd = Started(f);
  f.Select("docs");
  f.SelectFiles({"a.txt", "deep"});
  std::unique_ptr<TDraggedEntries> dragged(dnd.ListDrag());
  QVERIFY(dragged);
  // The drag names its format before any file exists; the copies are made by urls() below.
  QCOMPARE(dragged->formats(), QStringList{"text/uri-list"});
  QVERIFY(QDir(dnd.Folder()).isEmpty()); // nothing exported before a target asks

  const QList<QUrl> urls = dragged->urls();
  QCOMPARE(Names(urls), (QStringList{"a.txt", "deep"}));
  for (const QUrl& url : urls)
    QVERIFY(url.toLocalFile().startsWith(dnd.Folder() + "/"));
  const QString folder = QFileInfo(urls.front().toLocalFile()).path();
  QCOMPARE(HostText(folder + "/a.txt"), QString::fromStdString(f.DiskBytes("docs/a.txt")));
  QVERIFY(QFileInfo(folder + "/deep/deeper").isDir());
  QVERIFY(QFileInfo(folder + "/deep/x").isFile());
  // Asked again as the drag moves on: the same copies.
  QCOMPARE(dragged->urls(), urls);
  // Still one entry after two calls of urls(): a second export would have added another beside it.
  QCOMPARE(QDir(dnd.Folder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 1);
  QVERIFY(f.Dialogs.Informations.isEmpty());
  QVERIFY(f.Dialogs.Errors.isEmpty());

  // Copied before Stop(), because dnd belongs to the window that Stop() takes down.
  const QString privateFolder = dnd.Folder();
  f.Stop();
  QVERIFY(!QFileInfo::exists(privateFolder));
}

void TDragDropTest::dragAFolderOutOfTheTree()
{
  TEditFixture f;
  TDragDrop& dnd = Started(f);
  f.Expand("docs");
  QVERIFY(!dnd.TreeDrag(f.Node(""))); // a volume has no folder name to give
  std::unique_ptr<TDraggedEntries> dragged(dnd.TreeDrag(f.Node("docs/deep")));
  const QList<QUrl> urls = dragged->urls();
  QCOMPARE(Names(urls), QStringList{"deep"});
  QVERIFY(QFileInfo(urls.front().toLocalFile() + "/x").isFile());
}

void TDragDropTest::dropOnAFolder_data()
{
  QTest::addColumn<bool>("onRow"); // on the list's "other" row, else on the list's empty space
  QTest::newRow("on the list") << false;
  QTest::newRow("on a folder row") << true;
}

void TDragDropTest::dropOnAFolder()
{
  QFETCH(bool, onRow);
  TEditFixture f;
  Started(f);
  TMainForm& form = *f.Form;
  f.Select("docs/deep");
  f.Select("docs");
  form.ListView1->SetViewStyle(vsDetails);
  QTreeView* view = form.ListView1->DetailsView();
  // Tall enough to leave empty space under the few rows: the drop point 5 pixels above the lower
  // edge then lies on no row, which means the folder shown, docs.
  view->resize(600, 400);
  const int row = int(ListedNames(form).indexOf("other"));
  QVERIFY(row >= 0);
  const QPoint at = onRow ? view->visualRect(form.ListView1->Model().index(row, 0)).center()
                          : QPoint(10, view->viewport()->height() - 5);
  QMimeData data;
  data.setUrls(HostEntries(f.Temp));
  // A real drag enters the view before it drops, and the view must accept it as a copy for the
  // drop to follow.
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view->viewport(), &enter);
  QVERIFY(enter.isAccepted());
  QCOMPARE(enter.dropAction(), Qt::CopyAction);
  // Queued before the drop is sent, since sendEvent() returns only after the question was asked
  // and answered.
  f.Dialogs.Answers = {true};
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view->viewport(), &drop);
  const QString target = onRow ? "other" : "docs";
  // The count is of the entries dropped, new.txt and incoming; the file inside incoming does not
  // make it 3.
  QCOMPARE(f.Dialogs.Questions,
           QStringList{"Are you sure you want to import these 2 items into the directory '" + target + "' ?"});
  QVERIFY2(f.Dialogs.Errors.isEmpty(), qPrintable(f.Dialogs.Errors.join('\n')));
  if (!onRow)
    QVERIFY(ListedNames(form).contains("new.txt")); // the list shows the folder read again
  QVERIFY(f.CloseClean());
  // The row "other" lies in docs, so a drop on it must end in docs/other and not in the folder the
  // list shows.
  const std::string path = onRow ? "docs/other" : "docs";
  QVERIFY(f.DiskNames(path).contains("new.txt"));
  QCOMPARE(f.DiskBytes(path + "/new.txt"), std::string("dropped"));
  QCOMPARE(f.DiskBytes(path + "/incoming/inner.txt"), std::string("inside"));
}

void TDragDropTest::dropAnswersNo()
{
  TEditFixture f;
  TDragDrop& dnd = Started(f);
  QMimeData data;
  data.setUrls({HostEntries(f.Temp).front()});
  f.Dialogs.Answers = {false};
  // Dropped on a tree node without events. A single entry is asked about by its host path instead
  // of a count.
  dnd.Drop(data, f.Node("music"));
  QCOMPARE(f.Dialogs.Questions, QStringList{"Are you sure you want to import '" + data.urls().front().toLocalFile() +
                                            "' into the directory 'music' ?"});
  QVERIFY(f.CloseClean());
  QVERIFY(!f.DiskNames("music").contains("new.txt"));
}

void TDragDropTest::dropOnAReadOnlyVolume()
{
  TEditFixture f;
  TDragDrop& dnd = Started(f, false);
  QMimeData data;
  data.setUrls(HostEntries(f.Temp));
  const std::string before = f.ImageBytes();
  dnd.Drop(data, f.Node("music"));
  QVERIFY(f.Dialogs.Questions.isEmpty());
  // The refusal comes in place of the question, so no answer is queued, and the image must stay
  // the same byte for byte.
  QCOMPARE(f.Dialogs.Informations, QStringList{ReadOnlyVolumeText(*NodeData(f.Node(""))->Volume)});
  QVERIFY(f.ImageBytes() == before);
}

void TDragDropTest::ownEntriesAreNotTakenBack()
{
  TEditFixture f;
  TDragDrop& dnd = Started(f);
  std::unique_ptr<TDraggedEntries> dragged(dnd.TreeDrag(f.Node("docs")));
  // The window's own drag is told apart without calling its urls(), which would export the folder
  // just to find out.
  QVERIFY(!TDragDrop::CarriesHostPaths(*dragged));
  QMimeData remote;
  remote.setUrls({QUrl("https://example.org/a.txt")});
  // A URL that is not a local file gives no host path to import from.
  QVERIFY(!TDragDrop::CarriesHostPaths(remote));
  QVERIFY(QDir(dnd.Folder()).isEmpty()); // asking did not export
}

QTEST_MAIN(TDragDropTest)
#include "DragDropTest.moc"
