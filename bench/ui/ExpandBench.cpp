// Selecting a directory of 20,000 files and filling the details list, against
// debugfs listing the same directory with ls -l, on one image in one run.
#include "BenchSupport.h"
#include "settings/Options.h"
#include "settings/SoftwareRegistry.h"
#include "QuietDialogs.h"
#include "ui/Dialogs.h"
#include "ui/MainForm.h"
#include "ui/TreeNode.h"

#include <QApplication>
#include <QTreeView>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// This is both the number of files written to the image and the row count the list must show.
constexpr int FileCount = 20000;
constexpr int Rounds = 5;


double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string MakeImage(const std::filesystem::path& root)
{
  const auto dir = root / "tree" / "dir";
  std::filesystem::create_directories(dir);
  for (int i = 0; i < FileCount; ++i)
    std::ofstream(dir / ("file" + std::to_string(i) + ".txt")) << i << '\n';
  const std::string image = (root / "big.img").string();
  // 22,000 inodes leave room for the 20,000 files, the directories and the inodes ext2 reserves.
  MakeExt2(image, "65536", {"-t", "ext2", "-N", "22000"}, (root / "tree").string());
  return image;
}

double TimeDebugfs(const std::string& image)
{
  double best = 1e9;
  for (int round = 0; round < Rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    // The time includes starting debugfs and opening the image, which the window has already done
    // when its own clock starts.
    MustRun({"debugfs", "-R", "ls -l /dir", image});
    best = std::min(best, Seconds(std::chrono::steady_clock::now() - start));
  }
  return best;
}

double TimeExplorer(const std::string& image)
{
  double best = 1e9;
  for (int round = 0; round < Rounds; ++round) {
    // A new window in each round means the folder has not been read in that window before the
    // clock starts.
    TQuietDialogs dialogs;
    TMainForm form(&dialogs);
    form.FormCreate({QString::fromStdString(image)});
    QTreeWidgetItem* top = form.TreeView1->topLevelItem(0);
    form.TreeView1->setCurrentItem(top); // the root: opens the volume
    top->setExpanded(true);
    QTreeWidgetItem* dir = nullptr;
    for (int i = 0; i < top->childCount(); ++i)
      if (top->child(i)->text(0) == "dir")
        dir = top->child(i);
    // Events left over from opening the volume and expanding the root are handled here, so they do
    // not count towards the selection.
    QApplication::processEvents();

    const auto start = std::chrono::steady_clock::now();
    form.TreeView1->setCurrentItem(dir); // selected: read and listed
    form.ListView1->DetailsView()->repaint(); // the list as the user sees it
    // Handling the queued events inside the timed part counts the work that the selection put off.
    QApplication::processEvents();
    const double elapsed = Seconds(std::chrono::steady_clock::now() - start);

    // The check stands after the clock has stopped, and keeps a partly filled list from passing as
    // a fast one.
    if (form.ListView1->Model().rowCount() != FileCount) {
      std::fprintf(stderr, "listed %d files, not %d\n", form.ListView1->Model().rowCount(), FileCount);
      std::exit(1);
    }
    best = std::min(best, elapsed);
    form.close();
  }
  return best;
}

} // namespace

int main(int argc, char** argv)
{
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The process id in the name keeps runs at the same time out of each other's files.
  const auto root = std::filesystem::temp_directory_path() / ("zarnfeld-ui-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root);
  {
    TScopedSettingsFolder settings(QString::fromStdString((root / "settings").string()));
    {
      // The options object has a block of its own, so its life ends before any window is built.
      TOptions options;
      options.ViewStyle = 3; // details
    }
    const std::string image = MakeImage(root);
    const double debugfs = TimeDebugfs(image);
    const double explorer = TimeExplorer(image);
    // Both times are kept in seconds and shown in milliseconds: 0.050 against 0.040 prints 50.0
    // ms, 40.0 ms and ratio 1.25. The target is just printed; missing it does not change the exit
    // code.
    std::printf("ui: select a folder of %d files into the details list: %.1f ms, debugfs ls -l: %.1f ms, "
                "ratio %.2f (target at most 2)\n",
                FileCount, explorer * 1000, debugfs * 1000, explorer / debugfs);
  }
  // The scoped settings object is gone by now, so nothing in this function still uses the folder
  // being deleted.
  std::filesystem::remove_all(root);
  return 0;
}
