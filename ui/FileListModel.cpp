#include "ui/FileListModel.h"

#include "ui/NameOrder.h"
#include "ui/NodeFormat.h"
#include "ui/NodeIcons.h"
#include "ui/TimeText.h"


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
  std::vector<QString> names;
  names.reserve(records.size());
  for (const TNodeData* record : records)
    names.push_back(NameText(record->Name));
  const std::vector<size_t> order = NameOrder(names);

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
