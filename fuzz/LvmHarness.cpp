#include "fuzz/Harnesses.h"

#include "blocks/LvmGroup.h"
#include "blocks/LvmText.h"

#include <cstring>
#include <memory>
#include <string_view>

namespace {

// The input as the bytes of a disk, read in place.
class TInputSource : public IBlockSource
{
public:
  TInputSource(const uint8_t* data, size_t size) : Data(data), Bytes(size) {}
  std::string Kind() const override { return "image"; }
  std::string Name() const override { return "input"; }
  uint64_t Size() const override { return Bytes; }
  void Read(uint64_t offset, void* buffer, size_t bytes) override
  {
    if (offset > Bytes || bytes > Bytes - offset)
      throw ESourceError("read past the input's end");
    std::memcpy(buffer, Data + offset, bytes);
  }

private:
  const uint8_t* Data;
  size_t Bytes;
};

} // namespace

int FuzzLvm(const uint8_t* data, size_t size)
{
  // The input as metadata text alone, and as a physical volume whose groups
  // are assembled and whose volumes are read at their start and end.
  try {
    ParseLvmText(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const ELvmTextError&) {
  }
  std::vector<std::string> warnings;
  const auto groups = AssembleLvmGroups({std::make_shared<TInputSource>(data, size)}, warnings);
  for (const auto& group : groups)
    for (const auto& lv : group.LogicalVolumes()) {
      try {
        auto source = group.Open(lv.Name);
        uint8_t bytes[4096];
        const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof bytes, source->Size()));
        source->Read(0, bytes, n);
        source->Read(source->Size() - n, bytes, n);
      } catch (const ESourceError&) {
      }
    }
  return 0;
}
