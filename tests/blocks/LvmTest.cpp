// LVM2: the metadata text parser, groups assembled from physical volumes that
// LVM's own tools made, and logical volumes read where LVM put their extents.
#include "blocks/LvmGroup.h"
#include "blocks/LvmLabel.h"
#include "blocks/LvmText.h"
#include "blocks/RawSource.h"

#include "support/LvmFixture.h"
#include "support/Pattern.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Every call opens the file anew through its own handle, so a test can read the same image again
// after changing it. A failed open is recorded by the non-fatal EXPECT_TRUE and does not stop the
// test here.
std::shared_ptr<IBlockSource> OpenRaw(const std::string& path)
{
  TFileHandle handle;
  EXPECT_TRUE(handle.Open(path, TAccess::Read, TShare::Read, TDisposition::OpenExisting));
  return std::make_shared<TRawSource>(std::move(handle));
}

// Takes the whole source in a single Read from offset 0, so for a volume of several segments or
// stripes that one call has to be split among all of them.
std::string ReadAll(IBlockSource& source)
{
  std::string bytes(source.Size(), '\0');
  source.Read(0, bytes.data(), bytes.size());
  return bytes;
}

std::string Joined(const std::vector<std::string>& lines)
{
  std::string text;
  for (const auto& line : lines)
    text += line + "\n";
  return text;
}

// The result points into the group's own list, so it must not be used once the group is gone or
// its vector has been reassigned. A name that is not listed gives nullptr, which tests also use to
// prove absence.
const TLvmLogicalVolume* Find(const TLvmVolumeGroup& group, const std::string& name)
{
  for (const auto& lv : group.LogicalVolumes())
    if (lv.Name == name)
      return &lv;
  return nullptr;
}

// The process id keeps test programs running side by side from using the same volume group name on
// one host; the suffix keeps the tests of one program apart.
std::string GroupName(const char* suffix)
{
  return "zt" + std::to_string(::getpid()) + suffix;
}

// Stands in for an image file, so metadata and contents can be made up without LVM's tools. Read
// copies without checking the range: whoever calls it must stay within Size().
class TMemorySource : public IBlockSource
{
public:
  TMemorySource(std::string name, std::string bytes) : OwnName(std::move(name)), Bytes(std::move(bytes)) {}
  std::string Kind() const override { return "image"; }
  std::string Name() const override { return OwnName; }
  uint64_t Size() const override { return Bytes.size(); }
  void Read(uint64_t offset, void* buffer, size_t bytes) override { std::memcpy(buffer, Bytes.data() + offset, bytes); }

private:
  std::string OwnName, Bytes;
};

} // namespace

TEST(LvmText, ParsesSectionsValuesAndLists)
{
  static const char text[] = "# comment\nvg {\nid = \"a\\\"b\"\nseqno = 7 # trailing\nneg = -3\n"
                                "status = [\"READ\", \"WRITE\"]\nempty = []\nsub { stripes = [\"pv0\", 12] }\n}\n"
                                "contents = \"Text Format Volume Group\"\n\0\0\0"; // NULs end it, as on disk
  // sizeof counts the literal's own terminator too, so the parser is given four NULs after the
  // last newline and has to take them as the end of the text, not as stray bytes.
  const auto top = ParseLvmText(std::string_view(text, sizeof text));
  ASSERT_EQ(top.Sections.size(), 1u);
  const TLvmSection& vg = top.Sections[0];
  EXPECT_EQ(vg.Name, "vg");
  EXPECT_EQ(vg.Text("id"), "a\"b");
  EXPECT_EQ(vg.Number("seqno"), 7);
  EXPECT_EQ(vg.Number("neg"), -3);
  EXPECT_TRUE(vg.HasWord("status", "WRITE"));
  EXPECT_TRUE(vg.Words("empty").empty());
  const TLvmValue* stripes = vg.Child("sub")->Find("stripes");
  ASSERT_NE(stripes, nullptr);
  ASSERT_EQ(stripes->Items.size(), 2u);
  // The list mixes kinds: item 0 is a string and item 1 a number, as in LVM's pairs of a volume's
  // name and its starting extent.
  EXPECT_EQ(stripes->Items[1].Number, 12);
  EXPECT_EQ(top.Text("contents"), "Text Format Volume Group");
}

TEST(LvmText, RefusesDamagedText)
{
  std::string deep;
  for (int i = 0; i < LvmTextMaxDepth + 1; ++i)
    deep += "s {\n";
  // The number has 20 digits and is above even the unsigned 64-bit maximum, so it must be refused,
  // not wrapped. The case with a NUL gives its length, 9, because a std::string made from the bare
  // literal would stop at the NUL and lose the "x" that makes the text wrong.
  const std::string cases[] = {
    "vg {\nseqno = 1\n",             // not closed
    "vg {\nid = \"abc\n}\n",         // string not closed
    "vg {\nseqno = 99999999999999999999\n}\n",
    "vg {\nseqno 1\n}\n",
    "vg {\nlist = [1 2]\n}\n",
    "vg {\nlist = [[1]]\n}\n",       // lists do not nest
    "}\n",
    std::string("vg {\n}\n\0x", 9),  // bytes after the text's end
    deep,
  };
  for (const auto& text : cases)
    EXPECT_THROW(ParseLvmText(text), ELvmTextError) << text;
}

TEST(LvmGroups, LinearVolumesOfSeveralSegmentsReadWhereLvmPutThem)
{
  TTempDir dir;
  const std::string vg = GroupName("a");
  TLvmFixture lvm({dir / "pv.img"}, 64, vg);
  if (!lvm.Skipped().empty())
    GTEST_SKIP() << lvm.Skipped();
  // -an leaves the new volume inactive and -Zn skips zeroing its start, which would need it
  // active.
  lvm.Lvm({"lvcreate", "-q", "-an", "-Zn", "-L", "8M", "-n", "data", vg});
  lvm.Lvm({"lvcreate", "-q", "-an", "-Zn", "-L", "4M", "-n", "other", vg});
  lvm.Lvm({"lvextend", "-q", "-L", "+4M", vg + "/data"}); // a second segment, after "other"
  // Finish() comes after the last LVM command and before volumes are written or the image is
  // opened for reading; the other tests with this fixture keep the same order.
  lvm.Finish();
  const std::string data = Pattern(12 << 20, 1), other = Pattern(4 << 20, 2);
  lvm.WriteVolume("data", data);
  lvm.WriteVolume("other", other);

  std::vector<std::string> warnings;
  const auto groups = AssembleLvmGroups({OpenRaw(dir / "pv.img")}, warnings);
  EXPECT_TRUE(warnings.empty()) << Joined(warnings);
  ASSERT_EQ(groups.size(), 1u);
  const TLvmVolumeGroup& group = groups[0];
  EXPECT_EQ(group.Name(), vg);
  // Creating the group gives seqno 1, and the two lvcreate calls and the lvextend each add one: 1
  // + 3 = 4.
  EXPECT_EQ(group.Seqno(), 4u);
  ASSERT_EQ(group.LogicalVolumes().size(), 2u);
  const TLvmLogicalVolume* lv = Find(group, "data");
  ASSERT_NE(lv, nullptr);
  EXPECT_EQ(lv->Layout, "linear");
  EXPECT_EQ(lv->Bytes, 12u << 20);
  EXPECT_EQ(lv->Refusal, "");

  auto source = group.Open("data");
  EXPECT_EQ(source->Name(), vg + "/data");
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing 12 MiB of bytes, as EXPECT_EQ
  // would.
  EXPECT_TRUE(ReadAll(*source) == data);
  EXPECT_TRUE(ReadAll(*group.Open("other")) == other);
  // A read across the segments' boundary, and the kernel copy inside one only.
  std::string across(8192, '\0');
  // The first segment ends at 8 MiB, so this takes its last 4096 bytes and the first 4096 of the
  // second segment, which lies behind "other" in the image.
  source->Read((8 << 20) - 4096, across.data(), across.size());
  EXPECT_TRUE(across == data.substr((8 << 20) - 4096, 8192));
  EXPECT_TRUE(source->Plain(4096, 8192).has_value());
  EXPECT_FALSE(source->Plain((8 << 20) - 4096, 8192).has_value());
  EXPECT_THROW(group.Open("nothing"), ESourceError);
}

TEST(LvmGroups, AStripedVolumeSpansTwoFilesAndNamesTheMissingOne)
{
  TTempDir dir;
  const std::string vg = GroupName("b");
  TLvmFixture lvm({dir / "pv1.img", dir / "pv2.img"}, 32, vg);
  if (!lvm.Skipped().empty())
    GTEST_SKIP() << lvm.Skipped();
  // Two stripes of 64 KiB: bytes 0 to 65535 of the volume are on one file, the next 65536 on the
  // other, and so on, which leaves 4 MiB on each.
  lvm.Lvm({"lvcreate", "-q", "-an", "-Zn", "-i", "2", "-I", "64k", "-L", "8M", "-n", "st", vg});
  lvm.Finish();
  const std::string data = Pattern(8 << 20, 3);
  lvm.WriteVolume("st", data);

  std::vector<std::string> warnings;
  auto groups = AssembleLvmGroups({OpenRaw(dir / "pv1.img"), OpenRaw(dir / "pv2.img")}, warnings);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(Find(groups[0], "st")->Layout, "striped");
  EXPECT_TRUE(ReadAll(*groups[0].Open("st")) == data);

  auto second = OpenRaw(dir / "pv2.img");
  // The label holds the UUID without dashes, while the group reports it with them, so it is
  // converted before the comparisons below.
  const std::string missing = DashedLvmUuid(ReadLvmLabel(*second)->Uuid);
  groups = AssembleLvmGroups({OpenRaw(dir / "pv1.img")}, warnings);
  ASSERT_EQ(groups.size(), 1u);
  // The metadata on pv1 describes the whole group, so the absent volume can still be named by its
  // UUID.
  EXPECT_EQ(groups[0].MissingVolumes(), std::vector<std::string>{missing});
  const TLvmLogicalVolume* lv = Find(groups[0], "st");
  ASSERT_NE(lv, nullptr);
  // A volume that can't be read stays in the list and carries its reason in Refusal; only Open
  // throws.
  EXPECT_EQ(lv->Refusal, vg + "/st needs the physical volume " + missing + ", which is missing");
  EXPECT_THROW(groups[0].Open("st"), ESourceError);
}

TEST(LvmGroups, AMetadataCopyFailingItsChecksumGivesWayToTheOlderOne)
{
  TTempDir dir;
  const std::string vg = GroupName("c");
  TLvmFixture lvm({dir / "pv.img"}, 32, vg);
  if (!lvm.Skipped().empty())
    GTEST_SKIP() << lvm.Skipped();
  lvm.Lvm({"lvcreate", "-q", "-an", "-Zn", "-L", "4M", "-n", "data", vg});
  lvm.Lvm({"lvcreate", "-q", "-an", "-Zn", "-L", "4M", "-n", "later", vg});
  lvm.Finish();

  // One byte of the current copy changed: its checksum fails.
  const std::string image = dir / "pv.img";
  auto raw = OpenRaw(image);
  const auto label = ReadLvmLabel(*raw);
  ASSERT_TRUE(label.has_value());
  const uint64_t area = label->MetadataAreas.at(0).Offset;
  uint8_t header[512];
  raw->Read(area, header, sizeof header);
  uint64_t offset = 0;
  // The area header starts with a checksum (4 bytes), magic (16), version (4), start (8) and size
  // (8), so byte 40 begins the first location record. Its first field is the offset of the current
  // text, counted from the start of the area.
  std::memcpy(&offset, header + 40, 8);
  const int fd = ::open(image.c_str(), O_WRONLY);
  // The text begins with the group's name, "zt" and then the process id, so byte 2 is a digit and
  // "X" is sure to change it. The header stays untouched and still leads to this copy.
  ASSERT_EQ(::pwrite(fd, "X", 1, static_cast<off_t>(area + offset + 2)), 1);
  ::close(fd);

  std::vector<std::string> warnings;
  const auto groups = AssembleLvmGroups({OpenRaw(image)}, warnings);
  ASSERT_EQ(groups.size(), 1u);
  // The damaged copy had seqno 3 (group, "data", "later"). The one before it has seqno 2, written
  // when "later" did not yet exist.
  EXPECT_EQ(groups[0].Seqno(), 2u);
  EXPECT_NE(Find(groups[0], "data"), nullptr);
  EXPECT_EQ(Find(groups[0], "later"), nullptr);
  const std::string said = Joined(warnings);
  EXPECT_NE(said.find("fails its checksum"), std::string::npos) << said;
  EXPECT_NE(said.find("an older copy (seqno 2) is used"), std::string::npos) << said;
}

TEST(LvmGroups, LayoutsBeyondStripesAreReadFromOneLegOrRefusedByName)
{
  // A group as LVM describes mirrors, raid1, snapshots and thin volumes, over
  // two physical volumes in memory (extents of 4 KiB): pv0 holds leg 0 of
  // each mirror, pv1 leg 1.
  const std::string text = R"(vg {
id = "gid"
seqno = 5
extent_size = 8
physical_volumes {
pv0 { id = "AAAAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAAAA" pe_start = 8 pe_count = 8 }
pv1 { id = "BBBBBB-BBBB-BBBB-BBBB-BBBB-BBBB-BBBBBB" pe_start = 8 pe_count = 8 }
}
logical_volumes {
m { status = ["VISIBLE"] segment1 { start_extent = 0 extent_count = 2 type = "mirror" mirror_count = 2
    mirrors = ["m_mimage_0", 0, "m_mimage_1", 0] } }
m_mimage_0 { status = [] segment1 { start_extent = 0 extent_count = 2 type = "striped" stripe_count = 1
    stripes = ["pv0", 0] } }
m_mimage_1 { status = [] segment1 { start_extent = 0 extent_count = 2 type = "striped" stripe_count = 1
    stripes = ["pv1", 0] } }
r { status = ["VISIBLE"] segment1 { start_extent = 0 extent_count = 2 type = "raid1" device_count = 2
    raids = ["r_rmeta_0", "r_rimage_0", "r_rmeta_1", "r_rimage_1"] } }
r_rimage_0 { status = [] segment1 { start_extent = 0 extent_count = 2 type = "striped" stripe_count = 1
    stripes = ["pv0", 2] } }
r_rimage_1 { status = [] segment1 { start_extent = 0 extent_count = 2 type = "striped" stripe_count = 1
    stripes = ["pv1", 2] } }
origin { status = ["VISIBLE"] segment1 { start_extent = 0 extent_count = 1 type = "striped" stripe_count = 1
    stripes = ["pv0", 4] } }
snap { status = ["VISIBLE"] segment1 { start_extent = 0 extent_count = 1 type = "striped" stripe_count = 1
    stripes = ["pv0", 5] } }
snapshot0 { status = [] segment1 { start_extent = 0 extent_count = 1 type = "snapshot" chunk_size = 8
    origin = "origin" cow_store = "snap" } }
pool { status = ["VISIBLE"] segment1 { start_extent = 0 extent_count = 1 type = "thin-pool" } }
thin1 { status = ["VISIBLE"] segment1 { start_extent = 0 extent_count = 4 type = "thin" thin_pool = "pool" } }
loop { status = ["VISIBLE"] segment1 { start_extent = 0 extent_count = 1 type = "mirror"
    mirrors = ["loop", 0] } }
}
}
)";
  // Sizes in the text are in 512-byte sectors: extent_size 8 is 4096 bytes, and pe_start 8 puts
  // extent 0 at byte 4096. Eight extents end at 36 KiB, within the 64 KiB made here.
  const std::string pv0 = Pattern(64 << 10, 10), pv1 = Pattern(64 << 10, 11);
  const auto parsed = ParseLvmText(text);
  // The keys are UUIDs without their dashes: 6 + 5 * 4 + 6 = 32 characters.
  std::map<std::string, std::shared_ptr<IBlockSource>> found{
    {std::string(32, 'A'), std::make_shared<TMemorySource>("one.img", pv0)},
    {std::string(32, 'B'), std::make_shared<TMemorySource>("two.img", pv1)}};

  const TLvmVolumeGroup both(parsed.Sections.at(0), 5, found);
  EXPECT_TRUE(ReadAll(*both.Open("m")) == pv0.substr(4096, 8192));
  // Leg 0 of "r" starts at extent 2, so at byte 4096 + 2 * 4096 = 12288. The r_rmeta volumes have
  // no section in the text, so reading must get by without them.
  EXPECT_TRUE(ReadAll(*both.Open("r")) == pv0.substr(4096 + 2 * 4096, 8192));
  EXPECT_TRUE(ReadAll(*both.Open("origin")) == pv0.substr(4096 + 4 * 4096, 4096));

  // With pv0 gone the same metadata must turn to leg 1 of both mirrors, while "origin", which has
  // no second leg, becomes unreadable.
  found.erase(std::string(32, 'A'));
  const TLvmVolumeGroup oneLeg(parsed.Sections.at(0), 5, found);
  EXPECT_TRUE(ReadAll(*oneLeg.Open("m")) == pv1.substr(4096, 8192));
  EXPECT_TRUE(ReadAll(*oneLeg.Open("r")) == pv1.substr(4096 + 2 * 4096, 8192));

  // "snap" also lies on the missing pv0, yet the reason given is that it is a snapshot, known from
  // snapshot0 naming it as cow_store. "loop" is its own mirror leg, so following legs would never
  // end without a limit on depth.
  const std::pair<const char*, const char*> refused[] = {
    {"snap", "vg/snap is a snapshot of vg/origin: reading a snapshot is not supported (its origin reads as it is "
             "now)"},
    {"pool", "vg/pool is a thin pool: reading it is not supported"},
    {"thin1", "vg/thin1 is a thin volume: reading it is not supported"},
    {"origin", "vg/origin needs the physical volume AAAAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAAAA, which is missing"},
    {"loop", "vg/loop: its sub-volumes nest too deep"},
  };
  for (const auto& [name, why] : refused) {
    const TLvmLogicalVolume* lv = Find(oneLeg, name);
    ASSERT_NE(lv, nullptr) << name;
    EXPECT_EQ(lv->Refusal, why);
    EXPECT_THROW(oneLeg.Open(name), ESourceError);
  }
  EXPECT_EQ(Find(oneLeg, "m_mimage_0"), nullptr); // sub-volumes are not listed
}

TEST(LvmGroups, DamagedLabelsAndAreasAreNoPhysicalVolume)
{
  // A label whose checksum fails, one cut short: neither is a PV, nothing
  // raises.
  std::string sector(4 * 512, '\0');
  std::memcpy(sector.data() + 512, "LABELONE", 8);
  std::memcpy(sector.data() + 512 + 24, "LVM2 001", 8);
  TMemorySource damaged("bad.img", sector);
  EXPECT_FALSE(ReadLvmLabel(damaged).has_value());
  // These 8 bytes are less than one sector, so the label reader must go by Size() before it reads.
  TMemorySource tiny("tiny.img", "LABELONE");
  EXPECT_FALSE(ReadLvmLabel(tiny).has_value());
}
