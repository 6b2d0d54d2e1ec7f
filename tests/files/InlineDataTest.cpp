// In-body attributes and the inline data they hold, on records built here:
// what is found, and that nothing is read past the record.
#include "volume/LittleEndian.h"
#include "files/InlineData.h"
#include "files/INodeAttributes.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr int InodeSize = 256;

// A 256-byte record with i_extra_isize 32 and the given in-body entries.
struct TRecord
{
  std::vector<uint8_t> Bytes = std::vector<uint8_t>(InodeSize, 0);
  int Entry = 128 + 32 + 4;
  int ValueEnd = InodeSize;

  TRecord()
  {
    Put16(Bytes.data() + 128, 32);
    Put32(Bytes.data() + 160, EXT4_XATTR_MAGIC);
  }

  void Add(uint8_t index, const std::string& name, const std::string& value)
  {
    ValueEnd -= static_cast<int>((value.size() + 3) & ~size_t{3});
    uint8_t* e = Bytes.data() + Entry;
    e[0] = static_cast<uint8_t>(name.size());
    e[1] = index;
    Put16(e + 2, static_cast<uint16_t>(ValueEnd - (128 + 32 + 4)));
    Put32(e + 8, static_cast<uint32_t>(value.size()));
    std::memcpy(e + 16, name.data(), name.size());
    std::memcpy(Bytes.data() + ValueEnd, value.data(), value.size());
    Entry += static_cast<int>((16 + name.size() + 3) & ~size_t{3});
  }
};

TEST(InlineData, TheTailIsTheValueOfSystemDataAmongOtherAttributes)
{
  TRecord r;
  r.Add(1, "comment", "hello");
  r.Add(EXT4_XATTR_INDEX_SYSTEM, "data", "the rest of the file");
  std::memcpy(r.Bytes.data() + 40, "head", 4);
  TInlineData d = FindInlineData(r.Bytes.data(), InodeSize);
  ASSERT_TRUE(d.Found);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.Head), 4), "head");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.Tail), d.TailSize), "the rest of the file");
  EXPECT_EQ(d.Capacity(), 60u + 20u);
  EXPECT_TRUE(d.Problem.empty());
}

TEST(InlineData, AnEmptyValueIsFoundAndAMissingOneIsNot)
{
  TRecord r;
  r.Add(EXT4_XATTR_INDEX_SYSTEM, "data", "");
  EXPECT_TRUE(FindInlineData(r.Bytes.data(), InodeSize).Found);
  EXPECT_EQ(FindInlineData(r.Bytes.data(), InodeSize).Capacity(), 60u);
  EXPECT_FALSE(FindInlineData(TRecord().Bytes.data(), InodeSize).Found);
  // 128-byte records have no body for attributes.
  EXPECT_FALSE(FindInlineData(r.Bytes.data(), 128).Found);
}

TEST(InodeAttributes, EntriesOrValuesPastTheRecordEndTheListWithAReason)
{
  {
    TRecord r;
    r.Add(1, "a", "x");
    Put32(r.Bytes.data() + 164 + 8, 5000); // value size
    std::string why;
    EXPECT_TRUE(InodeBodyAttributes(r.Bytes.data(), InodeSize, &why).empty());
    EXPECT_NE(why.find("value of attribute \"a\" runs past the record"), std::string::npos) << why;
  }
  {
    TRecord r;
    r.Add(1, "a", "x");
    r.Bytes[164 + 20] = 255; // a second entry whose name runs past the end
    std::string why;
    auto list = InodeBodyAttributes(r.Bytes.data(), InodeSize, &why);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_NE(why.find("runs past the record"), std::string::npos) << why;
  }
  {
    // An extra size that leaves no room for the header reads no attribute.
    TRecord r;
    r.Add(1, "a", "x");
    Put16(r.Bytes.data() + 128, 200);
    EXPECT_TRUE(InodeBodyAttributes(r.Bytes.data(), InodeSize).empty());
  }
}

} // namespace
