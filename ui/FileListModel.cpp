#include "ui/FileListModel.h"

#include "ui/NameOrder.h"
#include "ui/NodeFormat.h"
#include "ui/NodeIcons.h"
#include "ui/TimeText.h"

#include <algorithm>
#include <numeric>

namespace {

const char* const Headers[fcCount] = {"Name", "Size", "Type", "Modified", "UID", "GID", "Attributes"};

QString CellText(const TNodeData& record, int column)
{
  switch (column) {
  case fcName: return NameText(record.Name);
  case fcSize: return QString::number(record.Size);
  case fcType: return QString::fromStdString(TypeText(record.Mode));
  case fcModified: return TimeText(record.MTime);
  case fcUid: return QString::number(record.Uid);
  case fcGid: return QString::number(record.Gid);
  case fcAttributes: return QString::fromStdString(ModeString(record.Mode));
  }
  return {};
}

Qt::Alignment ColumnAlignment(int column)
{
  return Qt::AlignVCenter | ((column == fcSize || column == fcAttributes) ? Qt::AlignRight : Qt::AlignLeft);
}

} // namespace

void TFileListModel::SetRecords(std::vector<TNodeData*> records)
{
  // Sort keys once per name: a directory of many thousand entries sorts in
  // a blink, where comparing through the collator each time does not.
  std::vector<QCollatorSortKey> keys;
  keys.reserve(records.size());
  for (const TNodeData* record : records)
    keys.push_back(NameCollator().sortKey(NameText(record->Name)));
  std::vector<size_t> order(records.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a].compare(keys[b]) < 0; });

  beginResetModel();
  Rows.clear();
  Rows.reserve(records.size());
  for (size_t i : order)
    Rows.push_back(records[i]);
  endResetModel();
}

int TFileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(Rows.size()); }

int TFileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : fcCount; }

QVariant TFileListModel::data(const QModelIndex& index, int role) const
{
  if (!index.isValid() || size_t(index.row()) >= Rows.size())
    return {};
  const TNodeData& record = *Rows[size_t(index.row())];
  switch (role) {
  case Qt::DisplayRole:
  case Qt::EditRole:
    return CellText(record, index.column());
  case Qt::DecorationRole:
    if (index.column() == fcName)
      return NodeIcon(ImageIndex(record.Mode));
    break;
  case Qt::TextAlignmentRole:
    return int(ColumnAlignment(index.column()));
  case RecordRole:
    return QVariant::fromValue(static_cast<void*>(Rows[size_t(index.row())]));
  }
  return {};
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& index) const
{
  const Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  return index.isValid() && index.column() == fcName ? flags | Qt::ItemIsEditable : flags;
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
  if (orientation != Qt::Horizontal || section < 0 || section >= fcCount)
    return {};
  if (role == Qt::DisplayRole)
    return QString(Headers[section]);
  if (role == Qt::TextAlignmentRole)
    return int(ColumnAlignment(section));
  return {};
}
