/*
 * Sets up what a window test needs and reads back what the window shows. Options go into the
 * settings before Start, which creates the form and runs its start-up; Stop or the destructor then
 * destroys it. The two image builders run host tools on files in the temporary folder and return
 * the path of the result. The lookups at the end read the tree and the list model directly, in the
 * order they hold.
 */
#include "UiFixture.h"

#include "support/Run.h"
#include "ui/NodeFormat.h"

#include <QAction>
#include <QTreeWidget>
#include <filesystem>
#include <stdexcept>

// Temp is declared before Settings, so its folder exists by the time the path is built here.
TUiFixture::TUiFixture() : Settings(QString::fromStdString(Temp / "settings"))
{
  Devices->SetPhysicalDrives({});
  Devices->SetDriveLetters({});
}

// The window holds a pointer to Dialogs, so it has to go while the other members still exist.
TUiFixture::~TUiFixture() { Form.reset(); }

void TUiFixture::StoreOptions(const std::function<void(TOptions&)>& change)
{
  TOptions options;
  change(options);
}

TMainForm& TUiFixture::Start(const QStringList& images)
{
  // The new window is built before an old one is released, so call Stop before starting again.
  Form = std::make_unique<TMainForm>(&Dialogs);
  if (Prepare)
    Prepare(*Form);
  if (!Form->FormCreate(images))
    throw std::runtime_error("the window did not start");
  return *Form;
}

void TUiFixture::Stop()
{
  Form->Action("Exit1")->trigger();
  if (Form->isVisible())
    throw std::runtime_error("Exit left the window open");
  Form.reset();
}

std::string TUiFixture::SampleImage()
{
  const std::string tree = Temp / "tree";
  for (const char* dir : {"b", "C", "a", ".config", "empty"})
    std::filesystem::create_directories(tree + "/" + dir);
  WriteHostFile(tree + "/sizes/.ten", std::string(10, 'p'));
  WriteHostFile(tree + "/sizes/twenty", std::string(20, 't'));
  WriteHostFile(tree + "/sizes/thirty", std::string(30, 'h'));
  WriteHostFile(tree + "/~notes", "backup");
  WriteHostFile(tree + "/notes~", "not a backup");
  // Empty on the host; debugfs below sets the size to 3000000000, so no such amount of data is
  // written.
  WriteHostFile(tree + "/big", "");
  WriteHostFile(tree + "/big2", "");
  WriteHostFile(tree + "/a/inside", "in a");
  std::filesystem::create_symlink("sizes/twenty", tree + "/link");
  Run({"mkfifo", tree + "/pipe"});
  const std::string image = Temp / "sample.img";
  MakeExt2(image, "2048", {"-t", "ext2"}, tree);
  // mke2fs -d copies the host owner; the gid is set so it is 0 whoever runs the tests.
  for (const char* command : {"mknod null c 1 3", "sif sizes/thirty uid 65534", "sif sizes/thirty gid 0",
                              "sif big size 3000000000", "sif big2 size 3000000000"})
    Debugfs(image, command, true);
  return image;
}

std::string TUiFixture::PartitionedDisk()
{
  const std::string disk = Temp / "disk0";
  Run({"truncate", "-s", "8M", disk});
  const TRunResult table = Run({"sfdisk", "--quiet", "--no-reread", "--no-tell-kernel", disk},
                               "label: dos\nstart=2048, size=4096, type=83\nstart=6144, size=4096, type=83\n");
  if (table.ExitCode != 0)
    throw std::runtime_error("sfdisk failed: " + table.Output);
  // Each offset is a start sector times 512 bytes: 2048 gives 1048576 and 6144 gives 3145728.
  for (const char* offset : {"offset=1048576", "offset=3145728"})
    MakeExt2(disk, "2048", {"-t", "ext2", "-E", offset});
  return disk;
}

QTreeWidgetItem* TopNode(TMainForm& form, int index) { return form.TreeView1->topLevelItem(index); }

QTreeWidgetItem* ChildNamed(QTreeWidgetItem* node, const QString& text)
{
  // A null node gives null, so lookups can be nested without checks; of equal names the first
  // wins.
  for (int i = 0; node && i < node->childCount(); ++i)
    if (node->child(i)->text(0) == text)
      return node->child(i);
  return nullptr;
}

QStringList ChildTexts(QTreeWidgetItem* node)
{
  QStringList texts;
  for (int i = 0; node && i < node->childCount(); ++i)
    texts << node->child(i)->text(0);
  return texts;
}

QStringList ListedNames(TMainForm& form)
{
  QStringList names;
  const TFileListModel& model = form.ListView1->Model();
  for (int row = 0; row < model.rowCount(); ++row)
    names << model.data(model.index(row, fcName), Qt::DisplayRole).toString();
  return names;
}

QStringList ListedFiles(TMainForm& form)
{
  QStringList names;
  const TFileListModel& model = form.ListView1->Model();
  for (int row = 0; row < model.rowCount(); ++row)
    if (!IsDirectoryMode(model.Record(row)->Mode))
      names << model.data(model.index(row, fcName), Qt::DisplayRole).toString();
  return names;
}
