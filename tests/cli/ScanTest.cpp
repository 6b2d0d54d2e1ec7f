/*
 * Runs the command-line program on disk images partitioned by sfdisk and checks how it numbers,
 * lists and opens their partitions. MakeDisk builds a sparse image from a script, PutVolume places
 * a small ext2 volume at a chosen sector, and Line spells the row that scan should print for a
 * partition. Each test keeps its images in its own temporary directory and compares output, error
 * text and exit status. Partition tables must exist before a volume is read through its number,
 * since --partition finds the volume by the table entry.
 */
#include "CliRun.h"
#include "Fixtures.h"

#include "support/PartitionSlots.h"
#include "support/Run.h"

#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// sfdisk gets these in upper case, while scan prints a GUID in lower case, so expected rows need
// the lower-case spelling.
const char* const LinuxGuid = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";
const char* const SwapGuid = "0657FD6D-A4AB-43C4-84E5-0933C84B4F4F";

// A 12 MiB disk image partitioned by sfdisk with the given script.
std::string MakeDisk(const TTempDir& dir, const std::string& name, const std::string& script)
{
  std::string disk = dir / name;
  // truncate by path works only on an existing file, so an empty one is created first and then
  // grown to 12 MiB, or 24576 sectors. The last partition in either script ends at sector 22528,
  // which leaves room for the backup GPT at the end.
  WriteHostFile(disk, "");
  if (::truncate(disk.c_str(), 12 << 20) != 0)
    throw std::runtime_error("truncate failed");
  TRunResult r = Run({"sfdisk", "-q", disk}, script);
  if (r.ExitCode != 0)
    throw std::runtime_error("sfdisk failed: " + r.Output);
  return disk;
}

// An ext2 volume holding one file, written into the disk at sector start.
void PutVolume(const TTempDir& dir, const std::string& disk, int64_t start, const std::string& content)
{
  WriteHostFile(dir / "part/file", content);
  std::string image = dir / "part.img";
  // The volume is 2048 KiB, or 4096 sectors, so it just fills the smallest partition used here. A
  // start sector whose partition is shorter would let it run into whatever follows.
  MakeExt2(image, "2048", {"-t", "ext2"}, dir / "part");
  std::string bytes = ReadHostFile(image);
  // Opening for both input and output keeps the existing bytes; output alone would truncate the
  // disk image and lose its partition table.
  std::fstream f(disk, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(start * 512);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Entry 2 is an extended partition over sectors 6144 to 22528. The last two entries lie inside it
// and so become logical partitions 5 and 6, each with a gap before it for its own boot record.
std::string MbrScript()
{
  return "label: dos\n"
         "start=2048, size=4096, type=83\n"
         "start=6144, size=16384, type=5\n"
         "start=8192, size=4096, type=83\n"
         "start=14336, size=8192, type=83\n";
}

std::string GptScript()
{
  // The leading std::string makes each + a string concatenation; two plain character pointers
  // could not be added. Swap takes number 2, so the second Linux partition is number 3.
  return std::string("label: gpt\n") + "start=2048, size=8192, type=" + LinuxGuid + "\n" +
         "start=10240, size=4096, type=" + SwapGuid + "\n" + "start=14336, size=8192, type=" + LinuxGuid + "\n";
}

// Takes sectors but prints bytes: start 2048 and length 4096 become 1048576 and 2097152, in
// tab-separated columns ending with the type.
std::string Line(const std::string& name, const std::string& disk, int64_t start, int64_t sectors,
                 const std::string& type = "0x83")
{
  return name + "\t" + disk + "\t" + std::to_string(start * 512) + "\t" + std::to_string(sectors * 512) + "\t" + type + "\n";
}

} // namespace

TEST(CliScan, PartitionTablesAndDriveLayoutOverDiskImages)
{
  TTempDir dir;
  std::string mbr = MakeDisk(dir, "mbr.img", MbrScript());
  std::string gpt = MakeDisk(dir, "gpt.img", GptScript());
  std::string mbrLines = Line("hda1", mbr, 2048, 4096) + Line("hda5", mbr, 8192, 4096) + Line("hda6", mbr, 14336, 8192);

  // GPT partitions show their type GUID, as the table holds it.
  const std::string linuxType = "0fc63daf-8483-4772-8e79-3d69d8477de4";
  // The second disk on the command line gets the letter b. Passing over swap leaves its number
  // unused, so hdb3 follows hdb1.
  std::string gptLines = Line("hdb1", gpt, 2048, 8192, linuxType) + Line("hdb3", gpt, 14336, 8192, linuxType);

  // The partition tables: primary 1 and logical 5 and 6, then the GPT
  // disk's entries past its protective record, passing over its swap
  // partition; the extended entry is not a Linux partition.
  TCliResult tables = Cli({"scan", mbr, gpt});
  EXPECT_EQ(tables.ExitCode, 0) << tables.Err;
  EXPECT_EQ(tables.Out, mbrLines + gptLines);
  EXPECT_EQ(tables.Err, "");

  // The drive layout numbers them the same way.
  TCliResult layout = Cli({"scan", "--layout", mbr, gpt});
  EXPECT_EQ(layout.ExitCode, 0) << layout.Err;
  EXPECT_EQ(layout.Out, mbrLines + gptLines);

  // The same as one JSON document (type as a number).
  TCliResult json = Cli({"scan", "--json", mbr, gpt});
  EXPECT_EQ(json.ExitCode, 0) << json.Err;
  // The Python script turns the JSON back into scan's tab-separated rows. table_type is the text
  // shown in the last column, while type is the number 0x83 even for GPT entries. The :: is needed
  // because a test body is a member of a class derived from testing::Test, whose own Run would be
  // found first.
  TRunResult parsed = ::Run({"python3", "-c",
                           "import json, sys\n"
                           "for p in json.load(sys.stdin)['partitions']:\n"
                           "    print('\\t'.join([p['name'], p['device'], str(p['start']), str(p['length']), p['table_type']]))\n"
                           "    assert p['type'] == 0x83"},
                          json.Out);
  EXPECT_EQ(parsed.Output, Cli({"scan", mbr, gpt}).Out) << json.Out;

  TCliResult logged = Cli({"--debug", "1", "scan", mbr});
  // The count covers hda1, hda5 and hda6; the extended entry is left out.
  EXPECT_NE(logged.Err.find("Found 3 Linux partitions"), std::string::npos) << logged.Err;

  TCliResult missing = Cli({"scan", mbr, dir / "none.img"});
  EXPECT_EQ(missing.ExitCode, 1);
  // The first image is readable, yet its rows are not printed: one missing disk fails the whole
  // command.
  EXPECT_EQ(missing.Out, "");
  EXPECT_EQ(missing.Err, "zarnfeld-cli: " + (dir / "none.img") + ": No such file or directory\n");
}

// A partition of another type found by what it holds shows the type its
// table gives, on either scan.
TEST(CliScan, APartitionFoundByContentShowsItsOwnType)
{
  TTempDir dir;
  std::string disk = MakeDisk(dir, "ntfs-typed.img", "label: dos\nstart=2048, size=8192, type=7\n");
  PutVolume(dir, disk, 2048, "x");
  for (const char* layout : {"", "--layout"}) {
    SCOPED_TRACE(layout);
    std::vector<std::string> args = {"scan", disk};
    // An empty string stands for the plain scan and adds no argument; otherwise the option goes
    // between the command and the disk.
    if (*layout)
      args.insert(args.begin() + 1, layout);
    TCliResult r = Cli(args);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    // The length is the 8192 sectors of the table entry, not the 4096 of the volume found inside.
    EXPECT_EQ(r.Out, Line("hda1", disk, 2048, 8192, "0x07"));
  }
}

TEST(CliScan, PartitionOptionOpensOnePartitionOfADisk)
{
  TTempDir dir;
  std::string mbr = MakeDisk(dir, "mbr.img", MbrScript());
  PutVolume(dir, mbr, 14336, "in a logical partition\n");
  std::string gpt = MakeDisk(dir, "gpt.img", GptScript());
  PutVolume(dir, gpt, 14336, "on a GPT disk\n");

  TCliResult logical = Cli({"--partition", "6", "cat", mbr, "/file"});
  EXPECT_EQ(logical.ExitCode, 0) << logical.Err;
  EXPECT_EQ(logical.Out, "in a logical partition\n");
  TCliResult onGpt = Cli({"ls", gpt, "/", "--partition", "3"}); // the options may follow the command
  EXPECT_EQ(onGpt.ExitCode, 0) << onGpt.Err;
  EXPECT_EQ(onGpt.Out, "lost+found\nfile\n");

  // Writing through a partition touches only that partition.
  const std::string mbrBefore = ReadHostFile(mbr);
  TCliResult made = Cli({"--partition", "6", "mkdir", mbr, "/made"});
  EXPECT_EQ(made.ExitCode, 0) << made.Err;
  EXPECT_EQ(Cli({"--partition", "6", "ls", mbr, "/"}).Out, "lost+found\nfile\nmade\n");
  const std::string mbrAfter = ReadHostFile(mbr);
  // Partition 6 covers bytes 7340032 to 11534336 of the 12582912-byte image.
  const size_t start = 14336 * 512, length = 8192 * 512;
  // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of binary data, as
  // EXPECT_EQ would.
  EXPECT_TRUE(mbrAfter.substr(0, start) == mbrBefore.substr(0, start));
  EXPECT_TRUE(mbrAfter.substr(start + length) == mbrBefore.substr(start + length));
  // The partition is cut out to a file of its own so that e2fsck sees the volume at offset 0.
  WriteHostFile(dir / "p6.img", mbrAfter.substr(start, length));
  std::string report;
  EXPECT_TRUE(E2fsckClean(dir / "p6.img", &report)) << report;

  struct TCase
  {
    std::string Partition, Disk, Error;
  };
  const TCase failures[] = {
    {"2", mbr, mbr + ": no Linux partition 2"}, // the extended partition
    {"2", gpt, gpt + ": no Linux partition 2"}, // swap
    {"5", mbr, mbr + " partition 5: Could not find valid Superblock"},               // Linux, but no filesystem in it
    {"1", dir / "none.img", dir / "none.img" + ": No such file or directory"},
  };
  for (const TCase& c : failures) {
    SCOPED_TRACE(c.Partition + " " + c.Disk);
    ExpectErrorLine(Cli({"--partition", c.Partition, "ls", c.Disk, "/"}), c.Error + "\n");
  }
}

namespace {

// A master boot record: entry 0 an ext2 partition, entry 1 an extended
// partition whose first record links back to itself, a chain the scan ends
// at its depth limit with a warning.
void WriteLoopingTable(const std::string& disk)
{
  // Fills one 16-byte slot of the table at byte 446: type at 4, start at 8 and count at 12, both
  // little-endian. Start 2048 is stored as 00 08 00 00.
  auto entry = [](std::string& sector, int slot, uint8_t type, uint32_t start, uint32_t count) {
    char* e = sector.data() + 446 + 16 * slot;
    e[4] = static_cast<char>(type);
    for (int i = 0; i < 4; ++i) {
      e[8 + i] = static_cast<char>(start >> (8 * i));
      e[12 + i] = static_cast<char>(count >> (8 * i));
    }
  };
  std::string master(512, '\0'), extended(512, '\0');
  entry(master, 0, 0x83, 2048, 4096);
  entry(master, 1, 0x05, 100, 50);
  // A link in an extended record counts from the start of the extended partition, so start 0 means
  // sector 100 again, which is this very record.
  entry(extended, 1, 0x05, 0, 50);
  // Both sectors need the 55 AA signature at their end to count as boot records.
  for (std::string* s : {&master, &extended}) {
    (*s)[510] = '\x55';
    (*s)[511] = '\xAA';
  }
  std::fstream f(disk, std::ios::in | std::ios::out | std::ios::binary);
  f.write(master.data(), 512);
  f.seekp(100 * 512);
  f.write(extended.data(), 512);
}

} // namespace

TEST(CliScan, AScanWarningLeavesTheExitStatusUnlessStrict)
{
  TTempDir dir;
  std::string disk = dir / "disk.img";
  WriteHostFile(disk, "");
  // 4 MiB is 8192 sectors, enough for partition 1, which ends at sector 6144.
  ASSERT_EQ(::truncate(disk.c_str(), 4 << 20), 0);
  WriteLoopingTable(disk);
  PutVolume(dir, disk, 2048, "x");
  WriteHostFile(dir / "note", "imported\n");
  const std::string warning = "zarnfeld-cli: warning: More than 32 partitions detected! This is most likely a bug!\n";

  TCliResult imported = Cli({"--partition", "1", "import", disk, "/", dir / "note"});
  EXPECT_EQ(imported.ExitCode, 0);
  // The warning appears on standard error although the import succeeds, and the next read proves
  // the file was written.
  EXPECT_EQ(imported.Err, warning);
  EXPECT_EQ(Cli({"--partition", "1", "cat", disk, "/note"}).Out, "imported\n");

  TCliResult strict = Cli({"--strict", "--partition", "1", "ls", disk, "/"});
  EXPECT_EQ(strict.ExitCode, 1);
  // Strict mode changes only the status: the listing is still complete.
  EXPECT_EQ(strict.Out, "lost+found\nfile\nnote\n");
  EXPECT_EQ(strict.Err, warning);
}

TEST(CliScan, PartitionNumbersAreTheKernels)
{
  TTempDir dir;
  // Slots 1 and 3 empty: the Linux partition in slot 2 is sdX2, not 1.
  std::string gaps = MakeDisk(dir, "gaps.img", "label: dos\nstart=2048, size=4096, type=83\n"
                                               "start=6144, size=8192, type=83\n");
  // Each pair is an old and a new slot number: sfdisk filled slots 1 and 2, and the entries end up
  // in 2 and 4.
  MovePartitionSlots(gaps, {{1, 2}, {2, 4}});
  PutVolume(dir, gaps, 2048, "slot 2\n");
  PutVolume(dir, gaps, 6144, "slot 4\n");

  // A hybrid master record whose slot 1 mirrors GPT partition 3.
  std::string hybrid = MakeDisk(dir, "hybrid.img", GptScript());
  {
    // The inner scope closes the stream, so the new slots are flushed to the image before
    // PutVolume opens it again.
    std::fstream f(hybrid, std::ios::in | std::ios::out | std::ios::binary);
    const unsigned char slots[32] = {0, 0, 0, 0, 0x83, 0, 0, 0, 0x00, 0x38, 0, 0, 0x00, 0x20, 0, 0,
                                     0, 0, 0, 0, 0xEE, 0, 0, 0, 1,    0,    0, 0, 0xFF, 0x07, 0, 0};
    // Only the first two slots are replaced; the rest of the record sfdisk wrote, with its
    // signature, stays.
    f.seekp(446);
    f.write(reinterpret_cast<const char*>(slots), 32);
  }
  PutVolume(dir, hybrid, 2048, "GPT 1\n");
  PutVolume(dir, hybrid, 14336, "GPT 3\n");

  // An MBR disk over 1 TiB: a start sector past 2^31.
  std::string big = dir / "big.img";
  WriteHostFile(big, "");
  // 7 << 38 bytes is 1.75 TiB, kept sparse on the host. The shift needs a 64-bit operand, as it
  // would overflow an int.
  ASSERT_EQ(::truncate(big.c_str(), int64_t(7) << 38), 0);
  ASSERT_EQ(::Run({"sfdisk", "-q", big}, "label: dos\nstart=2048, size=4096, type=83\nstart=3221225472, size=8192, "
                                       "type=83\n")
              .ExitCode,
            0);
  // Sector 3221225472 fits an unsigned 32-bit field but not a signed one, and its byte offset, 1.5
  // TiB, needs 64 bits.
  PutVolume(dir, big, 3221225472, "far out\n");

  // The contents tell the numberings apart: on the hybrid disk, number 1 must give "GPT 1", though
  // slot 1 of the master record points at the volume holding "GPT 3".
  const struct
  {
    std::string Disk, Partition, Content;
  } cases[] = {
      {gaps, "2", "slot 2\n"}, {gaps, "4", "slot 4\n"},    {hybrid, "1", "GPT 1\n"},
      {hybrid, "3", "GPT 3\n"}, {big, "2", "far out\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Disk + " " + c.Partition);
    TCliResult read = Cli({"--partition", c.Partition, "cat", c.Disk, "/file"});
    EXPECT_EQ(read.ExitCode, 0) << read.Err;
    EXPECT_EQ(read.Out, c.Content);
  }
  EXPECT_EQ(Cli({"scan", gaps}).Out, Line("hda2", gaps, 2048, 4096) + Line("hda4", gaps, 6144, 8192));
}
