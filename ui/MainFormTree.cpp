// The directory tree and the file list: lazy loading of directory nodes, the
// cached entry records and the list filled from them.
#include "ui/MainForm.h"

#include "volume/LinuxPartition.h"
#include "files/Directory.h"
#include "files/DumpINode.h"
#include "files/INode.h"
#include "files/OpenWithJournal.h"

#include "settings/Options.h"
#include "ui/Dialogs.h"
#include "ui/NodeIcons.h"
#include "ui/TreeNode.h"
#include "ui/UpdateBatch.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTreeWidget>

namespace {

void CopyInodeFields(TNodeData& record, const TINode& inode)
{
  record.Mode = inode.Rec.i_mode();
  record.Uid = inode.Rec.i_uid();
  record.Gid = inode.Rec.i_gid();
  record.Size = inode.Size();
  record.MTime = inode.Large().ModificationTime().Seconds;
}

bool IsWithin(QTreeWidgetItem* node, QTreeWidgetItem* ancestor)
{
  for (; node; node = node->parent())
    if (node == ancestor)
      return true;
  return false;
}

} // namespace

void TMainForm::LoadNode(QTreeWidgetItem* node)
{
  TNodeData* nodeData = NodeData(node);
  if (!nodeData || nodeData->Loaded)
    return;
  TUpdateBatch batch(TreeView1);
  TLinuxPartition& volume = *nodeData->Volume;
  if (!volume.IsOpen()) {
    // The node follows what opening found: the superblock's kind and size,
    // and whether the volume stayed writable (also when the open failed).
    try {
      const TJournalChoice journal = Options().ReplayJournals ? TJournalChoice::Replay : TJournalChoice::AsItStands;
      OpenWithJournal(volume, journal);
      // Writing was asked for, but the volume says it wants a check first.
      if (volume.NeedsCheck() &&
          Dialogs().Confirm(QFile::decodeName(volume.DisplayName().c_str()) +
                              " was not cleanly unmounted or has errors. Checking it with e2fsck first is safest.\n\n"
                              "Do you want to write to it anyway?",
                            TConfirmButtons::YesNo)) {
        volume.Close();
        volume.EnableWriting();
        volume.ForceWriting();
        OpenWithJournal(volume, journal);
      }
    } catch (...) {
      ShowVolumeFacts(node);
      throw;
    }
    ShowVolumeFacts(node);
  }

  // Everything is read before the tree changes, so a failure part-way
  // leaves neither children nor records behind.
  std::vector<std::unique_ptr<TNodeData>> directories;
  std::vector<std::unique_ptr<TNodeData>> files;
  {
    TINode dirINode(volume, nodeData->InodeNumber);
    DumpINode(dirINode);
    if (!node->parent()) // a top node shows the root's own fields
      CopyInodeFields(*nodeData, dirINode);
    TDirectory directory(volume, dirINode);
    TEntryList entries;
    directory.ReadEntries(entries);
    for (const TDirEntry& entry : entries) {
      if (entry.Name == "." || entry.Name == "..")
        continue;
      auto record = std::make_unique<TNodeData>();
      record->InodeNumber = entry.InodeNumber;
      record->ParentInodeNumber = nodeData->InodeNumber;
      record->Name = entry.Name;
      record->Volume = &volume;
      if (entry.InodeNumber > 0) {
        TINode inode(volume, entry.InodeNumber);
        CopyInodeFields(*record, inode);
      }
      (IsDirectoryMode(record->Mode) ? directories : files).push_back(std::move(record));
    }
  }

  std::vector<QString> names;
  names.reserve(directories.size());
  for (const auto& record : directories)
    names.push_back(NameText(record->Name));
  QList<QTreeWidgetItem*> children;
  children.reserve(qsizetype(directories.size()));
  for (size_t i : NameOrder(names)) {
    auto* child = new TTreeNode(std::move(directories[i]), names[i]);
    child->setIcon(0, NodeIcon(niDirectory));
    children.append(child);
  }
  node->addChildren(children);
  nodeData->Files = std::move(files);
  nodeData->Loaded = true;
  // Expanding another node, or a command walking the tree, leaves the list alone.
  if (node == SelectedNode())
    FillFileList(node);
  if (node->childCount() == 0)
    node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
}

void TMainForm::ResetNode(QTreeWidgetItem* node)
{
  TNodeData* nodeData = NodeData(node);
  if (!nodeData)
    return;
  // Not loaded first: a selection change while the children go must not
  // fill the list from records about to be discarded.
  nodeData->Loaded = false;
  const bool listed = CurrentNode && IsWithin(CurrentNode, node);
  ++Resetting;
  const QList<QTreeWidgetItem*> children = node->takeChildren();
  if (listed)
    EmptyFileList();
  for (QTreeWidgetItem* child : children)
    delete child; // with its children and every record below it
  --Resetting;
  nodeData->Files.clear();
  node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
}

namespace {

// Dot files and backups are hidden by their first character only: ~notes is
// a backup, notes~ is not.
bool Hidden(const TNodeData& record, const TOptions& options)
{
  if (record.Name.empty())
    return false;
  return (!options.ShowDotFiles && record.Name[0] == '.') || (!options.ShowBackups && record.Name[0] == '~');
}

} // namespace

void TMainForm::FillFileList(QTreeWidgetItem* node)
{
  TNodeData* nodeData = NodeData(node);
  if (!nodeData)
    return;
  TUpdateBatch batch(ListView1);
  const TLocation location = LocationOf(node);
  if (location != Shown) {
    if (!Travelling && Shown.Volume) {
      BackStack.push_back(Shown);
      ForwardStack.clear();
    }
    Shown = location;
    // A filter typed for one folder does not follow into the next.
    const QSignalBlocker blocker(FilterEdit);
    FilterEdit->clear();
    ListView1->Model().SetFilter({});
  }
  CurrentNode = node;
  std::vector<TNodeData*> shown;
  shown.reserve(nodeData->Files.size() + size_t(node->childCount()));
  if (Options().ShowFoldersInList)
    for (int i = 0; i < node->childCount(); ++i)
      if (TNodeData* folder = NodeData(node->child(i)); folder && !Hidden(*folder, Options()))
        shown.push_back(folder);
  for (const auto& record : nodeData->Files)
    if (!Hidden(*record, Options()))
      shown.push_back(record.get());
  ListView1->Model().SetRecords(std::move(shown));
  UpdateLocation();
}

void TMainForm::EmptyFileList()
{
  ListView1->Model().Clear();
  CurrentNode = nullptr;
  UpdateLocation();
}

QTreeWidgetItem* TMainForm::SelectedNode() const
{
  const QList<QTreeWidgetItem*> selected = TreeView1->selectedItems();
  return selected.isEmpty() ? nullptr : selected.front();
}

void TMainForm::TreeView1Expanding(QTreeWidgetItem* node)
{
  try {
    LoadNode(node);
  } catch (...) {
    // Refuse the expansion; the node keeps its button for another try.
    const QSignalBlocker blocker(TreeView1);
    node->setExpanded(false);
    throw;
  }
}

void TMainForm::TreeView1Change(QTreeWidgetItem* node)
{
  if (Resetting > 0)
    return;
  const TNodeData* nodeData = NodeData(node);
  if (!nodeData)
    return EmptyFileList();
  if (nodeData->Loaded)
    return FillFileList(node);
  // A folder never expanded is read now; one that cannot be read lists
  // nothing rather than the folder shown before.
  try {
    LoadNode(node);
  } catch (...) {
    EmptyFileList();
    throw;
  }
}

void TMainForm::SelectAll1Click() { ListView1->SelectAll(); }

void TMainForm::InvertSelection1Click() { ListView1->InvertSelection(); }
