#pragma once
// In-place renaming in a view: an edit box opens only where the permission
// check allows it, and a confirmed text goes to a handler instead of the
// model, which decides whether the new name is kept.
#include <QStyledItemDelegate>
#include <functional>

class TRenameDelegate : public QStyledItemDelegate
{
  Q_OBJECT
public:
  using TMayEdit = std::function<bool(const QModelIndex&)>;
  using TEdited = std::function<void(const QModelIndex&, const QString&)>;

  TRenameDelegate(TMayEdit mayEdit, TEdited edited, QObject* parent);

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Only a confirmed edit gets here; a cancelled one calls nothing.
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
  TMayEdit MayEdit;
  TEdited Edited;
};
