#include "ui/RenameDelegate.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QTimer>
#include <QMetaProperty>

TRenameDelegate::TRenameDelegate(TStemOnly stemOnly, TMayEdit mayEdit, TEdited edited, QAbstractItemView* view)
  : QStyledItemDelegate(view), StemOnly(std::move(stemOnly)), MayEdit(std::move(mayEdit)), Edited(std::move(edited))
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

void TRenameDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
  QStyledItemDelegate::setEditorData(editor, index);
  auto* line = qobject_cast<QLineEdit*>(editor);
  if (!line)
    return;
  // "report.tar.gz" selects "report.tar": the last extension stays. A name
  // that starts with its only dot (".profile") is all stem.
  // The view selects the whole text once it has set the editor up: the
  // stem is selected after that.
  const qsizetype dot = StemOnly(index) ? line->text().lastIndexOf('.') : -1;
  if (dot > 0)
    QTimer::singleShot(0, line, [line, dot] { line->setSelection(0, int(dot)); });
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
