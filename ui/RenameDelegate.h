#pragma once
// In-place renaming in a view: an edit box opens only where the permission
// check allows it, and a confirmed text goes to a handler instead of the
// model, which decides whether the new name is kept.
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

class QAbstractItemView;

class TRenameDelegate : public QStyledItemDelegate
{
  Q_OBJECT
public:
  using TMayEdit = std::function<bool(const QModelIndex&)>;
  using TEdited = std::function<void(const QModelIndex&, const QString&)>;
  using TStemOnly = std::function<bool(const QModelIndex&)>;

  // Becomes the view's delegate. The edit box selects the name without its
  // extension where stemOnly says so (files), else the whole name.
  TRenameDelegate(TStemOnly stemOnly, TMayEdit mayEdit, TEdited edited, QAbstractItemView* view);

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  // Only a confirmed edit gets here; a cancelled one calls nothing.
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
  void EditorClosed();

  TStemOnly StemOnly;
  TMayEdit MayEdit;
  TEdited Edited;
  // The confirmed text waits until the view has closed its editor: the
  // handler may refill the model, which must not happen under an open editor.
  mutable std::optional<std::pair<QPersistentModelIndex, QString>> Confirmed;
};
