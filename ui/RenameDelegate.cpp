#include "ui/RenameDelegate.h"

#include <QMetaProperty>

TRenameDelegate::TRenameDelegate(TMayEdit mayEdit, TEdited edited, QObject* parent)
  : QStyledItemDelegate(parent), MayEdit(std::move(mayEdit)), Edited(std::move(edited))
{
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
  const QString text = editor->metaObject()->userProperty().read(editor).toString();
  Edited(index, text);
}
