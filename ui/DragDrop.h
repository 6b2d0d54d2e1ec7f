#pragma once
// Drag and drop between the window and the desktop. Out: the list's selected
// files and folders, or a tree folder, as a text/uri-list that file managers
// and the desktop all take; the entries are exported into a private folder
// when a drop target first asks for the list (with the progress dialog), and
// the target copies them from there. In: host files and folders dropped on a
// folder of a writable volume are imported, after the import question.
#include <QMimeData>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTemporaryDir>
#include <QUrl>
#include <optional>
#include <vector>

class QAbstractItemView;
class QTreeWidgetItem;
class TExportCommands;
class TImportCommands;
class TMainForm;
struct TNodeData;

class TDragDrop;

// What a drag out carries: entries of the volume, exported on demand.
class TDraggedEntries : public QMimeData
{
  Q_OBJECT
public:
  TDraggedEntries(TDragDrop& owner, std::vector<const TNodeData*> files, std::vector<QTreeWidgetItem*> folders);
  QStringList formats() const override;
  bool hasFormat(const QString& mimeType) const override;
  // The exported copies' URLs (exported on the first call); none when cancelled.
  QList<QUrl> Exported() const;

protected:
  QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
  QPointer<TDragDrop> Owner;
  std::vector<const TNodeData*> Files;
  std::vector<QTreeWidgetItem*> Folders;
  mutable std::optional<QList<QUrl>> Urls;
};

class TDragDrop : public QObject
{
  Q_OBJECT
public:
  TDragDrop(TMainForm& form, TExportCommands& exports, TImportCommands& imports);

  // What a drag of the list's selection, or of a tree folder, carries.
  // None when there is nothing to drag (no selection, a volume's top node).
  TDraggedEntries* ListDrag();
  TDraggedEntries* TreeDrag(QTreeWidgetItem* node);

  // The folder a drop at pos of view lands in: the folder row or node
  // under it, else the folder the list shows. None: no drop there.
  QTreeWidgetItem* DropFolder(QAbstractItemView* view, const QPoint& pos) const;
  // Whether data holds host files or folders (and comes from elsewhere).
  static bool CarriesHostPaths(const QMimeData& data);
  // The drop: imported into folder, after the question.
  void Drop(const QMimeData& data, QTreeWidgetItem* folder);

  // Exports for a drag: into a new folder of the private one.
  std::optional<QList<QUrl>> Export(const std::vector<const TNodeData*>& files,
                                    const std::vector<QTreeWidgetItem*>& folders);
  QString Folder() const { return Private.path(); }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QAbstractItemView* ViewOf(QObject* viewport) const;
  void StartDrag(QAbstractItemView* view);

  TMainForm& Form;
  TExportCommands& Exports;
  TImportCommands& Imports;
  QTemporaryDir Private;
  int Drags = 0;
  QPoint PressedAt;
  bool Pressed = false;
};
