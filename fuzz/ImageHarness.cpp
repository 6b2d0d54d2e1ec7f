#include "fuzz/Harnesses.h"
#include "fuzz/MemoryImage.h"

#include "blocks/ImageFormats.h"

#include <algorithm>
#include <vector>

int FuzzImage(const uint8_t* data, size_t size)
{
  TMemoryImage image(data, size);
  if (!image.IsValid())
    return 0;
  TFileHandle handle;
  if (!handle.OpenHostFile(image.Path()))
    return 0;
  try {
    const TSharedSource disk = OpenDisk(std::move(handle));
    disk->Facts();
    // The head of the virtual disk, and steps spread over all of it, each
    // read on its own so that one bad table does not hide the others.
    const uint64_t bytes = disk->Size();
    std::vector<uint8_t> buffer(1 << 20);
    for (uint64_t i = 0; i <= 32; ++i) {
      const uint64_t at = i == 0 ? 0 : bytes / 32 * (i - 1) + (i * 4099) % 65536;
      if (at >= bytes)
        continue;
      const size_t want = static_cast<size_t>(std::min<uint64_t>(i == 0 ? buffer.size() : 70000, bytes - at));
      try {
        disk->Read(at, buffer.data(), want);
        disk->Plain(at, want);
      } catch (const ESourceError&) {
      }
    }
  } catch (const ESourceError&) {
  }
  return 0;
}
