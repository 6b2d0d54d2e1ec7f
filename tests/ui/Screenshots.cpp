// Shows the window on a real display (run under xvfb-run by
// scripts/screenshots.sh) and saves what the screen shows: the first screen
// without disks and with a partitioned disk, the main window in the details
// view (sorted by size, filtered), and the properties dialog of a volume's
// top node and of a symbolic link.
#include "volume/LinuxPartition.h"
#include "volume/ModeString.h"
#include "platform/DeviceTable.h"
#include "files/INode.h"
#include "files/PathWalk.h"
#include "settings/Options.h"
#include "settings/SoftwareRegistry.h"
#include "ui/MainForm.h"
#include "ui/NameOrder.h"
#include "ui/PropertiesDlg.h"
#include "ui/TreeNode.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTreeWidget>
#include <cstdio>

namespace {

void Settle()
{
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents();
    QThread::msleep(25);
  }
}

bool SaveScreen(const QRect& area, const QString& path)
{
  Settle();
  const QPixmap shot = QApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  return shot.save(path);
}

QTreeWidgetItem* Child(QTreeWidgetItem* node, const QString& text)
{
  for (int i = 0; i < node->childCount(); ++i)
    if (node->child(i)->text(0) == text)
      return node->child(i);
  return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName("Zarnfeld");
  if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor")
    QIcon::setThemeName("Adwaita");
  if (argc != 4) {
    std::fprintf(stderr, "usage: ui_screenshots IMAGE DISK OUTPUT-FOLDER\n");
    return 2;
  }
  const QString image = argv[1];
  const std::string disk = argv[2];
  const QDir out(argv[3]);
  // The sample volume only: the machine's own disks stay out of the picture.
  TScopedDeviceTable devices;
  devices->SetPhysicalDrives({});
  devices->SetDriveLetters({});
  QTemporaryDir settingsFolder;
  TScopedSettingsFolder settings(settingsFolder.path());
  {
    TOptions options;
    options.ViewStyle = 3;
    options.ShowDebug = true;
    options.DebugLevel = 1;
  }

  // The first screen: nothing found, then a disk with two Linux partitions.
  for (const bool withDisk : {false, true}) {
    if (withDisk)
      devices->SetPhysicalDrives({disk});
    TMainForm first;
    first.move(0, 0);
    first.FormCreate();
    first.resize(860, 560);
    if (!SaveScreen(first.frameGeometry(), out.filePath(withDisk ? "first-screen-disk.png" : "first-screen-empty.png")))
      return 1;
    first.close();
  }
  devices->SetPhysicalDrives({});

  TMainForm form;
  form.move(0, 0);
  form.FormCreate({image});
  form.resize(860, 560);
  QTreeWidgetItem* top = form.TreeView1->topLevelItem(0);
  top->setExpanded(true);
  QTreeWidgetItem* home = Child(top, "home");
  home->setExpanded(true);
  QTreeWidgetItem* user = Child(home, "user");
  user->setExpanded(true);
  form.TreeView1->setCurrentItem(user);
  // Sorted by size, largest first, and filtered by the names holding an o.
  form.ListView1->SortBy(fcSize, Qt::DescendingOrder);
  form.FilterEdit->setText("o");
  form.ListView1->FocusList();
  form.ListView1->Selection()->select(form.ListView1->Model().index(1, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  const QRect frame = form.frameGeometry();
  if (!SaveScreen(frame, out.filePath("main-window-details.png")))
    return 1;

  // The inodes go before the window closes their volume.
  {
    TPropertiesDlg dialog(&form);
    TNodeData& data = *NodeData(top);
    TLinuxPartition& volume = *data.Volume;
    TINode inode(volume, data.InodeNumber);
    dialog.Fill(&volume.Geometry().Superblock(), &volume, QString::fromStdString(ModeString(data.Mode)), NameText(data.Name), &inode);
    dialog.show();
    dialog.move(frame.right() - dialog.frameGeometry().width() - 40, 40);
    Settle();
    if (!SaveScreen(dialog.frameGeometry(), out.filePath("properties-superblock.png")))
      return 1;
    dialog.Tabs()->setCurrentIndex(0);
    if (!SaveScreen(dialog.frameGeometry(), out.filePath("properties-file.png")))
      return 1;
    dialog.close();

    // A symbolic link's file page: its target where a file has block numbers.
    const TWalkedPath link = WalkPath(volume, {"notes"}, 1);
    if (link.Stop != TWalkedPath::Whole)
      return 1;
    TINode linkINode(volume, link.INode);
    TPropertiesDlg linkDialog(&form);
    linkDialog.Fill(nullptr, nullptr, QString::fromStdString(ModeString(linkINode.Rec.i_mode())), "notes", &linkINode);
    linkDialog.show();
    linkDialog.move(frame.right() - linkDialog.frameGeometry().width() - 40, 40);
    Settle();
    if (!SaveScreen(linkDialog.frameGeometry(), out.filePath("properties-symlink.png")))
      return 1;
    linkDialog.close();
  }
  form.close();
  return 0;
}
