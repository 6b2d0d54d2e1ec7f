/*
 * Lists the host entries matching a pattern, replacing the previous result on each Scan. An entry
 * is kept only when the caller's Attributes allow its kind.
 */
#include "transfer/FileList.h"

#include "platform/ErrorCodes.h"

#include <sys/stat.h>

bool TFileData::IsSpecial() const { return !S_ISREG(Mode) && !S_ISDIR(Mode); }

void TFileList::Scan(const std::string& pattern)
{
  Entries.clear();
  LastPattern = pattern;
  Error = 0;
  constexpr uint32_t selective = faHidden | faSysFile | faVolumeID | faDirectory;
  THostFind find;
  THostFindData found;
  bool more = find.FindFirst(pattern, &found);
  if (!more && GetLastError() != ERROR_NO_MORE_FILES)
    Error = GetLastError();
  for (; more; more = find.FindNext(&found)) {
    // One selective bit missing from Attributes is enough to skip: with faDirectory alone, a
    // hidden folder is left out.
    if ((found.Attr & selective & ~Attributes) != 0)
      continue;
    auto item = std::make_unique<TFileData>();
    item->Time = DosDateTime(found.MTime);
    item->Size = found.Size;
    item->Attr = found.Attr;
    item->Name = found.Name;
    item->Mode = found.Mode;
    item->MTime = found.MTime;
    Entries.push_back(std::move(item));
  }
}
