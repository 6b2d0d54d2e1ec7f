// Export and import on 4096-byte-block images against debugfs, mke2fs -d and
// cat (the floor), in one run.
#include "BenchSupport.h"
#include "TransferFixture.h"
#include "volume/LinuxPartition.h"
#include "platform/DeviceTable.h"
#include "files/INode.h"
#include "files/Namespace.h"
#include "settings/SoftwareRegistry.h"
#include "support/Run.h"
#include "support/TempDir.h"
#include "ui/ExportCommands.h"
#include "transfer/ExportData.h"
#include "transfer/ImportData.h"
#include "QuietDialogs.h"
#include "ui/Dialogs.h"
#include "ui/MainForm.h"
#include "ui/TreeNode.h"

#include <QApplication>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Best of this many runs; ZARNFELD_BENCH_RUNS changes it.
const int Runs = qEnvironmentVariableIsSet("ZARNFELD_BENCH_RUNS")
                     ? std::max(1, qEnvironmentVariableIntValue("ZARNFELD_BENCH_RUNS"))
                     : 3;

// Passed to BestOf as the untimed step before each run, so every import starts from the same empty
// volume. The sparse copy keeps the image's unused space from being written out.
void Fresh(const std::string& from, const std::string& to)
{
  fs::remove(to);
  MustRun({"cp", "--sparse=always", from, to});
}

// count files of 100 to 8000 bytes, spread over folders of 500 when nested.
void MakeTree(const std::string& root, int count, bool nested)
{
  // A fixed seed, so every run of the benchmark gets the same file sizes.
  uint32_t x = 12345;
  std::string bytes(8000, 'z');
  for (int i = 0; i < count; ++i) {
    // Unsigned arithmetic wraps at 2^32. The first x is 3554416254; shifted right by 8 it is
    // 13884438, which leaves 2381 modulo 7901, so file0 has 2481 bytes. The largest size, 100 +
    // 7900, is just the length of bytes.
    x = x * 1103515245 + 12345;
    const size_t size = 100 + (x >> 8) % 7901;
    const std::string dir = nested ? root + "/d" + std::to_string(i / 500) : root;
    // A nested folder is made when its first file comes up: file499 goes to d0, and file500 makes
    // d1. In a flat tree dir is the root each time, and making it again does nothing.
    if (i % 500 == 0)
      fs::create_directories(dir);
    std::ofstream(dir + "/file" + std::to_string(i), std::ios::binary).write(bytes.data(), std::streamsize(size));
  }
}


// Writing is enabled before Open, the order kept wherever this benchmark opens a volume to change
// it.
std::unique_ptr<TLinuxPartition> OpenVolume(const std::string& image, bool writable)
{
  auto volume = std::make_unique<TLinuxPartition>(image);
  if (writable)
    volume->EnableWriting();
  volume->Open();
  return volume;
}

void ExportFile(TTempDir& dir)
{
  const std::string host = dir / "host-file";
  fs::create_directories(host);
  MustRun({"dd", "if=/dev/urandom", "of=" + host + "/big", "bs=1M", "count=256", "status=none"});
  const std::string image = dir / "file.img";
  MakeExt2(image, "80000", {"-t", "ext2", "-b", "4096"}, host);
  // Opened once, outside the timing, as is the lookup of /big; each run below pays for its own
  // TINode and the copying.
  auto volume = OpenVolume(image, false);
  const TINodeNo ino = LookUp(*volume, "/big");
  const std::string out = dir / "out.bin";
  const double ours = BestOf(Runs, [&] {
    TINode inode(*volume, ino);
    ExportData(inode, out, nullptr, false);
  });
  // Has to come before the debugfs and cat runs, which write to the same out and would hide a
  // short export.
  if (fs::file_size(out) != fs::file_size(host + "/big"))
    throw std::runtime_error("export produced the wrong size");
  const double dump = BestOf(Runs, [&] { MustRun({"debugfs", "-R", "dump /big " + out, image}); });
  const double cat = BestOf(Runs, [&] { MustRun({"sh", "-c", "cat '" + host + "/big' > '" + out + "'"}); });
  Report("export a 256 MiB file", ours, "debugfs dump", dump, 0.5);
  // A target of 0 makes Report print the ratio without a goal: cat only shows how fast a plain
  // copy gets.
  Report("export a 256 MiB file", ours, "cat (the floor)", cat, 0);

  // Import of the same bytes into a fresh, empty volume.
  const std::string empty = dir / "empty.img", work = dir / "work.img";
  MakeExt2(empty, "80000", {"-t", "ext2", "-b", "4096"});
  const double in = BestOf(
      Runs,
      [&] {
        // target is declared before inode, so inode is destroyed first and the volume after it,
        // both still inside the timed run. Inode 2 is the root directory of an ext2 volume.
        auto target = OpenVolume(work, true);
        TINode inode(*target, CreateFileINode(*target, TINodeNo(2), "big"));
        ImportData(inode, host + "/big", nullptr);
      },
      [&] { Fresh(empty, work); });
  // The volume needs renewing here too, since each run leaves a file named big behind.
  const double write = BestOf(
      Runs, [&] { MustRun({"debugfs", "-w", "-R", "write " + host + "/big big", work}); }, [&] { Fresh(empty, work); });
  Report("import a 256 MiB file", in, "debugfs write", write, 0.7);
  fs::remove(work);
  fs::remove(image);
  fs::remove(empty);
}

// The tree export as the window runs it: loading each folder, then its files.
void ExportTree(TTempDir& dir)
{
  const std::string host = dir / "host-tree";
  MakeTree(host + "/tree", 20000, true);
  const std::string image = dir / "tree.img";
  MakeExt2(image, "100000", {"-t", "ext2", "-b", "4096", "-N", "30000"}, host);

  // With no drives and no drive letters in the table, the image is what the window shows as its
  // first top-level item, which topLevelItem(0) below relies on.
  TScopedDeviceTable devices;
  devices->SetPhysicalDrives({});
  devices->SetDriveLetters({});
  TScopedSettingsFolder settings(QString::fromStdString(dir / "settings"));
  const std::string out = dir / "tree-out";
  // rdump copies into a folder that must already exist, so it is emptied and made again before
  // each run, outside the timing.
  const double rdump = BestOf(
      Runs, [&] { MustRun({"debugfs", "-R", "rdump /tree " + out, image}); },
      [&] {
        fs::remove_all(out);
        fs::create_directory(out);
      });
  const double ours = BestOf(
      Runs,
      [&] {
        // A new window for each run, so that nothing loaded by the run before is reused and
        // opening the image counts, as it does for debugfs.
        TQuietDialogs dialogs;
        TMainForm form(&dialogs);
        form.FormCreate({QString::fromStdString(image)});
        TExportCommands commands(form);
        QTreeWidgetItem* top = form.TreeView1->topLevelItem(0);
        // The children have to be loaded before they can be counted. The root holds more than the
        // tree, lost+found for one, hence the search by name.
        form.LoadNode(top);
        for (int i = 0; i < top->childCount(); ++i)
          if (top->child(i)->text(0) == "tree")
            commands.ExportDirectory(top->child(i), out);
        form.close();
      },
      [&] {
        fs::remove_all(out);
        fs::create_directory(out);
      });
  Report("export a tree of 20,000 files", ours, "debugfs rdump", rdump, 1.0);
  fs::remove_all(out);

  // The same tree imported into a fresh volume, against mke2fs -d making one.
  const std::string empty = dir / "tree-empty.img", work = dir / "tree-work.img";
  // Shared by the empty volume and the one mke2fs fills, so both sides work with the same block
  // size and inode count.
  const std::vector<std::string> options = {"-t", "ext2", "-b", "4096", "-N", "30000"};
  MakeExt2(empty, "100000", options);
  const double in = BestOf(
      Runs,
      [&] {
        auto target = OpenVolume(work, true);
        // The import makes /tree itself and fills it from host/tree, while mke2fs is given host,
        // so both end with the same /tree.
        TINode root(*target, MakeDirectory(*target, TINodeNo(2), "tree"));
        ImportDirectory(root, host + "/tree", nullptr);
      },
      [&] { Fresh(empty, work); });
  // No Fresh here: making the volume is part of what mke2fs is timed for.
  const double mke2fs = BestOf(Runs, [&] { MakeExt2(work, "100000", options, host); });
  Report("import a tree of 20,000 files", in, "mke2fs -d", mke2fs, 1.5);
  fs::remove(work);
  fs::remove(empty);
  fs::remove(image);
  fs::remove_all(host);
}

// Puts all the files straight into the root, so one directory grows to 10,000 names, where
// ExportTree has at most 500 files in a folder.
void ImportFlat(TTempDir& dir)
{
  const std::string host = dir / "flat";
  MakeTree(host, 10000, false);
  const std::string empty = dir / "flat-empty.img", work = dir / "flat-work.img";
  MakeExt2(empty, "50000", {"-t", "ext2", "-b", "4096", "-N", "20000"});
  const double in = BestOf(
      Runs,
      [&] {
        auto target = OpenVolume(work, true);
        TINode root(*target, TINodeNo(2));
        ImportDirectory(root, host, nullptr);
      },
      [&] { Fresh(empty, work); });
  // One debugfs process works through all the lines; a process for each file would mostly time
  // starting debugfs. The list is built before the timing begins.
  std::string commands;
  for (int i = 0; i < 10000; ++i)
    commands += "write " + host + "/file" + std::to_string(i) + " file" + std::to_string(i) + "\n";
  const std::string commandFile = dir / "flat.cmd";
  // The temporary stream closes at the end of this statement, so the list is complete on disk
  // before debugfs reads it.
  std::ofstream(commandFile) << commands;
  const double write = BestOf(
      Runs, [&] { MustRun({"debugfs", "-w", "-f", commandFile, work}); }, [&] { Fresh(empty, work); });
  Report("import a folder of 10,000 files", in, "debugfs -f write lines", write, 1.0);
  fs::remove(work);
  fs::remove(empty);
  fs::remove_all(host);
}

} // namespace

int main(int argc, char** argv)
{
  // Has to be set before QApplication is constructed, which picks the platform then. Offscreen
  // needs no display; a value already in the environment wins.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Sections can be picked by name: file, tree, flat.
  const QStringList picked = QApplication::arguments().mid(1);
  // No names means every section, and an unknown name matches none. The order stays as below:
  // "flat file" still runs file first.
  auto wanted = [&](const char* name) { return picked.isEmpty() || picked.contains(name); };
  TTempDir dir;
  if (wanted("file"))
    ExportFile(dir);
  if (wanted("tree"))
    ExportTree(dir);
  if (wanted("flat"))
    ImportFlat(dir);
  return 0;
}
