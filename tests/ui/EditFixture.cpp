/*
 * Builds a small ext2 image from a host folder, opens it in the main window and reads it back with
 * debugfs and e2fsck. Image ties the steps together: MakeImage fills it in, Launch opens it and
 * the Disk functions read it, so Open, or MakeImage with Launch, comes first. Tree and list
 * helpers act on the running window. CloseClean stops that window before the image is checked.
 */
#include "EditFixture.h"

#include "support/Run.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

namespace {

// debugfs takes a quoted path whole, blanks and all.
std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// "ls -p" lines: /inode/mode/uid/gid/name/size/
std::map<QString, QStringList> Listing(const std::string& image, const std::string& path)
{
  // The leading slash makes field 0 empty, so the mode is field 2 and the name field 5. Lines of
  // another shape are skipped.
  std::map<QString, QStringList> entries;
  const QString out = QString::fromStdString(Debugfs(image, "ls -p " + Quoted(path)));
  for (const QString& line : out.split('\n')) {
    const QStringList fields = line.split('/');
    if (line.startsWith('/') && fields.size() >= 7 && fields[5] != "." && fields[5] != "..")
      entries[fields[5]] = fields;
  }
  return entries;
}

// "/file1" gives "/" and "file1", "docs/a.txt" gives "docs" and "a.txt". Without a slash npos + 1
// wraps to 0, so the whole text is the name.
std::pair<std::string, std::string> SplitPath(const std::string& path)
{
  const size_t slash = path.rfind('/');
  return {slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

} // namespace

std::string TEditFixture::MakeImage(int revision, const std::vector<std::string>& options)
{
  const std::string tree = Temp / "edit-tree";
  for (const char* dir : {"docs/deep/deeper", "docs/other/inner", "music"})
    std::filesystem::create_directories(tree + "/" + dir);
  WriteHostFile(tree + "/docs/a.txt", "alpha");
  WriteHostFile(tree + "/docs/b.txt", "beta");
  WriteHostFile(tree + "/docs/c.txt", "gamma");
  WriteHostFile(tree + "/docs/deep/x", "x");
  WriteHostFile(tree + "/file1", "one");
  // 3000 bytes need three blocks of 1024.
  WriteHostFile(tree + "/file2", std::string(3000, '2'));
  WriteHostFile(tree + "/shared", "kept by its second name");
  std::filesystem::create_hard_link(tree + "/shared", tree + "/docs/shared2");
  Image = Temp / ("edit-rev" + std::to_string(revision) + ".img");
  // The caller's options follow the ones chosen here, so they can add to them.
  std::vector<std::string> all = revision >= 1 ? std::vector<std::string>{"-t", "ext2"} : std::vector<std::string>{"-r", "0"};
  all.insert(all.end(), options.begin(), options.end());
  MakeExt2(Image, "4096", all, tree);
  return Image;
}

TMainForm& TEditFixture::Open(int revision, bool writable, const std::vector<std::string>& options)
{
  MakeImage(revision, options);
  return Launch(writable);
}

TMainForm& TEditFixture::Launch(bool writable)
{
  StoreOptions([&](TOptions& o) { o.WriteSupport = writable; });
  Dialogs.Answers = {writable};
  TMainForm& form = Start({QString::fromStdString(Image)});
  // The write support question belongs to the opening; cleared, the list holds just what the
  // test's own commands ask.
  Dialogs.Questions.clear();
  form.TreeView1->setCurrentItem(TopNode(form));
  return form;
}

QTreeWidgetItem* TEditFixture::Node(const QString& path)
{
  // Empty parts are skipped, so a path without names stays at the top node.
  QTreeWidgetItem* node = TopNode(*Form);
  for (const QString& part : path.split('/', Qt::SkipEmptyParts))
    node = ChildNamed(node, part);
  return node;
}

void TEditFixture::Expand(const QString& path) { Node(path)->setExpanded(true); }

void TEditFixture::Select(const QString& path) { Form->TreeView1->setCurrentItem(Node(path)); }

void TEditFixture::SelectFiles(const QStringList& names)
{
  Form->ListView1->FocusList();
  QItemSelectionModel* selection = Form->ListView1->Selection();
  selection->clearSelection();
  const QStringList listed = ListedNames(*Form);
  for (const QString& name : names) {
    const int row = int(listed.indexOf(name));
    // A missing name ends this helper and marks the test failed, but the calling test function
    // runs on.
    QVERIFY2(row >= 0, qPrintable(name));
    selection->select(Form->ListView1->Model().index(row, fcName), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
}

QLineEdit* TEditFixture::Editor(QAbstractItemView* view)
{
  // A closed editor is hidden at once and deleted later.
  for (QLineEdit* editor : view->findChildren<QLineEdit*>())
    if (editor->isVisible())
      return editor;
  return nullptr;
}

void TEditFixture::FinishEdit(QAbstractItemView* view, const QString& text, bool confirm)
{
  QLineEdit* editor = Editor(view);
  QVERIFY(editor);
  // The text goes in before either key, so Escape has a change to throw away.
  editor->setText(text);
  QTest::keyClick(editor, confirm ? Qt::Key_Return : Qt::Key_Escape);
  QApplication::processEvents(); // a confirmed text is committed from the event loop
  QVERIFY(!Editor(view));
}

bool TEditFixture::CloseClean()
{
  // The window has to be gone first, so that e2fsck reads an image nobody is still writing.
  Stop();
  std::string report;
  const bool clean = E2fsckClean(Image, &report);
  if (!clean)
    qWarning("e2fsck -fn: %s", report.c_str());
  return clean;
}

QStringList TEditFixture::DiskNames(const std::string& path)
{
  QStringList names;
  for (const auto& entry : Listing(Image, path))
    names << entry.first;
  return names;
}

unsigned TEditFixture::DiskMode(const std::string& path)
{
  const auto [directory, name] = SplitPath(path);
  const auto entries = Listing(Image, directory);
  const auto it = entries.find(QString::fromStdString(name));
  // The mode is octal text: "100644" becomes 0100644, file type bits included. An entry that is
  // not there gives 0.
  return it == entries.end() ? 0 : it->second[2].toUInt(nullptr, 8);
}

int TEditFixture::DiskLinks(const std::string& path)
{
  const QString out = QString::fromStdString(Debugfs(Image, "stat " + Quoted(path)));
  const QRegularExpressionMatch match = QRegularExpression("Links: (\\d+)").match(out);
  // No "Links:" in the output, as for a path debugfs does not find, gives -1.
  return match.hasMatch() ? match.captured(1).toInt() : -1;
}

std::string TEditFixture::DiskBytes(const std::string& path) { return Debugfs(Image, "cat " + Quoted(path)); }

std::string TEditFixture::ImageBytes() const { return ReadHostFile(Image); }

void SlowSecondClick(QAbstractItemView* view, const QModelIndex& index)
{
  const QPoint at = view->visualRect(index).center();
  // An interval of 400 ms makes each pause 500, too long for the clicks to pair up.
  const int pause = QApplication::doubleClickInterval() + 100;
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
  QTest::qWait(pause);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
  // Editing starts once no double click can follow; a writable view's editor
  // may still be on its way after this (wait for it), a read-only one has had
  // its chance to open one.
  QTest::qWait(pause);
}
