#include "ui/EditCommands.h"

#include "volume/DebugLog.h"
#include "volume/EngineError.h"
#include "volume/LinuxPartition.h"
#include "files/Directory.h"
#include "files/INode.h"
#include "files/Namespace.h"
#include "ui/Dialogs.h"
#include "ui/Durably.h"
#include "ui/MainForm.h"
#include "ui/NameText.h"
#include "ui/NodeFormat.h"
#include "ui/RenameDelegate.h"
#include "ui/TreeNode.h"

#include <QAbstractItemView>
#include <QAction>
#include <QItemSelectionModel>
#include <QListView>
#include <QTreeView>
#include <QTreeWidget>
#include <unordered_map>
#include <unordered_set>

namespace {

const char* const NewFolderName = "new folder";
// rwxr-xr-x: a folder without permission bits could be entered by root alone
// once the volume is mounted.
constexpr uint16_t NewFolderPermissions = 0755;

std::set<std::string> NamesIn(TLinuxPartition& volume, TINodeNo directory)
{
  TINode inode(volume, directory);
  TEntryList entries;
  TDirectory(volume, inode).ReadEntries(entries);
  std::set<std::string> names;
  for (const TDirEntry& entry : entries)
    names.insert(entry.Name);
  return names;
}

// The row that shows this name, or -1.
int RowOf(const TFileListModel& model, const std::string& name)
{
  const auto& rows = model.Records();
  for (size_t row = 0; row < rows.size(); ++row)
    if (rows[row]->Name == name)
      return int(row);
  return -1;
}

// The engine finds an entry by the inode it names, so a file with another name
// in the same folder cannot be renamed or deleted by one name alone: the other
// name would be hit as well, or in its place.
void RequireEveryName(const TNodeData& directory, const std::vector<TNodeData*>& records, const std::string& what)
{
  const std::unordered_set<const TNodeData*> chosen(records.begin(), records.end());
  std::unordered_map<TINodeNo, const TNodeData*> inodes;
  for (const TNodeData* record : records)
    inodes.emplace(record->InodeNumber, record);
  for (const auto& other : directory.Files) {
    const auto it = inodes.find(other->InodeNumber);
    if (it != inodes.end() && !chosen.count(other.get()))
      throw EEngineError("Cannot " + what + " '" + it->second->Name + "' alone: '" + other->Name +
                         "' in the same folder names the same file");
  }
}

} // namespace

TEditCommands::TEditCommands(TMainForm& form) : QObject(&form), Form(form)
{
  setObjectName("EditCommands");
  for (const char* name : {"NewFolder1", "NewFolder2"})
    Form.Bind(Form.Action(name), [this] { NewFolder1Click(); });
  for (const char* name : {"Rename1", "Rename2", "Rename3"})
    Form.Bind(Form.Action(name), [this] { Rename1Click(); });
  Form.Bind(Form.Action("Delete2"), [this] { Delete2Click(); });
  Form.Bind(Form.Action("Delete3"), [this] { Delete3Click(); });
  // The File menu's and the Delete key's: the popup's delete of the focused pane.
  Form.Bind(Form.Action("Delete1"), [this] {
    if (Form.ListHasFocus())
      Delete2Click();
    else if (Form.TreeHasFocus())
      Delete3Click();
  });

  // Editing starts from the menu, by the slow second click on a selected
  // label, or by the platform's edit key; double clicks stay with expanding.
  const auto triggers = QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed;
  QTreeWidget* tree = Form.TreeView1;
  tree->setEditTriggers(triggers);
  new TRenameDelegate(
      [](const QModelIndex&) { return false; }, // a folder's name is all name
      [this, tree](const QModelIndex& index) { return TreeView1Editing(tree->itemFromIndex(index)); },
      [this, tree](const QModelIndex& index, const QString& text) {
        QTreeWidgetItem* node = tree->itemFromIndex(index);
        Form.Run([&] { TreeView1Edited(node, text); });
      },
      tree);

  TFileListView* list = Form.ListView1;
  auto recordAt = [list](const QModelIndex& index) -> TNodeData* {
    const TFileListModel& model = list->Model();
    if (!index.isValid() || index.row() >= model.rowCount())
      return nullptr;
    return model.Record(index.row());
  };
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(list->IconView()),
                                  static_cast<QAbstractItemView*>(list->DetailsView())}) {
    view->setEditTriggers(triggers);
    new TRenameDelegate(
        [recordAt](const QModelIndex& index) {
          const TNodeData* record = recordAt(index);
          return record && !IsDirectoryMode(record->Mode);
        },
        [this, recordAt](const QModelIndex& index) { return ListView1Editing(recordAt(index)); },
        [this, recordAt](const QModelIndex& index, const QString& text) {
          TNodeData* record = recordAt(index);
          Form.Run([&] { ListView1Edited(record, text); });
        },
        view);
  }
}

std::string TEditCommands::FreeFolderName(const std::set<std::string>& taken)
{
  std::string name = NewFolderName;
  for (int n = 2; taken.count(name); ++n)
    name = std::string(NewFolderName) + " (" + std::to_string(n) + ")";
  return name;
}

bool TEditCommands::IsTopNode(QTreeWidgetItem* node) const { return node && !node->parent(); }

bool TEditCommands::MayChange(const TNodeData& record)
{
  if (!record.Volume)
    return false;
  if (record.Volume->IsWritable())
    return true;
  Form.Dialogs().Information(ReadOnlyVolumeText(*record.Volume));
  return false;
}

QString ReadOnlyVolumeText(const TLinuxPartition& volume)
{
  return "The volume " + QString::fromStdString(volume.DisplayName()) +
         " is read-only and cannot be changed. Writing is offered when a volume is opened with the experimental "
         "write support switched on in the options; a volume with features this program cannot write stays "
         "read-only (the debug log names them).";
}

void TEditCommands::Reload(QTreeWidgetItem* node)
{
  const bool expanded = node->isExpanded();
  Form.ResetNode(node);
  Form.LoadNode(node);
  if (expanded)
    node->setExpanded(true); // this level only: the nodes below come back collapsed
}

void TEditCommands::NewFolder1Click()
{
  QTreeWidgetItem* node = Form.CurrentNode; // the folder the list shows
  TNodeData* data = NodeData(node);
  if (!data || !MayChange(*data))
    return;
  TLinuxPartition& volume = *data->Volume;
  // A top node never expanded: its volume opens now, and may turn out to be
  // one that stays read-only.
  volume.Open();
  if (!MayChange(*data))
    return;
  const TINodeNo parent = data->InodeNumber;
  // The engine refuses a name already present; the folder takes the next free one.
  const std::string name = FreeFolderName(NamesIn(volume, parent));
  Durably(volume, [&] {
    const TINodeNo n = MakeDirectory(volume, parent, name);
    TINode folder(volume, n);
    folder.Rec.Set_i_mode(uint16_t(S_IFDIR_TYPE | NewFolderPermissions));
    folder.Modified = true;
  });
  Reload(node);
  RenameNewFolder(node, name);
}

void TEditCommands::RenameNewFolder(QTreeWidgetItem* node, const std::string& name)
{
  // Named at once, as a file manager's new folder is: in the list where it
  // shows (the tree stays as it was), else in the tree, opened to show it.
  QTreeWidgetItem* folder = nullptr;
  for (int i = 0; i < node->childCount() && !folder; ++i)
    if (NodeData(node->child(i))->Name == name)
      folder = node->child(i);
  if (!folder)
    return;
  const auto& rows = Form.ListView1->Model().Records();
  const auto row = std::find(rows.begin(), rows.end(), NodeData(folder));
  if (row != rows.end()) {
    const QModelIndex index = Form.ListView1->Model().index(int(row - rows.begin()), fcName);
    Form.ListView1->FocusList();
    Form.ListView1->Selection()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Form.ListView1->ActiveView()->scrollTo(index);
    Form.ListView1->ActiveView()->edit(index);
    return;
  }
  node->setExpanded(true);
  Form.TreeView1->scrollToItem(folder);
  Form.TreeView1->editItem(folder, 0);
}

void TEditCommands::Rename1Click()
{
  if (Form.ListHasFocus()) {
    QItemSelectionModel* selection = Form.ListView1->Selection();
    int first = -1;
    for (const QModelIndex& index : selection->selectedIndexes())
      if (first < 0 || index.row() < first)
        first = index.row();
    if (first < 0)
      return;
    if (!MayChange(*Form.ListView1->Model().Record(first)))
      return;
    QAbstractItemView* view = Form.ListView1->ActiveView();
    const QModelIndex index = Form.ListView1->Model().index(first, fcName);
    view->scrollTo(index);
    view->edit(index);
  } else if (Form.TreeHasFocus()) {
    QTreeWidgetItem* node = Form.SelectedNode();
    const TNodeData* data = NodeData(node);
    if (!data)
      return;
    if (IsTopNode(node))
      return Form.Dialogs().Information("The top folder of a volume stands for the volume itself and cannot be renamed.");
    if (!MayChange(*data))
      return;
    Form.TreeView1->scrollToItem(node);
    Form.TreeView1->editItem(node, 0);
  }
}

bool TEditCommands::TreeView1Editing(QTreeWidgetItem* node)
{
  const TNodeData* data = NodeData(node);
  return data && !IsTopNode(node) && data->Volume && data->Volume->IsWritable();
}

bool TEditCommands::ListView1Editing(const TNodeData* record)
{
  return record && record->Volume && record->Volume->IsWritable();
}

void TEditCommands::TreeView1Edited(QTreeWidgetItem* node, const QString& text)
{
  TNodeData* data = NodeData(node);
  if (!TreeView1Editing(node))
    return;
  const std::string name = EntryName(text);
  if (name == data->Name)
    return;
  TLinuxPartition& volume = *data->Volume;
  Durably(volume, [&] { Rename(volume, data->ParentInodeNumber, data->InodeNumber, name); });
  data->Name = name;
  node->setText(0, NameText(name));
  node->parent()->sortChildren(0, Qt::AscendingOrder);
  Form.TreeView1->scrollToItem(node);
}

void TEditCommands::ListView1Edited(TNodeData* record, const QString& text)
{
  if (!ListView1Editing(record))
    return;
  const std::string name = EntryName(text);
  if (name == record->Name)
    return;
  QTreeWidgetItem* node = Form.CurrentNode;
  const TNodeData* directory = NodeData(node);
  if (!directory)
    return;
  RequireEveryName(*directory, {record}, "rename");
  TLinuxPartition& volume = *record->Volume;
  Durably(volume, [&] { Rename(volume, record->ParentInodeNumber, record->InodeNumber, name); });
  record->Name = name;
  // A folder renamed in the list is renamed in the tree too.
  for (int i = 0; i < node->childCount(); ++i)
    if (NodeData(node->child(i)) == record) {
      node->child(i)->setText(0, NameText(name));
      node->sortChildren(0, Qt::AscendingOrder);
      break;
    }
  Form.FillFileList(node);
  // The renamed file stays the selected one, in its new place.
  const int row = RowOf(Form.ListView1->Model(), name);
  if (row >= 0) {
    const QModelIndex index = Form.ListView1->Model().index(row, fcName);
    Form.ListView1->Selection()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                            QItemSelectionModel::Rows);
    Form.ListView1->ActiveView()->scrollTo(index);
  }
}

void TEditCommands::Delete2Click()
{
  if (!Form.ListHasFocus())
    return;
  QTreeWidgetItem* node = Form.CurrentNode;
  TNodeData* directory = NodeData(node);
  if (!directory)
    return;
  const std::vector<TNodeData*> selected = Form.ListView1->SelectedRecords();
  std::vector<TNodeData*> files, folders;
  for (TNodeData* record : selected)
    (IsDirectoryMode(record->Mode) ? folders : files).push_back(record);
  std::unordered_set<const TNodeData*> deleted;
  // The list is refilled in every case, and the records of the files deleted
  // leave the cache first, also when a delete stops part-way; a folder
  // deleted takes its node with it, so the folder is read again.
  auto refill = [&] {
    Form.ListView1->Model().Clear();
    std::erase_if(directory->Files, [&](const auto& record) { return deleted.count(record.get()) > 0; });
    if (folders.empty())
      Form.FillFileList(node);
    else
      Reload(node);
  };
  try {
    if (!selected.empty() && MayChange(*directory)) {
      RequireEveryName(*directory, files, "delete");
      const QString count = QString::number(selected.size());
      const QString question =
          selected.size() == 1
              ? "Are you sure you want to delete '" + NameText(selected.front()->Name) + "'?" +
                    (folders.empty() ? "" : " The folder goes with everything in it.")
          : folders.empty() ? "Are you sure you want to delete these " + count + " files?"
                            : "Are you sure you want to delete these " + count +
                                  " items? The folders among them go with everything in them.";
      if (Form.Dialogs().Confirm(question, TConfirmButtons::YesCancel)) {
        TLinuxPartition& volume = *directory->Volume;
        Durably(volume, [&] {
          for (TNodeData* record : files) {
            RemoveFile(volume, directory->InodeNumber, record->InodeNumber);
            deleted.insert(record);
          }
          for (TNodeData* record : folders)
            RemoveDirectory(volume, directory->InodeNumber, record->InodeNumber);
        });
      }
    }
  } catch (...) {
    refill();
    throw;
  }
  refill();
}

void TEditCommands::Delete3Click()
{
  QTreeWidgetItem* node = Form.SelectedNode();
  const TNodeData* data = NodeData(node);
  if (!data)
    return;
  if (IsTopNode(node))
    return Form.Dialogs().Information("The top folder of a volume stands for the volume itself and cannot be "
                                      "deleted. Delete the folders and files inside it instead.");
  if (!MayChange(*data))
    return;
  if (!Form.Dialogs().Confirm("Are you sure you want to delete the directory '" + node->text(0) +
                                  "' and all it's children?",
                              TConfirmButtons::YesCancel))
    return;
  QTreeWidgetItem* parent = node->parent();
  TLinuxPartition& volume = *data->Volume;
  Durably(volume, [&] { RemoveDirectory(volume, data->ParentInodeNumber, data->InodeNumber); });
  Form.ResetNode(parent); // the deleted folder's node goes with it
  Form.LoadNode(parent);
  parent->setExpanded(true);
  Form.TreeView1->setCurrentItem(parent);
}
