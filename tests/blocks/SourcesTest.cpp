// Raw files and windows of them: bytes as they are, never past their end.
#include "blocks/RawSource.h"
#include "blocks/WindowSource.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

std::shared_ptr<TRawSource> OpenRaw(const std::string& path, TAccess access)
{
  TFileHandle handle;
  EXPECT_TRUE(handle.Open(path, access, TShare::Read, TDisposition::OpenExisting));
  return std::make_shared<TRawSource>(std::move(handle));
}

// The buffer is filled with NULs first, so bytes that a source fails to deliver show up in the
// comparison.
std::string Read(IBlockSource& source, uint64_t offset, size_t bytes)
{
  std::string out(bytes, '\0');
  source.Read(offset, out.data(), bytes);
  return out;
}

} // namespace

TEST(BlockSources, AWindowReadsAndWritesItsOwnBytesOnly)
{
  TTempDir dir;
  WriteHostFile(dir / "disk.img", "0123456789abcdef");
  auto raw = OpenRaw(dir / "disk.img", TAccess::ReadWrite);
  ASSERT_EQ(raw->Size(), 16u);
  EXPECT_EQ(raw->Kind(), "image");

  TWindowSource part(raw, 4, 8, "partition", "disk.img partition 1");
  EXPECT_EQ(part.Size(), 8u);
  EXPECT_EQ(Read(part, 0, 8), "456789ab");
  // Window offset 6 is file offset 4 + 6 = 10, so "ab", the window's last two bytes, are replaced
  // and "c" after them stays.
  part.Write(6, "XY", 2);
  EXPECT_EQ(ReadHostFile(dir / "disk.img"), "0123456789XYcdef");

  const auto plain = part.Plain(2, 4);
  ASSERT_TRUE(plain.has_value());
  // Plain answers with an offset in the underlying file: 4 + 2 = 6. The next request would end at
  // 10, past the window's 8 bytes, and gets no range.
  EXPECT_EQ(plain->Offset, 6);
  EXPECT_FALSE(part.Plain(6, 4).has_value());
}

TEST(BlockSources, NothingIsReadOrWrittenPastTheEnd)
{
  TTempDir dir;
  WriteHostFile(dir / "disk.img", "0123456789abcdef");
  auto raw = OpenRaw(dir / "disk.img", TAccess::ReadWrite);
  TWindowSource part(raw, 4, 8, "partition", "disk.img partition 1");
  TWindowSource cut(raw, 12, 100, "partition", "disk.img partition 2");
  EXPECT_EQ(cut.Size(), 4u); // cut at the disk's end

  char buffer[8];
  // The first range starts inside and ends one byte too far, the second starts right at the end.
  // In the third, offset + bytes wraps round to 1, so a check that only compared the sum with the
  // size would let it through.
  for (auto [offset, bytes] : {std::pair<uint64_t, size_t>{7, 2}, {8, 1}, {UINT64_MAX, 2}}) {
    EXPECT_THROW(part.Read(offset, buffer, bytes), ESourceError) << offset;
    EXPECT_THROW(part.Write(offset, "zz", bytes), ESourceError) << offset;
  }
  EXPECT_EQ(ReadHostFile(dir / "disk.img"), "0123456789abcdef");
  try {
    part.Read(7, buffer, 2);
  } catch (const ESourceError& e) {
    // The message names the first byte out of range, 8, not the requested offset 7.
    EXPECT_EQ(std::string(e.what()), "disk.img partition 1: offset 8 lies past the end of the partition (8 bytes)");
  }
}

TEST(BlockSources, ASourceThatCannotWriteSaysWhatItIs)
{
  struct TFormat : IBlockSource
  {
    std::string Kind() const override { return "qcow2 image"; }
    std::string Name() const override { return "disk.qcow2"; }
    uint64_t Size() const override { return 512; }
    void Read(uint64_t, void*, size_t) override {}
  } format;
  // The empty deleter keeps shared_ptr from deleting an object on the stack. The window is
  // declared after it and so is destroyed first.
  TWindowSource part(std::shared_ptr<IBlockSource>(&format, [](IBlockSource*) {}), 0, 512, "partition", "p1");
  EXPECT_FALSE(part.IsWritable());
  try {
    part.Write(0, "x", 1);
    FAIL();
  } catch (const ESourceError& e) {
    // The refusal names the source beneath, not the window "p1", since that is what can't be
    // written.
    EXPECT_EQ(std::string(e.what()), "disk.qcow2 is a qcow2 image: writing is not supported");
  }
}
