// Opening a volume's file with a desktop application: the private read-only
// copy, the default application, "Open With..." and the Exec lines of
// desktop entries, split without a shell.
#include "UiFixture.h"

#include "support/Run.h"

#include "ui/DesktopApps.h"
#include "ui/OpenFile.h"
#include "ui/TransferCommands.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

// Drives the main window as a user would and records what would have been launched, so no outside
// program runs. A UI test starts the form on a sample image, has Opener replace the two launch
// hooks, selects a row, then presses Return or triggers the menu action. What the hooks noted in
// TStarted, and the messages the fixture collected, are then compared with the expected ones. The
// hooks must be in place before the key or action, since they are the only record of a launch. The
// remaining tests call the Exec line splitter and the application lookup directly, without a
// window.
class TOpenFileTest : public QObject
{
  Q_OBJECT
private slots:
  void enterOpensAPrivateReadOnlyCopy();
  void onlyRegularFilesOpen_data();
  void onlyRegularFilesOpen();
  void noDefaultApplicationSaysSo();
  void openWithATypedProgram();
  void openWithADesktopApplication();
  void execLines_data();
  void execLines();
  void appsForAKindOfFile();
};

namespace {

// Filled by the hooks that Opener installs. The tests read it after each key press or action, so
// the counts add up over a whole test.
struct TStarted
{
  QStringList Defaults;
  // One list per start, with the program at index 0 and its arguments after it.
  QList<QStringList> Programs;
};

// The commands are installed first, because the opener is then looked up by object name among the
// form's children. Both hooks keep a reference to started, so it must outlive every open the test
// makes. With defaultOpens false the path is still recorded, but the hook reports that nothing
// opened it.
TOpenFiles& Opener(TMainForm& form, TStarted& started, bool defaultOpens = true)
{
  InstallTransferCommands(form);
  auto* opener = form.findChild<TOpenFiles*>("OpenFiles");
  opener->OpenDefault = [&started, defaultOpens](const QString& path) {
    started.Defaults << path;
    return defaultOpens;
  };
  opener->Start = [&started](const QString& program, const QStringList& arguments) {
    started.Programs << (QStringList{program} + arguments);
    return true;
  };
  return *opener;
}

// Returns void because QVERIFY leaves the function with a plain return. The row is looked up in
// the names as listed, where -1 means the name is absent.
void SelectRow(TMainForm& form, const QString& name)
{
  const int row = int(ListedNames(form).indexOf(name));
  QVERIFY(row >= 0);
  form.ListView1->FocusList();
  form.ListView1->Selection()->setCurrentIndex(form.ListView1->Model().index(row, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Reads the bytes unchanged. A file that can't be opened gives an empty string, so comparing with
// non-empty text also proves that the file exists.
QString HostContents(const QString& path)
{
  std::ifstream in(path.toStdString(), std::ios::binary);
  return QString::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
}

void ShowRoot(TMainForm& form)
{
  form.TreeView1->setCurrentItem(TopNode(form));
  TopNode(form)->setExpanded(true);
}

// The file name may hold a subfolder, as in "sub/nested.desktop", hence the folders are made from
// the full path. The temporary stream closes at the end of its statement, so the text is on disk
// on return.
void WriteEntry(const std::string& folder, const std::string& file, const std::string& text)
{
  const std::filesystem::path path = folder + "/applications/" + file;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

} // namespace

void TOpenFileTest::enterOpensAPrivateReadOnlyCopy()
{
  TUiFixture f;
  TMainForm& form = f.Start({QString::fromStdString(f.SampleImage())});
  TStarted started;
  TOpenFiles& opener = Opener(form, started);
  ShowRoot(form);
  SelectRow(form, "notes~");
  // The key press goes to the details view, so that style has to be set first.
  form.ListView1->SetViewStyle(vsDetails);
  QTest::keyClick(form.ListView1->DetailsView(), Qt::Key_Return);
  QCOMPARE(started.Defaults.size(), 1);
  const QString copy = started.Defaults.front();
  QCOMPARE(QFileInfo(copy).fileName(), QString("notes~"));
  QVERIFY(copy.startsWith(opener.Folder() + "/"));
  QCOMPARE(HostContents(copy), QString("not a backup"));
  struct stat folder{}, file{};
  QCOMPARE(::stat(opener.Folder().toLocal8Bit().constData(), &folder), 0);
  // The mask 07777 drops the file type bits but keeps the setuid, setgid and sticky bits, so
  // exactly 0700 is required: the owner alone.
  QCOMPARE(folder.st_mode & 07777, 0700u);
  QCOMPARE(::stat(copy.toLocal8Bit().constData(), &file), 0);
  // 0222 covers the write bits of owner, group and others, so one of them left set fails the test.
  QCOMPARE(file.st_mode & 0222, 0u);

  // Opened again: a fresh copy beside the first, which the application may still hold.
  SelectRow(form, "notes~");
  QTest::keyClick(form.ListView1->DetailsView(), Qt::Key_Return);
  QCOMPARE(started.Defaults.size(), 2);
  QVERIFY(started.Defaults[1] != copy);
  QVERIFY(QFileInfo::exists(copy));

  // Taken before Stop, as the opener is a child of the form and can't be asked once the window is
  // gone.
  const QString folderPath = opener.Folder();
  f.Stop();
  QVERIFY(!QFileInfo::exists(folderPath)); // gone with the window
  QVERIFY(f.Dialogs.Errors.isEmpty());
}

void TOpenFileTest::onlyRegularFilesOpen_data()
{
  QTest::addColumn<QString>("name");
  QTest::newRow("symbolic link") << "link";
  QTest::newRow("fifo") << "pipe";
  QTest::newRow("device") << "null";
}

void TOpenFileTest::onlyRegularFilesOpen()
{
  QFETCH(QString, name);
  TUiFixture f;
  TMainForm& form = f.Start({QString::fromStdString(f.SampleImage())});
  TStarted started;
  Opener(form, started);
  ShowRoot(form);
  SelectRow(form, name);
  form.ListView1->SetViewStyle(vsDetails);
  QTest::keyClick(form.ListView1->DetailsView(), Qt::Key_Return);
  QVERIFY(started.Defaults.isEmpty());
  // Comparing the whole list also proves that the message came exactly once.
  QCOMPARE(f.Dialogs.Informations, QStringList{"Only regular files can be opened; '" + name + "' is not one."});
}

void TOpenFileTest::noDefaultApplicationSaysSo()
{
  TUiFixture f;
  TMainForm& form = f.Start({QString::fromStdString(f.SampleImage())});
  TStarted started;
  Opener(form, started, false);
  ShowRoot(form);
  SelectRow(form, "notes~");
  form.ListView1->SetViewStyle(vsDetails);
  QTest::keyClick(form.ListView1->DetailsView(), Qt::Key_Return);
  // The hook returned false, and that result alone leads to this error.
  QCOMPARE(f.Dialogs.Errors, QStringList{"No application opens 'notes~': choose one with Open With..."});
}

void TOpenFileTest::openWithATypedProgram()
{
  TUiFixture f;
  TMainForm& form = f.Start({QString::fromStdString(f.SampleImage())});
  TStarted started;
  Opener(form, started);
  ShowRoot(form);
  SelectRow(form, "notes~");
  // Stands in for the user and must be set before the action is triggered, because it supplies the
  // dialog's answer.
  f.Dialogs.OnExec = [](QDialog& dialog) {
    // Quotes group, nothing else is read: no shell.
    dialog.findChild<QLineEdit*>("Program")->setText("my-viewer \"--title=a b\" ;rm");
    return int(QDialog::Accepted);
  };
  QVERIFY(form.FilePopupMenu->actions().front() == form.Action("OpenWith1"));
  form.Action("OpenWith1")->trigger();
  QCOMPARE(started.Programs.size(), 1);
  const QStringList command = started.Programs.front();
  QCOMPARE(command.mid(0, 3), (QStringList{"my-viewer", "--title=a b", ";rm"}));
  // Three typed words plus the path of the copy, added last as its own argument.
  QCOMPARE(command.size(), 4);
  QCOMPARE(HostContents(command[3]), QString("not a backup"));

  // Cancelled: nothing started.
  f.Dialogs.OnExec = [](QDialog&) { return int(QDialog::Rejected); };
  form.Action("OpenWith1")->trigger();
  QCOMPARE(started.Programs.size(), 1);
}

void TOpenFileTest::openWithADesktopApplication()
{
  TUiFixture f;
  const std::string data = f.Temp / "xdg";
  WriteEntry(data, "viewer.desktop",
             "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer --read-only %f\nMimeType=text/plain;\n");
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data));
  // Points to a folder the test never makes. Left unset, the standard default folders would bring
  // in the host's own applications.
  qputenv("XDG_DATA_DIRS", QByteArray::fromStdString(data + "/none"));
  TMainForm& form = f.Start({QString::fromStdString(f.SampleImage())});
  TStarted started;
  Opener(form, started);
  ShowRoot(form);
  form.TreeView1->setCurrentItem(ChildNamed(TopNode(form), "sizes"));
  SelectRow(form, "twenty");
  QStringList offered;
  f.Dialogs.OnExec = [&](QDialog& dialog) {
    auto* apps = dialog.findChild<QListWidget*>("Apps");
    for (int i = 0; i < apps->count(); ++i)
      offered << apps->item(i)->text();
    return int(QDialog::Accepted); // the first application is chosen
  };
  form.Action("OpenWith1")->trigger();
  // Restored before the checks, since a failing check returns at once and would leave the
  // variables set for later tests.
  qunsetenv("XDG_DATA_HOME");
  qunsetenv("XDG_DATA_DIRS");
  QVERIFY2(offered.contains("Viewer"), qPrintable(offered.join(", ")));
  QCOMPARE(started.Programs.size(), 1);
  QCOMPARE(started.Programs.front().mid(0, 2), (QStringList{"viewer", "--read-only"}));
  // value(2) gives an empty string when the argument is absent, so a short command fails the
  // comparison instead of stopping the program.
  QCOMPARE(HostContents(started.Programs.front().value(2)), QString(20, 't'));
}

void TOpenFileTest::execLines_data()
{
  QTest::addColumn<QString>("exec");
  QTest::addColumn<QStringList>("arguments");
  // The name holds a space and a "%f" of its own, so splitting the inserted path or expanding it a
  // second time would show up in the results.
  const QString file = "/tmp/x/a b%f.txt";
  const QString url = QUrl::fromLocalFile(file).toString();
  QTest::newRow("%f") << "gedit %f" << QStringList{"gedit", file};
  QTest::newRow("%U is the URL") << "viewer %U" << QStringList{"viewer", url};
  QTest::newRow("no file code: the file last") << "viewer --new" << QStringList{"viewer", "--new", file};
  // A word that was only a dropped code leaves no empty argument: six words after "app" and its
  // codes shrink to "app", "-x" and the file.
  QTest::newRow("other codes go") << "app %i %c -x %k %f" << QStringList{"app", "-x", file};
  QTest::newRow("%% is a percent sign") << "app 100%% %F" << QStringList{"app", "100%", file};
  QTest::newRow("quotes group") << "\"/opt/My App/run\" \"a \\\"b\\\"\" %f"
                                << QStringList{"/opt/My App/run", "a \"b\"", file};
  // The path joins the word around it, and its space doesn't split the result: one argument,
  // "--file=/tmp/x/a b%f.txt".
  QTest::newRow("in a word") << "app --file=%f" << QStringList{"app", "--file=" + file};
  QTest::newRow("shell words stay words") << "app ;rm $HOME `x` %f"
                                          << QStringList{"app", ";rm", "$HOME", "`x`", file};
  // The whole line is refused with an empty list, even though "app" was complete before the quote.
  QTest::newRow("an open quote") << "app \"unclosed %f" << QStringList{};
  QTest::newRow("nothing") << "  " << QStringList{};
}

void TOpenFileTest::execLines()
{
  QFETCH(QString, exec);
  QFETCH(QStringList, arguments);
  // The path must stay the same as file in execLines_data, from which the expected arguments are
  // built.
  QCOMPARE(ExecArguments(exec, "/tmp/x/a b%f.txt"), arguments);
}

void TOpenFileTest::appsForAKindOfFile()
{
  TUiFixture f;
  const std::string first = f.Temp / "first", second = f.Temp / "second";
  WriteEntry(first, "edit.desktop", "[Desktop Entry]\nType=Application\nName=Editor\nExec=edit\nMimeType=text/plain;\n");
  WriteEntry(second, "edit.desktop", "[Desktop Entry]\nType=Application\nName=Old\nExec=old\nMimeType=text/plain;\n");
  WriteEntry(second, "c.desktop", "[Desktop Entry]\nType=Application\nName=C tool\nExec=cc\nMimeType=text/x-csrc;\n");
  WriteEntry(second, "hidden.desktop",
             "[Desktop Entry]\nType=Application\nName=Hidden\nExec=h\nNoDisplay=true\nMimeType=text/plain;\n");
  WriteEntry(second, "image.desktop", "[Desktop Entry]\nType=Application\nName=Image\nExec=i\nMimeType=image/png;\n");
  // Tests three things: the subfolder becomes part of the id with a dash, Name=x under another
  // group is ignored, and a type without a closing semicolon still counts.
  WriteEntry(second, "sub/nested.desktop",
             "[Desktop Entry]\nName=Nested\n[Other]\nName=x\n[Desktop Entry]\nType=Application\nExec=n\nMimeType=text/plain\n");
  // The order is the precedence: "edit.desktop" is in both folders, and Editor from the first
  // hides Old from the second. The lookup adds "applications" itself.
  const QStringList folders{QString::fromStdString(first), QString::fromStdString(second)};
  QStringList names;
  for (const TDesktopApp& app : AppsFor("text/x-csrc", folders))
    names << app.Name + "=" + app.Exec + "@" + app.Id;
  // A C source is plain text too; the first folder's entry of an id stands.
  QCOMPARE(names, (QStringList{"C tool=cc@c.desktop", "Editor=edit@edit.desktop", "Nested=n@sub-nested.desktop"}));
}

QTEST_MAIN(TOpenFileTest)
#include "OpenFileTest.moc"
