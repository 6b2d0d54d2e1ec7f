#include "files/InlineData.h"

#include "files/InodeAttributes.h"

TInlineData FindInlineData(const uint8_t* record, int inodeSize)
{
  TInlineData data;
  data.Head = record + 40;
  for (const TInodeAttribute& a : InodeBodyAttributes(record, inodeSize, &data.Problem)) {
    if (a.Index == EXT4_XATTR_INDEX_SYSTEM && a.Name == "data" && a.Value) {
      data.Tail = a.Value;
      data.TailSize = a.ValueSize;
      data.Found = true;
      break;
    }
  }
  return data;
}
