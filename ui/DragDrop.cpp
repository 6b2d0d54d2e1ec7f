/*
 * Watches the mouse and drag events of the tree and of the list's two views, and turns them into
 * drags out of a volume and drops into it. A press on a selected item followed by a long enough
 * move makes StartDrag hand Qt a TDraggedEntries, which calls back into Export when a target first
 * wants the data. In the other direction, CarriesHostPaths and DropFolder decide both while the
 * drag hovers and at the drop, so the cursor shown agrees with what the drop does, and Drop passes
 * the paths to the importer.
 */
#include "ui/DragDrop.h"

#include "files/INodeRecord.h"
#include "ui/ExportCommands.h"
#include "ui/ImportCommands.h"
#include "ui/MainForm.h"
#include "ui/TreeNode.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QListView>
#include <QMouseEvent>
#include <algorithm>
#include <cstring>
#include <QTreeView>
#include <QTreeWidget>
#include <sys/stat.h>

namespace {

const QString UriList = QStringLiteral("text/uri-list");

bool IsFolder(const TNodeData& record) { return (record.Mode & S_IFMT_MASK) == S_IFDIR_TYPE; }

} // namespace

// Files and Folders are borrowed pointers to records and tree nodes, read only at the export, so
// they must outlive the wait for it. Owner turns null when the TDragDrop goes first; the drag then
// carries no URLs.
TDraggedEntries::TDraggedEntries(TDragDrop& owner, std::vector<const TNodeData*> files,
                                 std::vector<QTreeWidgetItem*> folders)
  : Owner(&owner), Files(std::move(files)), Folders(std::move(folders))
{
}

QStringList TDraggedEntries::formats() const { return {UriList}; }

bool TDraggedEntries::hasFormat(const QString& mimeType) const { return mimeType == UriList; }

// A cancelled export is remembered too, as an empty list, so the next request does not start it
// again. When Export throws, Urls stays unset and a later request tries anew.
QList<QUrl> TDraggedEntries::Exported() const
{
  // Targets ask again as the drag moves on: one export serves them all.
  if (!Urls)
    Urls = Owner ? Owner->Export(Files, Folders).value_or(QList<QUrl>{}) : QList<QUrl>{};
  return *Urls;
}

QVariant TDraggedEntries::retrieveData(const QString& mimeType, QMetaType type) const
{
  if (mimeType != UriList)
    return {};
  const QList<QUrl> urls = Exported();
  if (type.id() == QMetaType::QByteArray || type.id() == QMetaType::QString) {
    // The text/uri-list format ends its lines with CR LF. Encoded URLs are pure ASCII, so the
    // Latin-1 conversion below loses nothing.
    QByteArray list;
    for (const QUrl& url : urls)
      list += url.toEncoded() + "\r\n";
    return type.id() == QMetaType::QString ? QVariant(QString::fromLatin1(list)) : QVariant(list);
  }
  return QVariant::fromValue(QVariantList(urls.begin(), urls.end()));
}

// QTemporaryDir fills in the X's with a unique name and removes the folder when this object is
// destroyed, so the exported copies last until then.
TDragDrop::TDragDrop(TMainForm& form, TExportCommands& exports, TImportCommands& imports)
  : QObject(&form), Form(form), Exports(exports), Imports(imports),
    Private(QDir::tempPath() + "/zarnfeld-drag-XXXXXX")
{
  setObjectName("DragDrop");
  for (QAbstractItemView* view :
       {static_cast<QAbstractItemView*>(Form.ListView1->IconView()),
        static_cast<QAbstractItemView*>(Form.ListView1->DetailsView()),
        static_cast<QAbstractItemView*>(Form.TreeView1)}) {
    view->viewport()->setAcceptDrops(true);
    // Item views receive mouse and drag events on their viewport, so a filter on the view itself
    // would miss them.
    view->viewport()->installEventFilter(this);
  }
}

TDraggedEntries* TDragDrop::ListDrag()
{
  TListEntries entries = Exports.SelectedEntries();
  if (entries.Files.empty() && entries.Folders.empty())
    return nullptr;
  return new TDraggedEntries(*this, std::move(entries.Files), std::move(entries.Folders));
}

TDraggedEntries* TDragDrop::TreeDrag(QTreeWidgetItem* node)
{
  // A volume's top node has no name to give its folder.
  if (!node || !node->parent() || !NodeData(node))
    return nullptr;
  return new TDraggedEntries(*this, {}, {node});
}

std::optional<QList<QUrl>> TDragDrop::Export(const std::vector<const TNodeData*>& files,
                                             const std::vector<QTreeWidgetItem*>& folders)
{
  if (!Private.isValid())
    throw std::runtime_error("No private folder for dragged files: " + Private.errorString().toStdString());
  // A new number for each export (".../1", then ".../2") keeps equal names from two drags apart
  // and leaves copies a target may still be reading untouched.
  const QString folder = Private.path() + "/" + QString::number(++Drags);
  const std::string hostFolder = QFile::encodeName(folder).toStdString();
  // Mode 0700 lets only the user running the program look at the copies.
  if (::mkdir(hostFolder.c_str(), 0700) != 0)
    throw std::runtime_error("Cannot make " + hostFolder + ": " + std::strerror(errno));
  bool finished = false;
  Form.Run([&] { finished = Exports.ExportEntries(files, folders, hostFolder); });
  if (!finished)
    return std::nullopt;
  // What was made there (names the host could not take were left out).
  QList<QUrl> urls;
  // Hidden is needed for names that start with a dot, which the listing would otherwise leave out.
  for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
    urls << QUrl::fromLocalFile(folder + "/" + name);
  return urls;
}

// In the tree, empty space gives null and so refuses the drop; in the list, empty space or a
// file's row stands for the folder shown.
QTreeWidgetItem* TDragDrop::DropFolder(QAbstractItemView* view, const QPoint& pos) const
{
  if (view == Form.TreeView1)
    return Form.TreeView1->itemAt(pos);
  const QModelIndex index = view->indexAt(pos);
  if (index.isValid())
    if (const TNodeData* record = Form.ListView1->Model().Record(index.row()); IsFolder(*record))
      return ChildNodeOf(Form.CurrentNode, record);
  return Form.CurrentNode;
}

bool TDragDrop::CarriesHostPaths(const QMimeData& data)
{
  // Our own entries dropped back would only go out and come in again.
  if (qobject_cast<const TDraggedEntries*>(&data) || !data.hasUrls())
    return false;
  const QList<QUrl> urls = data.urls();
  // One URL that is not a local file, such as a web link among files, refuses the whole drop. The
  // test for empty is needed because all_of is true for an empty list.
  return !urls.isEmpty() && std::all_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

void TDragDrop::Drop(const QMimeData& data, QTreeWidgetItem* folder)
{
  if (!folder || !CarriesHostPaths(data))
    return;
  QStringList paths;
  for (const QUrl& url : data.urls())
    paths << url.toLocalFile();
  Imports.ImportPaths(folder, paths);
}

QAbstractItemView* TDragDrop::ViewOf(QObject* viewport) const
{
  return viewport ? qobject_cast<QAbstractItemView*>(viewport->parent()) : nullptr;
}

void TDragDrop::StartDrag(QAbstractItemView* view)
{
  TDraggedEntries* entries = nullptr;
  if (view == Form.TreeView1)
    entries = TreeDrag(Form.TreeView1->currentItem());
  else
    entries = ListDrag();
  if (!entries)
    return;
  auto* drag = new QDrag(view);
  drag->setMimeData(entries);
  // Only copying is offered, so no target can ask for a move. The call runs until the drop or a
  // cancel, and the drag object owns the entries from here on.
  drag->exec(Qt::CopyAction, Qt::CopyAction);
}

// Runs before the view sees the event: true keeps the event from the view, false lets it go on as
// usual.
bool TDragDrop::eventFilter(QObject* watched, QEvent* event)
{
  QAbstractItemView* view = ViewOf(watched);
  if (!view)
    return false;
  switch (event->type()) {
  case QEvent::MouseButtonPress: {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Only a press on an item already selected starts a drag: elsewhere the
    // press selects, or draws a rubber band, as before.
    const QModelIndex index = view->indexAt(mouse->position().toPoint());
    // The view has not handled this press yet, so isSelected tells the selection as it was before
    // the click.
    Pressed = mouse->button() == Qt::LeftButton && index.isValid() && view->selectionModel()->isSelected(index);
    PressedAt = mouse->position().toPoint();
    return false;
  }
  case QEvent::MouseMove: {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // The distance is the sum of both directions: with a limit of 10, a move of 6 across and 3
    // down is still a click, 6 and 4 starts the drag.
    if (!Pressed || !(mouse->buttons() & Qt::LeftButton) ||
        (mouse->position().toPoint() - PressedAt).manhattanLength() < QApplication::startDragDistance())
      return false;
    // Cleared before the drag, which runs its own event loop and may swallow the button's release;
    // a leftover true would start another drag.
    Pressed = false;
    Form.Run([&] { StartDrag(view); });
    return true;
  }
  case QEvent::MouseButtonRelease: Pressed = false; return false;
  case QEvent::DragEnter:
  case QEvent::DragMove: {
    // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both. The folder is looked
    // up again on every move, as the pointer may have reached another row.
    auto* drag = static_cast<QDragMoveEvent*>(event);
    if (CarriesHostPaths(*drag->mimeData()) && DropFolder(view, drag->position().toPoint())) {
      drag->setDropAction(Qt::CopyAction);
      drag->accept();
    } else {
      drag->ignore();
    }
    return true;
  }
  case QEvent::Drop: {
    auto* drop = static_cast<QDropEvent*>(event);
    QTreeWidgetItem* folder = DropFolder(view, drop->position().toPoint());
    if (!CarriesHostPaths(*drop->mimeData()) || !folder)
      return true;
    // Reports a copy to the source, which must keep its originals, whatever action it proposed.
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    Form.Run([&] { Drop(*drop->mimeData(), folder); });
    return true;
  }
  default: return false;
  }
}
