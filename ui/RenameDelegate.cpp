#include "ui/RenameDelegate.h"

#include <QAbstractItemView>
#include <QMetaProperty>

TRenameDelegate::TRenameDelegate(TMayEdit mayEdit, TEdited edited, QAbstractItemView* view)
  : QStyledItemDelegate(view), MayEdit(std::move(mayEdit)), Edited(std::move(edited))
{
  view->setItemDelegate(this);
  // Connected after the view's own slot, so it runs once the editor is closed.
  connect(this, &QAbstractItemDelegate::closeEditor, this, &TRenameDelegate::EditorClosed);
}

QWidget* TRenameDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const
{
  if (!MayEdit(index))
    return nullptr;
  return QStyledItemDelegate::createEditor(parent, option, index);
}

void TRenameDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const
{
  // The editor's user property holds its text, whatever editor the factory made.
  Confirmed.emplace(QPersistentModelIndex(index), editor->metaObject()->userProperty().read(editor).toString());
}

void TRenameDelegate::EditorClosed()
{
  if (!Confirmed)
    return;
  const auto [index, text] = std::move(*Confirmed);
  Confirmed.reset();
  if (index.isValid())
    Edited(index, text);
}
