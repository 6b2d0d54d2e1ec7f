// Start-up, the volume list, Open File, Rescan and the orderly shutdown.
#include "ui/MainForm.h"
#include "ui/WindowPassphrase.h"
#include "blocks/ImageFormats.h"
#include "discovery/DiskContent.h"

#include "volume/LinuxPartition.h"
#include "settings/Options.h"
#include "ui/Dialogs.h"
#include "ui/EmptyTreeHint.h"
#include "ui/NodeIcons.h"
#include "ui/OsVersion.h"
#include "ui/TreeNode.h"
#include "ui/UpdateBatch.h"
#include "ui/UDisks2Service.h"
#include "ui/VolumeNode.h"
#include "platform/DeviceTable.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTreeWidget>
#include <algorithm>
#include <vector>

bool TMainForm::FormCreate(const QStringList& imagePaths)
{
  Volumes.clear();
  CurrentNode = nullptr;
  Opts = std::make_unique<TOptions>();
  ReportSettingsProblems();
  ApplyOptions();
  RestoreWindowState();

  // Paint the empty window before the disks are scanned.
  show();
  raise();
  activateWindow();
  QApplication::processEvents();
  ListView1->FitFixedColumns(); // in the font the shown window has

  if (const auto line = OperatingSystemLine())
    Log(*line, dlOff);
  else
    Log("Could not get Version info!", dlOff);

  // A scan that fails part-way keeps the volumes it found: they get their
  // nodes all the same.
  // Disks the user may not open are a note, not a box at every start: most
  // starts are for an image, and a desktop user is not in group disk.
  std::vector<std::string> refused;
  Run([&] { ScanForPartitions(Volumes, &refused); });
  // Takes refused by reference and can change it, so the status note is written afterwards and
  // counts what is left.
  Run([&] { ListRefusedDisks(refused); });
  NoteRefusedDisks(refused);
  for (auto& volume : Volumes)
    Run([&] {
      // Only volumes that ListRefusedDisks added have a service block, so only those are checked
      // for mount points. With write support off neither branch runs.
      const TServiceBlock* listed = ServiceBlockOf(*volume);
      if (listed && !listed->MountPoints.empty() && Options().WriteSupport)
        Log("Writing disabled on " + volume->DisplayName() + ": the filesystem is mounted at " +
              listed->MountPoints.front(),
            dlOff);
      else if (Options().WriteSupport)
        AskWriteSupport(*volume, "Do you wish to enable experimental write support for the partition " +
                                     QString::fromStdString(volume->DisplayName()) +
                                     ".  (Please read the readme before answering yes!)");
      AddVolumeNode(*volume);
    });
  for (const QString& path : imagePaths)
    Run([&] { OpenImage(path); });
  // Nothing found and nothing named: the empty tree says so and offers Open File.
  UpdateEmptyTreeHint();
  return true;
}

void TMainForm::NoteRefusedDisks(const std::vector<std::string>& refused)
{
  const int n = int(refused.size());
  StatusNote->setText(n == 0   ? QString()
                      : n == 1 ? QStringLiteral("1 disk needs authorization: Rescan to ask")
                               : QString("%1 disks need authorization: Rescan to ask").arg(n));
}

void TMainForm::UseDiskService(std::unique_ptr<TUDisks2Service> service)
{
  // The table must let go of the old service first: the assignment below destroys it, and the
  // table was given its bare address.
  if (DiskService)
    TDeviceTable::Instance().SetBroker(PreviousBroker);
  DiskService = std::move(service);
  if (DiskService)
    PreviousBroker = TDeviceTable::Instance().SetBroker(DiskService.get());
}

// Appends volumes built from the disk service's block list. If the service gives no list, refused
// stays as it was and the status note still counts every disk.
void TMainForm::ListRefusedDisks(std::vector<std::string>& refused)
{
  if (refused.empty())
    return;
  if (!DiskService)
    UseDiskService(std::make_unique<TUDisks2Service>());
  const auto blocks = DiskService->ListBlocks();
  if (!blocks)
    return;
  TScanOptions scan;
  scan.NonStandard = Options().NonStandard;
  scan.Prefix = Options().Prefix;
  scan.LookInside = Options().LookInside;
  // listed[i] belongs to Volumes[first + i]: with 3 volumes before the call and 2 blocks returned,
  // listed[1] goes with Volumes[4]. AddServiceVolumes must append one volume per returned block,
  // in that order.
  const size_t first = Volumes.size();
  const std::vector<TServiceBlock> listed = AddServiceVolumes(*blocks, scan, refused, Volumes);
  for (size_t i = 0; i < listed.size(); ++i) {
    DiskService->Offer(listed[i]);
    ServiceBlocks[Volumes[first + i].get()] = listed[i];
  }
}

// Gives null for a volume without a service block. The pointer leads into the map, so do not keep
// it past ClearVolumes.
const TServiceBlock* TMainForm::ServiceBlockOf(const TLinuxPartition& volume) const
{
  const auto found = ServiceBlocks.find(&volume);
  return found == ServiceBlocks.end() ? nullptr : &found->second;
}

// The keys of ServiceBlocks are volume addresses, so both are emptied together; a key left behind
// could match a new volume that happens to get the same address.
void TMainForm::ClearVolumes()
{
  ServiceBlocks.clear();
  Volumes.clear();
}

void TMainForm::UpdateEmptyTreeHint() { EmptyTreeHint->setVisible(TreeView1->topLevelItemCount() == 0); }

void TMainForm::ReportSettingsProblems()
{
  if (Options().Problems().empty())
    return;
  QString text;
  for (const std::string& problem : Options().Problems())
    text += QString::fromStdString(problem) + "\n";
  Dialogs().Error(text + "in " + QFile::decodeName(Options().SettingsFile().c_str()) +
                  "\n\nThose options start with their defaults. The file is left as it is until the options are "
                  "saved with OK in View > Options.");
}

// FormCreate and OpenImage ask before adding the node, so the answer is in place before LoadNode
// opens the volume.
void TMainForm::AskWriteSupport(TLinuxPartition& volume, const QString& question)
{
  if (Dialogs().Confirm(question, TConfirmButtons::YesNo))
    volume.EnableWriting();
}

// The node owns its record, but the record only refers to the volume. Volumes must keep it alive
// as long as the node exists, so Rescan and FormClose clear the tree first.
void TMainForm::AddVolumeNode(TLinuxPartition& volume)
{
  auto record = std::make_unique<TNodeData>();
  record->Volume = &volume;
  auto* node = new TTreeNode(std::move(record), QString());
  node->setIcon(0, NodeIcon(niVolume));
  TreeView1->addTopLevelItem(node);
  ShowVolumeFacts(node);
  EmptyTreeHint->hide();
  UpdateVolumeBox();
}

void TMainForm::ShowVolumeFacts(QTreeWidgetItem* node)
{
  const TNodeData* record = NodeData(node);
  if (!record || !record->Volume || node->parent())
    return;
  const TLinuxPartition& volume = *record->Volume;
  const TServiceBlock* listed = ServiceBlockOf(volume);
  node->setText(0, VolumeNodeText(DescribeVolume(volume, listed ? listed->IdType : std::string())));
  // The whole path or device: the node names only the file or partition.
  uint32_t error = 0;
  // A path that does not resolve is no failure here; the device path is shown instead.
  const auto target = TDeviceTable::Instance().Resolve(volume.Device().DevicePath(), &error);
  QString where = QFile::decodeName((target ? target->HostPath : volume.Device().DevicePath()).c_str());
  // Image files have a negative drive index and show the path alone. Partition 2 starting at byte
  // 1048576 of /dev/sda gives "/dev/sda, partition 2 at byte 1048576".
  if (volume.Device().DriveIndex() >= 0)
    where += QString(", partition %1 at byte %2").arg(volume.Device().PartitionNumber()).arg(volume.Device().StartOffset());
  node->setToolTip(0, where);
  UpdateVolumeBox();
}

int32_t TMainForm::ScanForPartitions(TVolumeList& volumes, std::vector<std::string>* refused)
{
  // Read afresh at every call: a changed option counts from the next scan.
  TScanOptions scan;
  scan.ScanType = Options().ScanType;
  scan.NonStandard = Options().NonStandard;
  scan.Floppy = Options().Floppy;
  scan.Prefix = Options().Prefix;
  scan.LookInside = Options().LookInside;
  // Skipping goes with having a list: a caller who passes none does not get disks left out
  // silently.
  scan.SkipUnopened = refused != nullptr;
  scan.Refused = refused;
  return ::ScanForPartitions(scan, volumes);
}

void TMainForm::OpenFile1Click()
{
  const auto path = Dialogs().OpenFile("Open Image",
                                       "Disk and filesystem images|*.img;*.raw;*.bin;*.dd;*.ext2;*.ext3;*.ext4;*.qdv;"
                                       "*.qcow2;*.qcow;*.vdi;*.vmdk;*.vhd;*.vhdx|"
                                       "qudev files|*.qdv|All files|*.*",
                                       QString::fromStdString(Options().ImageFolder));
  if (!path)
    return;
  // Stored before the image is opened, so the next Open File starts in this folder even if opening
  // fails.
  Options().ImageFolder = QFileInfo(*path).absolutePath().toStdString();
  OpenImage(*path);
}

void TMainForm::OpenImage(const QString& path)
{
  // The display name is the path itself: keep it whole, not relative.
  const QString fullPath = QFileInfo(path).absoluteFilePath();
  // The same file twice would be two volumes writing back over each other:
  // its node is shown instead.
  if (QTreeWidgetItem* node = ImageNode(fullPath)) {
    Log(fullPath.toStdString() + " is open already", dlLow);
    TreeView1->setCurrentItem(node);
    NoteRecentImage(fullPath);
    return;
  }
  // True also covers a container that failed and was reported, so it is not added again as a plain
  // volume.
  if (OpenContainerImage(fullPath)) {
    NoteRecentImage(fullPath);
    return;
  }
  Volumes.push_back(std::make_unique<TLinuxPartition>(QFile::encodeName(fullPath).toStdString()));
  TLinuxPartition& volume = *Volumes.back();
  if (Options().WriteSupport)
    AskWriteSupport(volume, "Do you wish to enable experimental write support for this file ?");
  AddVolumeNode(volume);
  NoteRecentImage(fullPath);
}

// False means nothing was added and OpenImage goes on to treat the file as a plain image: it could
// not be opened here, or is neither a LUKS container nor a physical volume.
bool TMainForm::OpenContainerImage(const QString& fullPath)
{
  const std::string path = QFile::encodeName(fullPath).toStdString();
  TFileHandle handle;
  if (!handle.Open(path, TAccess::Read, TShare::Read, TDisposition::OpenExisting))
    return false;
  try {
    TSharedSource disk = OpenDisk(std::move(handle));
    const TDiskContent content = RecogniseContent(*disk, 0, static_cast<int64_t>(disk->Size()));
    if (content.Kind != TContentKind::LuksContainer && content.Kind != TContentKind::PhysicalVolume)
      return false;
    TWindowPassphrase prompt(Dialogs());
    TVolumeStack stack({{disk, {}}}, &prompt);
    for (const auto& level : stack.Levels())
      Log(std::string(2 * static_cast<size_t>(level.Depth), ' ') + level.What + " " + level.Name + " " + level.Detail,
          dlLow);
    const auto warnings = stack.TakeWarnings();
    for (const auto& warning : warnings)
      DebugWarning(warning);
    for (const auto& source : stack.Filesystems()) {
      Volumes.push_back(std::make_unique<TLinuxPartition>(source));
      AddVolumeNode(*Volumes.back());
    }
    if (stack.Filesystems().empty()) {
      std::string why = path + " holds no filesystem that can be read";
      for (const auto& warning : warnings)
        why += "\n" + warning;
      Dialogs().Error(QString::fromStdString(why));
    }
  } catch (const ESourceError& e) {
    Dialogs().Error(QString::fromStdString(e.what()));
  }
  return true;
}

// Canonical paths resolve links, so an open image is also found through a link that points to it.
// A file that does not exist has an empty canonical path and matches no node.
QTreeWidgetItem* TMainForm::ImageNode(const QString& path) const
{
  const QString file = QFileInfo(path).canonicalFilePath();
  if (file.isEmpty())
    return nullptr;
  for (int i = 0; i < TreeView1->topLevelItemCount(); ++i) {
    QTreeWidgetItem* node = TreeView1->topLevelItem(i);
    const TNodeData* record = NodeData(node);
    if (record && record->Volume && record->Volume->Device().DriveIndex() < 0 &&
        QFileInfo(QFile::decodeName(record->Volume->Device().DevicePath().c_str())).canonicalFilePath() == file)
      return node;
  }
  return nullptr;
}

namespace {

bool IsImage(const TLinuxPartition& volume) { return volume.Device().DriveIndex() < 0; }

// Lists a node before its children and stops at a collapsed one, so whatever is expanded below a
// collapsed node is not recorded.
void CollectExpanded(QTreeWidgetItem* node, std::vector<QTreeWidgetItem*>& expanded)
{
  if (!node->isExpanded())
    return;
  expanded.push_back(node);
  for (int i = 0; i < node->childCount(); ++i)
    CollectExpanded(node->child(i), expanded);
}

} // namespace

// Nodes leave the tree before the volumes they refer to are closed; the kept image nodes return
// behind the new ones.
void TMainForm::RescanPartitions1Click()
{
  // The image files opened stay open, as the user left them, unless the
  // user closes them with the partitions.
  const auto images = std::count_if(Volumes.begin(), Volumes.end(), [](const auto& v) { return IsImage(*v); });
  const bool closeImages =
      images > 0 &&
      Dialogs().Confirm(QString("Rescan Partitions finds the disks anew. Close the %1 as well?\n\n"
                                "No keeps them open as they are.")
                            .arg(images == 1 ? QString("opened image file") : QString("%1 opened image files").arg(images)),
                        TConfirmButtons::YesNo);
  TUpdateBatch batch(TreeView1);
  QList<QTreeWidgetItem*> keptNodes;
  std::vector<QTreeWidgetItem*> expanded;
  TVolumeList keptVolumes;
  QTreeWidgetItem* shown = CurrentNode;
  bool shownKept = false;
  {
    // While this is above zero TreeView1Change returns at once, so selection changes caused by
    // removing nodes do not load or list anything.
    ++Resetting;
    // Runs backwards because taking a node shifts those after it; prepend restores the order. With
    // image A, a disk and image B, B is taken at index 2, then A at 0, giving A, B.
    for (int i = TreeView1->topLevelItemCount() - 1; i >= 0; --i) {
      QTreeWidgetItem* node = TreeView1->topLevelItem(i);
      const TNodeData* record = NodeData(node);
      if (closeImages || !record || !record->Volume || !IsImage(*record->Volume))
        continue;
      // Recorded before the node is taken, since the view forgets which items are expanded once
      // they leave it.
      CollectExpanded(node, expanded);
      for (QTreeWidgetItem* n = shown; n; n = n->parent())
        shownKept = shownKept || n == node;
      keptNodes.prepend(TreeView1->takeTopLevelItem(i));
    }
    // The list holds pointers to records that clear() is about to delete, so it is emptied first.
    // Resetting Shown keeps FillFileList from pushing the location of a removed volume onto
    // BackStack.
    if (!shownKept) {
      EmptyFileList();
      Shown = {};
    }
    TreeView1->clear();
    --Resetting;
  }
  for (auto& volume : Volumes)
    if (!closeImages && IsImage(*volume))
      keptVolumes.push_back(std::move(volume));
  // Moving a volume out leaves a null pointer in its slot, which the closing loop below would
  // dereference.
  std::erase(Volumes, nullptr);
  // Every volume is closed even when one fails to write back, and every
  // volume found gets its node even when the scan fails part-way; the first
  // failure is shown once the tree is whole again.
  std::exception_ptr failure;
  for (auto& volume : Volumes) {
    try {
      volume->Close();
    } catch (...) {
      if (!failure)
        failure = std::current_exception();
    }
  }
  ClearVolumes();
  std::vector<std::string> refused;
  try {
    ScanForPartitions(Volumes, &refused);
    ListRefusedDisks(refused);
  } catch (...) {
    if (!failure)
      failure = std::current_exception();
  }
  // Done before the kept volumes are put back, since those still have their nodes and would get a
  // second one.
  for (auto& volume : Volumes)
    AddVolumeNode(*volume);
  for (auto& volume : keptVolumes)
    Volumes.push_back(std::move(volume));
  TreeView1->addTopLevelItems(keptNodes);
  for (QTreeWidgetItem* node : expanded)
    node->setExpanded(true);
  // Back and Forward forget the volumes that went.
  const auto gone = [this](const TLocation& l) {
    return std::none_of(Volumes.begin(), Volumes.end(), [&](const auto& v) { return v.get() == l.Volume; });
  };
  std::erase_if(BackStack, gone);
  std::erase_if(ForwardStack, gone);
  if (shownKept)
    TreeView1->setCurrentItem(shown);
  UpdateLocation();
  UpdateEmptyTreeHint();
  NoteRefusedDisks(refused);
  // Thrown last, with the tree and both stacks already updated. The box for refused disks is then
  // not shown.
  if (failure)
    std::rethrow_exception(failure);
  // Asked for: a rescan that cannot open a disk says so in a box.
  if (!refused.empty())
    Dialogs().Error("This program requires Administrator privileges to run");
}

void TMainForm::Exit1Click() { close(); }

void TMainForm::closeEvent(QCloseEvent* event)
{
  FormClose();
  event->accept();
}

void TMainForm::FormClose()
{
  if (Closed)
    return;
  // Set before the work, so a second call does nothing even if the first one failed part-way.
  Closed = true;
  try {
    {
      TUpdateBatch batch(TreeView1);
      // The nodes and the list refer to records and volumes, so both are emptied before the
      // volumes are closed and destroyed.
      TreeView1->clear();
    }
    {
      TUpdateBatch batch(ListView1);
      ListView1->Model().Clear();
      CurrentNode = nullptr;
    }
    SaveWindowState();
    // Closed by a call rather than left to destruction, so that a failed write-back reaches the
    // catch and is shown.
    for (auto& volume : Volumes)
      volume->Close();
    ClearVolumes();
    Opts.reset(); // saves the options
  } catch (const std::exception& error) {
    Dialogs().Error(QString::fromStdString(error.what()) + "\nAn exception has occurred while quitting application.");
  }
}
