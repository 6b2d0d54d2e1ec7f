#pragma once
// The commands that change a directory from the window: a new folder, renaming
// a file or folder in place, deleting the selected files, deleting a folder
// with everything below it. Each runs the volume's namespace operation, makes
// it durable at once (written back and synced) and refreshes the tree and the
// list from disk.
#include <QObject>
#include <set>
#include <string>

class QModelIndex;
class QString;
class QTreeWidgetItem;
class TMainForm;
struct TNodeData;

class TEditCommands : public QObject
{
  Q_OBJECT

public:
  // Binds "&New Folder", "&Rename" and "&Delete" of the menus and the in-place
  // editing of the tree and the list.
  explicit TEditCommands(TMainForm& form);

  void NewFolder1Click();
  void Rename1Click();
  // Whether an edit box may open on this node or list record.
  bool TreeView1Editing(QTreeWidgetItem* node);
  bool ListView1Editing(const TNodeData* record);
  // A confirmed new text: renamed on disk, or left as it was on an error.
  void TreeView1Edited(QTreeWidgetItem* node, const QString& text);
  void ListView1Edited(TNodeData* record, const QString& text);
  void Delete2Click();
  void Delete3Click();

  // "new folder", or the first of "new folder (2)", "new folder (3)"... that
  // is not taken.
  static std::string FreeFolderName(const std::set<std::string>& taken);

private:
  // False, after telling the user why, when the record's volume must not be
  // changed.
  bool MayChange(const TNodeData& record);
  bool IsTopNode(QTreeWidgetItem* node) const;
  // Starts the in-place edit of a folder just made.
  void RenameNewFolder(QTreeWidgetItem* node, const std::string& name);
  // Reads the directory of a node afresh, keeping it expanded if it was.
  void Reload(QTreeWidgetItem* node);

  TMainForm& Form;
};

class TLinuxPartition;
// The box's words when a command would change a read-only volume.
QString ReadOnlyVolumeText(const TLinuxPartition& volume);
