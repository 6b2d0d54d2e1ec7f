// The export and import commands in the window, with scripted dialogs.
#include "../transfer/TransferFixture.h"
#include "DialogWatch.h"
#include "UiFixture.h"
#include "volume/LinuxPartition.h"
#include "support/Recorders.h"
#include "support/Run.h"
#include "ui/BetterProgressBar.h"
#include "ui/OpenDirDlg.h"
#include "ui/SavingDlg.h"
#include "ui/TransferCommands.h"
#include "ui/TreeNode.h"

#include <QAction>
#include <QDir>
#include <QApplication>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>
#include <sys/stat.h>
#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A host tree for export: a folder with files hidden from the list, a
// subfolder, a link and a fifo.
std::string MakeExportImage(TUiFixture& f)
{
  // The tests count on these entries. docs holds three regular files, a link, a fifo and one
  // subfolder; the root has three regular files, a link and a fifo. Each Pattern has its own size
  // and second argument, so contents that were mixed up show in a comparison.
  const std::string tree = f.Temp / "etree";
  WriteHostFile(tree + "/docs/a.txt", "alpha\n");
  WriteHostFile(tree + "/docs/.hidden", "dot");
  WriteHostFile(tree + "/docs/~backup", "tilde");
  WriteHostFile(tree + "/docs/inner/deep.txt", Pattern(5000, 1));
  fs::create_symlink("a.txt", tree + "/docs/link");
  Run({"mkfifo", tree + "/docs/pipe"});
  WriteHostFile(tree + "/one", Pattern(3000, 2));
  WriteHostFile(tree + "/two", Pattern(40000, 3));
  WriteHostFile(tree + "/three", Pattern(50000, 4));
  fs::create_symlink("one", tree + "/toone");
  Run({"mkfifo", tree + "/fifo"});
  const std::string image = f.Temp / "export.img";
  MakeExt2(image, "4096", {"-t", "ext2"}, tree);
  return image;
}

TMainForm& StartWith(TUiFixture& f, const std::string& image, bool writable = false)
{
  // The option and the Yes have to be in place before Start() opens the image. The queue holds
  // just that one answer, so a test that expects another question sets Answers again.
  if (writable) {
    f.StoreOptions([](TOptions& o) { o.WriteSupport = true; });
    f.Dialogs.Answers = {true};
  }
  // The window belongs to the fixture: the returned reference is not to be used after f.Stop().
  TMainForm& form = f.Start({Q(image)});
  InstallTransferCommands(form);
  form.TreeView1->setCurrentItem(TopNode(form)); // the list shows the root
  TopNode(form)->setExpanded(true);
  return form;
}

// Selects rows by the names as the list shows them, so every name has to be listed: indexOf gives
// -1 for one that is not. The order of the names has no effect on the order of the export, which
// follows the list.
void SelectInList(TMainForm& form, const QStringList& names)
{
  form.ListView1->FocusList();
  // The rows below are added with Select, which keeps what is selected already, so the old
  // selection has to go first.
  form.ListView1->Selection()->clearSelection();
  const QStringList listed = ListedNames(form);
  for (const QString& name : names)
    form.ListView1->Selection()->select(form.ListView1->Model().index(int(listed.indexOf(name)), 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// "&Export Directory" on a folder of the top node, into the host folder out.
void ExportFolder(TUiFixture& f, TMainForm& form, const QString& folder, const std::string& out)
{
  // SelectInList leaves the focus in the list; the directory command is triggered with the tree
  // focused and the folder current.
  form.TreeView1->setFocus();
  form.TreeView1->setCurrentItem(ChildNamed(TopNode(form), folder));
  // Replaces the whole queue, so answers left from an earlier command cannot reach this one.
  f.Dialogs.Files = {Q(out)};
  form.Action("MenuItem2")->trigger();
}


// Replaces equal-length byte strings in an image file.
void Patch(const std::string& image, const std::vector<std::pair<std::string, std::string>>& edits)
{
  // Works on the raw bytes and changes the first match of each string only. Lengths are not
  // checked here: a longer or shorter replacement would shift everything behind it in the image.
  std::string bytes = ReadHostFile(image);
  for (const auto& [from, to] : edits) {
    size_t at = bytes.find(from);
    // QVERIFY2 returns from Patch alone, not from the calling test. The image is then left as it
    // was, since it is written only after the last edit.
    QVERIFY2(at != std::string::npos, from.c_str());
    bytes.replace(at, from.size(), to);
  }
  std::ofstream(image, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

} // namespace

// Records where each chooser started; can fail the first time it is shown.
class TStartRecorder : public TScriptedDialogs
{
public:
  std::optional<QString> ChooseDirectory(const QString& caption, const QString& start) override
  {
    // Recorded before the throw, so a chooser that failed counts in Starts but not in Choosers,
    // which the base class fills.
    Starts << start;
    if (FailOnce) {
      // Cleared before throwing, so the next try gets through.
      FailOnce = false;
      throw std::runtime_error("the chooser cannot be shown");
    }
    return TScriptedDialogs::ChooseDirectory(caption, start);
  }
  QStringList Starts;
  bool FailOnce = false;
};

class TransferCommandsTest : public QObject
{
  Q_OBJECT

private slots:
  void chooserOpensWhereItWasLeft()
  {
    TTempDir temp;
    const QString chosen = QString::fromStdString(temp / "chosen");
    QDir().mkpath(chosen);
    TStartRecorder dialogs;
    TOpenDirDlg chooser(dialogs);
    // Two answers for two choosers: the folder, then an empty string, which is a cancel.
    dialogs.Files = {chosen, QString()};
    QVERIFY(ExecuteDirDlg(chooser));
    QCOMPARE(GetDirectory(chooser), chosen);
    QVERIFY(!ExecuteDirDlg(chooser)); // cancelled: it stays where it was
    QCOMPARE(GetDirectory(chooser), chosen);
    // With the remembered folder gone, the third chooser has to start from home.
    QDir(chosen).removeRecursively();
    dialogs.Files = {chosen + "/../other"};
    dialogs.FailOnce = true; // and then shown once more, from home
    QVERIFY(ExecuteDirDlg(chooser));
    // Four starts: home at first, the chosen folder for the cancelled one, home for the one that
    // throws, and home for its repeat. Choosers has three entries because the throwing call never
    // reached the base class.
    QCOMPARE(dialogs.Starts, (QStringList{QDir::homePath(), chosen, QDir::homePath(), QDir::homePath()}));
    QCOMPARE(dialogs.Choosers, (QStringList{"Select directory", "Select directory", "Select directory"}));
  }

  void exportDirectoryTakesEveryRegularFile()
  {
    TUiFixture f;
    TMainForm& form = StartWith(f, MakeExportImage(f));
    const std::string out = f.Temp / "out";
    fs::create_directory(out);
    ExportFolder(f, form, "docs", out);
    QCOMPARE(f.Dialogs.Errors, QStringList{});
    QCOMPARE(ReadHostFile(out + "/docs/a.txt"), std::string("alpha\n"));
    QCOMPARE(ReadHostFile(out + "/docs/.hidden"), std::string("dot"));
    QCOMPARE(ReadHostFile(out + "/docs/~backup"), std::string("tilde"));
    QCOMPARE(ReadHostFile(out + "/docs/inner/deep.txt"), Pattern(5000, 1));
    // symlink_status looks at the entry itself; a plain exists() would follow a link and miss a
    // dangling one.
    QVERIFY(!fs::exists(fs::symlink_status(out + "/docs/link")));
    QVERIFY(!fs::exists(fs::symlink_status(out + "/docs/pipe")));

    // Into a folder that already holds docs: the host's error before any file.
    fs::remove_all(out + "/docs");
    fs::create_directory(out + "/docs");
    ExportFolder(f, form, "docs", out);
    // The list is compared as a whole, so this also shows that the first export added no error.
    QCOMPARE(f.Dialogs.Errors, QStringList{"Can't create the folder '" + Q(out) + "/docs': File exists"});
    QVERIFY(fs::is_empty(out + "/docs"));

    // The top node has no name: its target is the chosen folder itself.
    form.TreeView1->setCurrentItem(TopNode(form));
    f.Dialogs.Files = {Q(out)};
    form.Action("MenuItem2")->trigger();
    // The chosen folder, a slash and the empty name give 'out/', which exists already.
    QCOMPARE(f.Dialogs.Errors.last(), "Can't create the folder '" + Q(out) + "/': File exists");

    // The shared chooser opens where it was left.
    QCOMPARE(form.findChild<TExportCommands*>()->DirDlg().Directory(), Q(out));
  }

  // "Keep links, owners and special files" on: the folder's link and fifo
  // come out as a link and a fifo, the files with their times, and nothing is
  // said to be passed over.
  void exportDirectoryInArchiveModeKeepsLinksAndFifos()
  {
    TUiFixture f;
    // Options are stored before the window starts, as StartWith opens it at once.
    f.StoreOptions([](TOptions& o) { o.ArchiveMode = true; });
    const std::string image = MakeExportImage(f);
    // Changed in the image before the window opens it, so that the time cannot be mistaken for
    // that of the export itself.
    Debugfs(image, "sif /docs/a.txt mtime 200001010000", true);
    TMainForm& form = StartWith(f, image);
    const std::string out = f.Temp / "out";
    fs::create_directory(out);
    ExportFolder(f, form, "docs", out);
    QCOMPARE(f.Dialogs.Errors, QStringList{});
    QCOMPARE(f.Dialogs.Informations, QStringList{});
    QCOMPARE(ReadHostFile(out + "/docs/a.txt"), std::string("alpha\n"));
    QVERIFY(fs::is_symlink(out + "/docs/link"));
    QCOMPARE(fs::read_symlink(out + "/docs/link").string(), std::string("a.txt"));
    QVERIFY(fs::is_fifo(fs::symlink_status(out + "/docs/pipe")));
    struct stat st {};
    QCOMPARE(::stat((out + "/docs/a.txt").c_str(), &st), 0);
    // 946684800 is 2000-01-01 00:00 UTC, the time set with debugfs above.
    QCOMPARE(int64_t(st.st_mtime), int64_t(946684800));
  }

  // A corrupt volume listing a folder inside itself: the export goes round
  // once, passes over the folder where it comes back, and finishes.
  void exportDirectoryPassesOverALoop()
  {
    TUiFixture f;
    const std::string image = MakeExportImage(f);
    Debugfs(image, "ln /docs /docs/inner/loop", true);
    TMainForm& form = StartWith(f, image);
    const std::string out = f.Temp / "out";
    fs::create_directory(out);
    ExportFolder(f, form, "docs", out);
    QCOMPARE(f.Dialogs.Errors, QStringList{});
    QCOMPARE(ReadHostFile(out + "/docs/inner/deep.txt"), Pattern(5000, 1));
    QVERIFY(!fs::exists(out + "/docs/inner/loop"));
    const TINodeNo docs = NodeData(ChildNamed(TopNode(form), "docs"))->InodeNumber;
    form.FlushLog();
    QVERIFY(form.DebugMemo->toPlainText().split('\n').contains(
        Q("Not exported: directory inode " + std::to_string(docs.Value()) + " lies within itself")));
  }

  void exportSelectedFiles()
  {
    TUiFixture f;
    TMainForm& form = StartWith(f, MakeExportImage(f));
    const std::string out = f.Temp / "out";
    fs::create_directory(out);
    SelectInList(form, {"one", "toone", "fifo", "two"});
    f.Dialogs.Files = {Q(out)};
    QList<int> ranges;
    {
      // The bar's range counts the four selected entries, not the two that can be saved. The block
      // ends the watch before the second export, which would add to ranges.
      TOnDialogShown watch([&](TSavingDlg& dlg) { ranges << dlg.DirProgressBar->Range(); });
      form.Action("Save2")->trigger();
    }
    QCOMPARE(ranges, QList<int>{4});
    // What the export did not make is said in the same box.
    QCOMPARE(f.Dialogs.Informations, QStringList{"2 files saved\n2 entries passed over: 1 fifo, 1 symbolic link"});
    QCOMPARE(ReadHostFile(out + "/one"), Pattern(3000, 2));
    QCOMPARE(ReadHostFile(out + "/two"), Pattern(40000, 3));
    QVERIFY(!fs::exists(fs::symlink_status(out + "/toone")));
    QVERIFY(!fs::exists(fs::symlink_status(out + "/fifo")));

    // Nothing selected: the chooser still, then 0 files saved.
    form.ListView1->Selection()->clearSelection();
    f.Dialogs.Choosers.clear();
    f.Dialogs.Files = {Q(out)};
    form.Action("Save2")->trigger();
    QCOMPARE(f.Dialogs.Choosers, QStringList{"Select directory"});
    QCOMPARE(f.Dialogs.Informations.last(), QString("0 files saved"));
  }

  // A folder among the selected entries goes out as a tree, counted with
  // the rest under one box; the link is said to be passed over.
  void exportSelectionTakesFoldersAsTrees()
  {
    TUiFixture f;
    TMainForm& form = StartWith(f, MakeExportImage(f));
    const std::string out = f.Temp / "out";
    fs::create_directory(out);
    SelectInList(form, {"docs", "one", "toone"});
    f.Dialogs.Files = {Q(out)};
    form.Action("Save2")->trigger();
    QCOMPARE(f.Dialogs.Errors, QStringList{});
    QCOMPARE(f.Dialogs.Informations,
             QStringList{"5 files saved\n3 entries passed over: 1 fifo, 2 symbolic links"});
    QCOMPARE(ReadHostFile(out + "/one"), Pattern(3000, 2));
    QCOMPARE(ReadHostFile(out + "/docs/a.txt"), std::string("alpha\n"));
    QCOMPARE(ReadHostFile(out + "/docs/inner/deep.txt"), Pattern(5000, 1));
    QVERIFY(!fs::exists(fs::symlink_status(out + "/toone")));

    // One folder alone: the chooser, then the tree, as text when asked.
    fs::remove_all(out);
    fs::create_directory(out);
    SelectInList(form, {"docs"});
    f.Dialogs.Files = {Q(out)};
    form.Action("ExportatText1")->trigger();
    QCOMPARE(f.Dialogs.Informations.last(), QString("4 files saved\n2 entries passed over: 1 fifo, 1 symbolic link"));
    QCOMPARE(ReadHostFile(out + "/docs/a.txt"), std::string("alpha\r\n"));

    // Again into the same folder: the host's error, as for Export Directory.
    SelectInList(form, {"docs"});
    f.Dialogs.Files = {Q(out)};
    form.Action("Save2")->trigger();
    QCOMPARE(f.Dialogs.Errors, QStringList{"Can't create the folder '" + Q(out) + "/docs': File exists"});
  }

  void exportOneFileRawAndAsText()
  {
    TUiFixture f;
    const std::string tree = f.Temp / "t";
    WriteHostFile(tree + "/crlf", "a\nb\r\n");
    fs::create_symlink("crlf", tree + "/link");
    const std::string image = f.Temp / "t.img";
    MakeExt2(image, "2048", {"-t", "ext2"}, tree);
    const std::string remembered = f.Temp / "remembered", elsewhere = f.Temp / "elsewhere";
    fs::create_directory(remembered);
    fs::create_directory(elsewhere);
    f.StoreOptions([&](TOptions& o) { o.ExportFolder = remembered; });
    TMainForm& form = StartWith(f, image);
    const std::string raw = elsewhere + "/raw.out", text = elsewhere + "/text.out";
    SelectInList(form, {"crlf"});
    f.Dialogs.Files = {Q(raw)};
    form.Action("Save1")->trigger();
    QCOMPARE(ReadHostFile(raw), std::string("a\nb\r\n"));
    f.Dialogs.Files = {Q(text)};
    form.Action("ExportatText1")->trigger();
    QCOMPARE(ReadHostFile(text), std::string("a\r\nb\r\r\n"));
    QCOMPARE(f.Dialogs.Informations, QStringList{});
    // Save As starts in the folder exports went last, and the folder it saves in is the next one.
    QCOMPARE(f.Dialogs.SaveNames, (QStringList{Q(remembered + "/crlf"), Q(elsewhere + "/crlf")}));
    QCOMPARE(form.Options().ExportFolder, elsewhere);

    SelectInList(form, {"link"});
    form.Action("Save2")->trigger();
    QCOMPARE(f.Dialogs.Informations, QStringList{"Can't handle anything but regular files at the moment"});
  }

  // A cancel stops the whole command; the file it cut short is removed.
  void cancelStopsTheExportAndLeavesNoPartialFile()
  {
    TUiFixture f;
    TMainForm& form = StartWith(f, MakeExportImage(f));
    const std::string out = f.Temp / "out";
    fs::create_directory(out);
    SelectInList(form, {"two", "three"});
    f.Dialogs.Files = {Q(out)};
    // Clicked as soon as the dialog is shown, so the cancel comes before the first file is
    // complete. The object has to live until the command is done.
    TOnDialogShown cancel([](TSavingDlg& dlg) { dlg.CancelBtn->click(); });
    form.Action("Save2")->trigger();
    QCOMPARE(f.Dialogs.Informations, QStringList{"0 files saved; the command was cancelled"});
    // Empty means neither a cut-short file nor a temporary one.
    QVERIFY(fs::is_empty(out));
  }

  // Files already at the target names: asked per file, an "all" answer
  // holds for the rest, Cancel ends the command; a free name is not asked.
  void existingFilesAreReplacedOrSkippedAsAnswered()
  {
    using A = TReplaceAnswer;
    // In the first case "one" is replaced, "three" skipped and the question for "two" cancelled:
    // three questions, one file saved, two kept. In the fourth "one" is skipped and ReplaceAll
    // covers the other two: two questions, two files saved.
    const struct
    {
      std::vector<TReplaceAnswer> Answers;
      std::vector<std::string> Kept; // of "one", "three", "two", in list order
      // A question too many would be answered with Cancel by the empty queue and show up in this
      // count.
      int Asked;
      QString Box;
    } cases[] = {
      {{A::Replace, A::Skip, A::Cancel}, {"three", "two"}, 3, "1 files saved; the command was cancelled"},
      {{A::ReplaceAll}, {}, 1, "3 files saved"},
      {{A::SkipAll}, {"one", "three", "two"}, 1, "0 files saved"},
      {{A::Skip, A::ReplaceAll}, {"one"}, 2, "2 files saved"},
      {{A::Cancel}, {"one", "three", "two"}, 1, "0 files saved; the command was cancelled"},
    };
    TUiFixture f;
    TMainForm& form = StartWith(f, MakeExportImage(f));
    const std::map<std::string, std::string> fresh = {
      {"one", Pattern(3000, 2)}, {"two", Pattern(40000, 3)}, {"three", Pattern(50000, 4)}};
    for (const auto& c : cases) {
      const std::string out = f.Temp / "out";
      // Every case starts from a new folder where all three names are taken, so no case depends on
      // what the one before it saved.
      fs::remove_all(out);
      fs::create_directory(out);
      for (const auto& [name, bytes] : fresh)
        WriteHostFile(out + "/" + name, "old");
      SelectInList(form, {"one", "two", "three"});
      f.Dialogs.Files = {Q(out)};
      f.Dialogs.ReplaceAnswers = {c.Answers.begin(), c.Answers.end()};
      f.Dialogs.ReplaceQuestions.clear();
      form.Action("Save2")->trigger();
      QCOMPARE(f.Dialogs.ReplaceQuestions.size(), c.Asked);
      // The list order is "one", "three", "two", so "one" is asked about first whatever the
      // answers are.
      QCOMPARE(f.Dialogs.ReplaceQuestions.first(), "'" + Q(out) + "/one' already exists.\nDo you want to replace it?");
      QCOMPARE(f.Dialogs.Informations.last(), c.Box);
      for (const auto& [name, bytes] : fresh) {
        const bool kept = std::find(c.Kept.begin(), c.Kept.end(), name) != c.Kept.end();
        // The bytes tell the cases apart: "old" is still there when the file was kept, the pattern
        // when it was replaced.
        QVERIFY2(ReadHostFile(out + "/" + name) == (kept ? "old" : bytes), name.c_str());
      }
      QCOMPARE(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 3); // no temporary file left
    }

    // Only a taken name asks; a dangling link there is something too.
    const std::string out = f.Temp / "out2";
    fs::create_directory(out);
    // A check that follows the link would call this name free. The question shows that the link
    // itself counts.
    fs::create_symlink("nowhere", out + "/two");
    SelectInList(form, {"one", "two"});
    f.Dialogs.Files = {Q(out)};
    f.Dialogs.ReplaceAnswers = {A::Replace};
    f.Dialogs.ReplaceQuestions.clear();
    form.Action("Save2")->trigger();
    QCOMPARE(f.Dialogs.ReplaceQuestions, QStringList{"'" + Q(out) + "/two' already exists.\nDo you want to replace it?"});
    QCOMPARE(f.Dialogs.Informations.last(), QString("2 files saved"));
    // The link is gone and a file stands in its place; writing through it would have made
    // "nowhere" and left the link.
    QVERIFY(fs::is_regular_file(fs::symlink_status(out + "/two")));
    QCOMPARE(ReadHostFile(out + "/two"), Pattern(40000, 3));
  }

  // A directory export has a dialog per directory: a cancel in the second
  // ends the whole walk, and the files of the first stay saved.
  void cancelEndsTheDirectoryExport()
  {
    TUiFixture f;
    const std::string image = MakeExportImage(f);
    Debugfs(image, "mkdir /docs/later", true);
    // Takes its bytes from the host tree that MakeExportImage left in the temporary folder, and
    // gives the export a directory that comes after inner.
    Debugfs(image, "write " + ShellWord(f.Temp / "etree/one") + " /docs/later/one", true);
    TMainForm& form = StartWith(f, image);
    const std::string out = f.Temp / "out";
    fs::create_directory(out);
    int shown = 0;
    // The first dialog belongs to docs and runs to its end; the second belongs to docs/inner and
    // is cancelled.
    TOnDialogShown cancel([&](TSavingDlg& dlg) {
      if (++shown == 2)
        dlg.CancelBtn->click();
    });
    ExportFolder(f, form, "docs", out);
    QCOMPARE(shown, 2);
    QCOMPARE(f.Dialogs.Errors, QStringList{});
    // The three files are those directly in docs: a.txt, .hidden and ~backup.
    QCOMPARE(f.Dialogs.Informations, QStringList{"3 files saved; the command was cancelled"});
    std::set<std::string> left;
    for (const auto& item : fs::recursive_directory_iterator(out))
      left.insert(fs::relative(item.path(), out).string());
    // docs/inner was made before its dialog came up, so it stays, without deep.txt. docs/later was
    // never reached.
    QCOMPARE(left, (std::set<std::string>{"docs", "docs/a.txt", "docs/.hidden", "docs/~backup", "docs/inner"}));
  }

  // Entry names of a hostile image never lead outside the chosen folder.
  void hostileNamesStayInside()
  {
    TUiFixture f;
    const std::string tree = f.Temp / "h";
    WriteHostFile(tree + "/top/QQ.evil", "evil");
    WriteHostFile(tree + "/top/QQQ", "slash");
    WriteHostFile(tree + "/top/fine", "fine");
    WriteHostFile(tree + "/top/WWWup/x", "x");
    const std::string image = f.Temp / "h.img";
    MakeExt2(image, "2048", {"-t", "ext2"}, tree);
    Patch(image, {{"QQ.evil", "../evil"}, {"QQQ", "a/b"}, {"WWWup", "../up"}});
    TLogRecorder log(dlOff);
    TMainForm& form = StartWith(f, image);
    // One level deeper than needed, so a name that climbs out of the chosen folder lands in
    // f.Temp/out, where the checks below can find it.
    const std::string out = f.Temp / "out/inner";
    fs::create_directories(out);
    ExportFolder(f, form, "top", out);
    QCOMPARE(f.Dialogs.Errors, QStringList{});
    QCOMPARE(ReadHostFile(out + "/top/fine"), std::string("fine"));
    QVERIFY(!fs::exists(out + "/evil"));
    QVERIFY(!fs::exists(out + "/up"));
    QVERIFY(!fs::exists(f.Temp / "out/evil"));
    // "a/b" must not become a folder a with a file b in it either.
    QVERIFY(!fs::exists(out + "/top/a"));
    std::vector<std::string> inTop;
    for (const auto& e : fs::directory_iterator(out + "/top"))
      inTop.push_back(e.path().filename().string());
    QCOMPARE(inTop, std::vector<std::string>{"fine"});
    // The refusal has to be told in the log too, with the name as it stands in the image.
    bool named = false;
    for (const auto& line : form.DebugMemo->toPlainText().split('\n'))
      named |= line.startsWith("Not exported: '../evil'");
    QVERIFY(named);

    // Selected in the list: not exported and not counted.
    ChildNamed(TopNode(form), "top")->setExpanded(true);
    // Puts the entries of top into the list, which showed the root until now.
    form.FillFileList(ChildNamed(TopNode(form), "top"));
    // The list shows the slash in a name as \x2F, and SelectInList needs the names as shown.
    SelectInList(form, {"..\\x2Fevil", "a\\x2Fb", "fine"});
    const std::string flat = f.Temp / "flat";
    fs::create_directory(flat);
    f.Dialogs.Files = {Q(flat)};
    form.Action("Save2")->trigger();
    // Three are selected and one is saved: the two refused names are missing from the count, and
    // the box does not mention them.
    QCOMPARE(f.Dialogs.Informations.last(), QString("1 files saved"));
    // "../evil" seen from flat would be this path.
    QVERIFY(!fs::exists(f.Temp / "evil"));
  }

  void importFileIntoTheSelectedFolder()
  {
    TUiFixture f;
    TMainForm& form = StartWith(f, MakeExportImage(f), true);
    const std::string host = f.Temp / "notes.txt";
    WriteHostFile(host, Pattern(2500, 7));
    ::chmod(host.c_str(), 0640);
    QTreeWidgetItem* docs = ChildNamed(TopNode(form), "docs");
    form.TreeView1->setCurrentItem(docs);
    docs->setExpanded(true);
    f.Dialogs.Files = {Q(host)};
    form.Action("Addfile1")->trigger();
    QCOMPARE(f.Dialogs.Errors, QStringList{});
    QVERIFY(ChildNamed(TopNode(form), "docs")->isExpanded());
    // A fifo has no end to read to: refused before anything is created.
    const std::string fifo = f.Temp / "fifo";
    Run({"mkfifo", fifo});
    form.TreeView1->setCurrentItem(ChildNamed(TopNode(form), "docs"));
    f.Dialogs.Files = {Q(fifo)};
    form.Action("Addfile1")->trigger();
    QCOMPARE(f.Dialogs.Errors, QStringList{"'" + Q(fifo) + "' is not a regular file: only files can be imported"});
    QVERIFY(!ListedNames(form).contains("fifo"));
    QVERIFY(ListedNames(form).contains("notes.txt"));
    const std::string image = NodeData(TopNode(form))->Volume->Device().DevicePath();
    f.Stop();
    std::string report;
    QVERIFY2(E2fsckClean(image, &report), report.c_str());
    QCOMPARE(Debugfs(image, "cat /docs/notes.txt"), Pattern(2500, 7));
    QVERIFY(Debugfs(image, "stat /docs/notes.txt").find("Mode:  0640") != std::string::npos);
  }

  void importDirectoryAsksAndFills()
  {
    TUiFixture f;
    TMainForm& form = StartWith(f, MakeExportImage(f), true);
    const std::string host = f.Temp / "from/data";
    WriteHostFile(host + "/a", "a");
    WriteHostFile(host + "/.dot", "dot");
    WriteHostFile(host + "/sub/b", Pattern(9000, 8));
    fs::create_directories(host + "/none");
    fs::create_symlink("a", host + "/link");
    Run({"mkfifo", host + "/sub/fifo"});
    form.TreeView1->setCurrentItem(TopNode(form));

    // Cancel at the question: nothing happens.
    f.Dialogs.Files = {Q(host)};
    f.Dialogs.Answers = {false};
    form.Action("ImportDirectory1")->trigger();
    QCOMPARE(f.Dialogs.Questions.last(),
             "Are you sure you want to import this directory '" + Q(host) + "' into the directory 'data' ?");
    QVERIFY(!ChildNamed(TopNode(form), "data"));

    f.Dialogs.Files = {Q(host)};
    f.Dialogs.Answers = {true};
    form.Action("ImportDirectory1")->trigger();
    QCOMPARE(f.Dialogs.Errors, QStringList{});
    QCOMPARE(f.Dialogs.Informations, QStringList{"2 entries passed over: 1 fifo, 1 symbolic link"});
    QTreeWidgetItem* data = ChildNamed(TopNode(form), "data");
    QVERIFY(data);
    QVERIFY(TopNode(form)->isExpanded());

    // The host root is refused.
    f.Dialogs.Files = {QString("/")};
    form.Action("ImportDirectory1")->trigger();
    QCOMPARE(f.Dialogs.Errors.size(), 1);
    QVERIFY(f.Dialogs.Errors[0].startsWith("The root of the host filesystem cannot be imported"));

    const std::string image = NodeData(TopNode(form))->Volume->Device().DevicePath();
    f.Stop();
    std::string report;
    QVERIFY2(E2fsckClean(image, &report), report.c_str());
    QCOMPARE(Debugfs(image, "cat /data/a"), std::string("a"));
    QCOMPARE(Debugfs(image, "cat /data/.dot"), std::string("dot"));
    QCOMPARE(Debugfs(image, "cat /data/sub/b"), Pattern(9000, 8));
    QVERIFY(Debugfs(image, "ls /data/none").find("..") != std::string::npos);
  }

  // "Keep links, owners and special files" on: the same tree comes in with
  // its link and fifo, and nothing is said to be passed over.
  void importDirectoryInArchiveModeKeepsLinksAndFifos()
  {
    TUiFixture f;
    f.StoreOptions([](TOptions& o) { o.ArchiveMode = true; });
    TMainForm& form = StartWith(f, MakeExportImage(f), true);
    const std::string host = f.Temp / "from/data";
    WriteHostFile(host + "/a", "a");
    fs::create_symlink("a", host + "/link");
    Run({"mkfifo", host + "/fifo"});
    form.TreeView1->setCurrentItem(TopNode(form));
    f.Dialogs.Files = {Q(host)};
    f.Dialogs.Answers = {true};
    form.Action("ImportDirectory1")->trigger();
    QCOMPARE(f.Dialogs.Errors, QStringList{});
    QCOMPARE(f.Dialogs.Informations, QStringList{});
    const std::string image = NodeData(TopNode(form))->Volume->Device().DevicePath();
    f.Stop();
    std::string report;
    QVERIFY2(E2fsckClean(image, &report), report.c_str());
    QVERIFY(Debugfs(image, "stat /data/link").find("Fast link dest: \"a\"") != std::string::npos);
    QVERIFY(Debugfs(image, "stat /data/fifo").find("Type: FIFO") != std::string::npos);
  }
};

QTEST_MAIN(TransferCommandsTest)
#include "TransferCommandsTest.moc"
