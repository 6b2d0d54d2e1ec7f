// The details list of a folder of 20,000 files: sorting it by size and one
// keystroke of the filter, against filling the list in its name order, all
// in one window in one run (the fill is the peer: a sort or a filter costs
// no more than showing the folder does).
#include "BenchSupport.h"
#include "QuietDialogs.h"
#include "settings/Options.h"
#include "settings/SoftwareRegistry.h"
#include "ui/MainForm.h"
#include "ui/TreeNode.h"

#include <QApplication>
#include <QLineEdit>
#include <QTreeView>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

constexpr int FileCount = 20000;
constexpr int Rounds = 7;

std::string MakeImage(const std::filesystem::path& root)
{
  const auto dir = root / "tree" / "dir";
  std::filesystem::create_directories(dir);
  // Sizes scattered over 0 to 4 KiB, so the sort moves nearly every row.
  for (int i = 0; i < FileCount; ++i)
    std::ofstream(dir / ("file" + std::to_string(i) + ".txt")) << std::string(size_t(i) * 7919 % 4096, 'x');
  const std::string image = (root / "big.img").string();
  MakeExt2(image, "262144", {"-t", "ext2", "-N", "22000"}, (root / "tree").string());
  return image;
}

// The list as the user sees it once the events are through.
void Shown(TMainForm& form)
{
  form.ListView1->DetailsView()->repaint();
  QApplication::processEvents();
}

} // namespace

int main(int argc, char** argv)
{
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const auto root = std::filesystem::temp_directory_path() / ("zarnfeld-list-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root);
  int result = 0;
  {
    TScopedSettingsFolder settings(QString::fromStdString((root / "settings").string()));
    {
      TOptions options;
      options.ViewStyle = 3; // details
    }
    const std::string image = MakeImage(root);
    TQuietDialogs dialogs;
    TMainForm form(&dialogs);
    form.FormCreate({QString::fromStdString(image)});
    QTreeWidgetItem* top = form.TreeView1->topLevelItem(0);
    form.TreeView1->setCurrentItem(top);
    top->setExpanded(true);
    QTreeWidgetItem* dir = top->child(0)->text(0) == "dir" ? top->child(0) : top->child(1);
    form.TreeView1->setCurrentItem(dir); // read once; every fill below is from the cache
    Shown(form);
    if (form.ListView1->Model().rowCount() != FileCount) {
      std::fprintf(stderr, "listed %d files, not %d\n", form.ListView1->Model().rowCount(), FileCount);
      return 1;
    }

    const double fill = BestOf(Rounds, [&] {
      form.FillFileList(dir);
      Shown(form);
    }, [&] { form.ListView1->SortBy(fcName, Qt::AscendingOrder); });
    const double sort = BestOf(Rounds, [&] {
      form.ListView1->SortBy(fcSize, Qt::AscendingOrder);
      Shown(form);
    }, [&] {
      form.ListView1->SortBy(fcName, Qt::AscendingOrder);
      Shown(form);
    });
    // One more character in the filter box: "file1" after "file" keeps 1 in 9.
    const double filter = BestOf(Rounds, [&] {
      form.FilterEdit->setText("file1");
      Shown(form);
    }, [&] {
      form.FilterEdit->setText("file");
      Shown(form);
    });
    if (form.ListView1->Model().rowCount() != 11111) {
      std::fprintf(stderr, "the filter kept %d rows, not 11111\n", form.ListView1->Model().rowCount());
      result = 1;
    }
    Report("sort 20,000 files by size", sort, "fill in name order", fill, 1.5);
    Report("one filter keystroke", filter, "fill in name order", fill, 1.0);
    form.close();
  }
  std::filesystem::remove_all(root);
  return result;
}
