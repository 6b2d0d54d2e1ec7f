// Start-up, the volume list, Open File, Rescan and the orderly shutdown.
#include "ui/MainForm.h"

#include "engine/LinuxPartition.h"
#include "settings/Options.h"
#include "ui/Contact.h"
#include "ui/Dialogs.h"
#include "ui/NodeIcons.h"
#include "ui/OsVersion.h"
#include "ui/TreeNode.h"
#include "ui/UpdateBatch.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QTreeWidget>

bool TMainForm::FormCreate(const QStringList& imagePaths)
{
  Volumes.clear();
  CurrentNode = nullptr;
  try {
    Opts = std::make_unique<TOptions>();
  } catch (const std::exception& error) {
    Dialogs().Error(QString::fromStdString(error.what()));
    return false;
  }
  ApplyOptions();

  // Paint the empty window before the disks are scanned.
  show();
  raise();
  activateWindow();
  QApplication::processEvents();

  if (const auto line = OperatingSystemLine())
    Log(*line, dlOff);
  else
    Log("Could not get Version info!", dlOff);

  // A scan that fails part-way keeps the volumes it found: they get their
  // nodes all the same.
  int32_t found = -1;
  Run([&] { found = ScanForPartitions(Volumes); });
  // Images named on the command line are what the user came for: no
  // complaint about partitions then.
  if (found == 0 && imagePaths.isEmpty())
    Dialogs().Information(QString("No Linux partitions were found.  If you beleive you have Linux partitions, "
                                  "please send an e-mail to %1 with a list of your partition configuration")
                              .arg(MaintainerContact));
  for (auto& volume : Volumes)
    Run([&] {
      if (Options().WriteSupport)
        AskWriteSupport(*volume, "Do you wish to enable experimintal write support for the partition " +
                                     QString::fromStdString(volume->DisplayName()) +
                                     ".  (Please read the readme before answering yes!)");
      AddVolumeNode(*volume);
    });
  for (const QString& path : imagePaths)
    Run([&] { OpenImage(path); });
  return true;
}

void TMainForm::AskWriteSupport(TLinuxPartition& volume, const QString& question)
{
  if (Dialogs().Confirm(question, TConfirmButtons::YesNo))
    volume.EnableWriting();
}

void TMainForm::AddVolumeNode(TLinuxPartition& volume)
{
  auto record = std::make_unique<TNodeData>();
  record->Volume = &volume;
  auto* node = new TTreeNode(std::move(record), QFile::decodeName(volume.DisplayName().c_str()));
  node->setIcon(0, NodeIcon(niVolume));
  node->setToolTip(0, node->text(0)); // an image's path rarely fits the pane
  TreeView1->addTopLevelItem(node);
}

int32_t TMainForm::ScanForPartitions(TVolumeList& volumes)
{
  // Read afresh at every call: a changed option counts from the next scan.
  TScanOptions scan;
  scan.ScanType = Options().ScanType;
  scan.NonStandard = Options().NonStandard;
  scan.Floppy = Options().Floppy;
  scan.Prefix = Options().Prefix;
  return ::ScanForPartitions(scan, volumes);
}

void TMainForm::OpenFile1Click()
{
  const auto path = Dialogs().OpenFile("Open qudev", "qudev files|*.qdv|All files|*.*");
  if (path)
    OpenImage(*path);
}

void TMainForm::OpenImage(const QString& path)
{
  // The display name is the path itself: keep it whole, not relative.
  const QString fullPath = QFileInfo(path).absoluteFilePath();
  Volumes.push_back(std::make_unique<TLinuxPartition>(QFile::encodeName(fullPath).toStdString()));
  TLinuxPartition& volume = *Volumes.back();
  if (Options().WriteSupport) {
    // Two writable volumes on one file would each write back their own
    // bitmaps and counts over the other's: the second stays read-only.
    if (IsOpenForWriting(fullPath))
      Log(fullPath.toStdString() + " is already open for writing: this volume stays read-only", dlOff);
    else
      AskWriteSupport(volume, "Do you wish to enable experimental write support for this file ?");
  }
  AddVolumeNode(volume);
}

bool TMainForm::IsOpenForWriting(const QString& path) const
{
  const QString file = QFileInfo(path).canonicalFilePath();
  if (file.isEmpty())
    return false;
  for (const auto& volume : Volumes)
    if (volume->IsWritable() && volume->DriveIndex() < 0 &&
        QFileInfo(QFile::decodeName(volume->DevicePath().c_str())).canonicalFilePath() == file)
      return true;
  return false;
}

void TMainForm::RescanPartitions1Click()
{
  TUpdateBatch batch(TreeView1);
  EmptyFileList();
  TreeView1->clear();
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
  Volumes.clear();
  try {
    ScanForPartitions(Volumes);
  } catch (...) {
    if (!failure)
      failure = std::current_exception();
  }
  for (auto& volume : Volumes)
    AddVolumeNode(*volume);
  if (failure)
    std::rethrow_exception(failure);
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
  Closed = true;
  try {
    {
      TUpdateBatch batch(TreeView1);
      TreeView1->clear();
    }
    {
      TUpdateBatch batch(ListView1);
      ListView1->Model().Clear();
      CurrentNode = nullptr;
    }
    for (auto& volume : Volumes)
      volume->Close();
    Volumes.clear();
    Opts.reset(); // saves the options
  } catch (const std::exception& error) {
    Dialogs().Error(QString::fromStdString(error.what()) + "\nAn exception has occured while quitting application.");
  }
}
