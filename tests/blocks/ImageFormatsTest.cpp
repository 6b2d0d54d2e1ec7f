// VM image formats read as the disks they hold: every byte equals what
// qemu-img gives as raw, holes read from the backing file or as zeros, and a
// damaged or cut header is an error naming the image, never a crash.
#include "blocks/ImageFormats.h"
#include "blocks/RawSource.h"

#include "support/Run.h"
#include "support/TempDir.h"
#include "support/VmDisk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <unistd.h>
#include <fstream>

namespace {

// The size matters beyond capacity: the conversion test looks for ", 48" in the image fact, and
// the hole at 30 MiB used further down exists only because the runs leave that area empty.
constexpr uint64_t DiskBytes = 48ull << 20;

// A sparse disk with data runs that start and end inside clusters, runs of
// zeros amid data, and a run at the very end.
void MakeRawDisk(const std::string& path)
{
  // Each pair is an offset and a length, so {1 << 20, 3 << 20} fills 1 MiB up to 4 MiB. The shift
  // binds before the or, making 9 << 20 | 777 byte 9437961. Later tests aim their overlay writes
  // and hole checks at these runs, so moving one can leave those tests with nothing to prove.
  WriteSparseHostFile(path, DiskBytes,
                      {{0, 70000}, {1 << 20, 3 << 20}, {9 << 20 | 777, 200000}, {20 << 20, 1 << 20},
                       {DiskBytes - 5000, 5000}},
                      7);
}

// Opens read-only and hands the handle over to OpenDisk. The open is checked with EXPECT because
// gtest's ASSERT macros need a void function; an ESourceError from OpenDisk passes through to the
// caller, where ErrorOf can collect it.
TSharedSource OpenImage(const std::string& path)
{
  TFileHandle handle;
  EXPECT_TRUE(handle.Open(path, TAccess::Read, TShare::Read, TDisposition::OpenExisting)) << path;
  return OpenDisk(std::move(handle));
}

// Holds the whole disk in memory and lets a read error escape. For 48 MiB it makes 48 reads of
// 1052675 bytes, the last cut to the 855923 bytes that remain, so block boundaries fall at a
// different place in nearly every step.
std::string ReadAll(IBlockSource& source)
{
  std::string bytes(source.Size(), '\0');
  // Steps that start and end anywhere inside clusters and blocks.
  constexpr size_t Step = (1 << 20) + 4099;
  for (uint64_t at = 0; at < source.Size(); at += Step)
    source.Read(at, bytes.data() + at, static_cast<size_t>(std::min<uint64_t>(Step, source.Size() - at)));
  return bytes;
}

// What qemu-img itself makes of the image.
std::string QemuRaw(const TTempDir& dir, const std::string& image)
{
  // Converting to raw flattens a backing chain, so the result holds the layers below as well. The
  // file name is fixed: a second call with the same folder overwrites the first result.
  const std::string raw = dir / "expected.raw";
  QemuImg({"convert", "-O", "raw", image, raw});
  return ReadHostFile(raw);
}

// Returns the first value under the label, or an empty string when there is none, so a missing
// fact shows up as a failed comparison rather than an exception.
std::string Fact(const IBlockSource& source, const std::string& label)
{
  for (const auto& [l, value] : source.Facts())
    if (l == label)
      return value;
  return {};
}

// Turns the outcome into text that can be compared: the message of an ESourceError, or empty when
// the action succeeds. An exception of another type is not caught here and fails the test by
// itself.
std::string ErrorOf(const std::function<void()>& action)
{
  try {
    action();
  } catch (const ESourceError& error) {
    return error.what();
  }
  return {};
}

// One target format. Options go into the qemu-img command between the input format and the file
// names, Kind must match the source's own Kind() exactly, and Facts lists just the facts to check,
// so additional ones are ignored.
struct TConversion
{
  const char* Name;
  std::vector<std::string> Options;
  const char* Kind;
  std::vector<std::pair<const char*, const char*>> Facts;
};

class Conversions : public testing::TestWithParam<TConversion>
{
};

TEST_P(Conversions, EveryByteEqualsTheRawDisk)
{
  TTempDir dir;
  MakeRawDisk(dir / "disk.img");
  const std::string image = dir / "disk.image";
  std::vector<std::string> args = {"convert", "-f", "raw"};
  // qemu-img takes its options before the file names, and the source before the target, hence the
  // two inserts in this order.
  args.insert(args.end(), GetParam().Options.begin(), GetParam().Options.end());
  args.insert(args.end(), {dir / "disk.img", image});
  QemuImg(args);

  const TSharedSource disk = OpenImage(image);
  EXPECT_EQ(disk->Kind(), GetParam().Kind);
  // VHD rounds the disk up to whole cylinders; what it adds reads as zeros.
  ASSERT_GE(disk->Size(), DiskBytes);
  // Caps the rounding at less than 1 MiB, so a reader that took a wildly wrong size from the
  // header fails here before its bytes are compared.
  ASSERT_LT(disk->Size(), DiskBytes + (1 << 20));
  std::string expected = ReadHostFile(dir / "disk.img");
  // Growing the string appends NUL bytes, which is how the rounded-up tail is expected to read.
  expected.resize(disk->Size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 48 MiB.
  EXPECT_TRUE(ReadAll(*disk) == expected);
  for (const auto& [label, value] : GetParam().Facts)
    EXPECT_EQ(Fact(*disk, label), value) << label;
  const std::string kind = GetParam().Kind;
  // Takes the first word of the kind, so "qcow2 image" gives "qcow2" and the fact has to begin
  // with "qcow2, 48". Searching with rfind from position 0 tests for a prefix, which leaves room
  // for a VHD's slightly larger size.
  const std::string format = kind.substr(0, kind.find(' '));
  EXPECT_EQ(Fact(*disk, "image").rfind(format + ", 48", 0), 0u) << Fact(*disk, "image");

  EXPECT_FALSE(disk->IsWritable());
  // The message carries the path exactly as it was given to OpenImage.
  EXPECT_EQ(ErrorOf([&] { disk->Write(0, "x", 1); }),
            image + " is a " + GetParam().Kind + ": writing is not supported");
}

// Each case's Name becomes part of the gtest name, so it must be unique and hold only letters,
// digits and underscores. The facts chosen prove that the option took effect, for instance that
// cluster_size=4096 really gave 4 KiB clusters. At 48 MiB the split VMDK forms need a single
// extent.
INSTANTIATE_TEST_SUITE_P(
  Formats, Conversions,
  testing::Values(
    TConversion{"qcow2", {"-O", "qcow2"}, "qcow2 image", {{"version", "3"}, {"cluster size", "64 KiB"}}},
    TConversion{"qcow2v2", {"-O", "qcow2", "-o", "compat=0.10,cluster_size=4096"}, "qcow2 image",
                {{"version", "2"}, {"cluster size", "4 KiB"}}},
    TConversion{"zlib", {"-O", "qcow2", "-c"}, "qcow2 image", {{"compression type", "zlib"}}},
    TConversion{"zstd", {"-O", "qcow2", "-c", "-o", "compression_type=zstd"}, "qcow2 image",
                {{"compression type", "zstd"}}},
    TConversion{"extendedL2", {"-O", "qcow2", "-o", "extended_l2=on,cluster_size=128k"}, "qcow2 image",
                {{"cluster size", "128 KiB"}, {"subclusters", "32 a cluster (extended L2 entries)"}}},
    TConversion{"smallClusters", {"-O", "qcow2", "-c", "-o", "cluster_size=512"}, "qcow2 image",
                {{"cluster size", "512 bytes"}}},
    TConversion{"vdi", {"-O", "vdi"}, "VDI image", {{"type", "dynamic"}, {"block size", "1 MiB"}}},
    TConversion{"vdiFixed", {"-O", "vdi", "-o", "static=on"}, "VDI image", {{"type", "fixed"}}},
    TConversion{"vhd", {"-O", "vpc"}, "VHD image", {{"type", "dynamic"}, {"block size", "2 MiB"}}},
    TConversion{"vhdFixed", {"-O", "vpc", "-o", "subformat=fixed"}, "VHD image", {{"type", "fixed"}}},
    TConversion{"vhdx", {"-O", "vhdx"}, "VHDX image", {{"block size", "8 MiB"}, {"logical sector size", "512 bytes"}}},
    TConversion{"vhdxFixed", {"-O", "vhdx", "-o", "subformat=fixed,block_size=1M"}, "VHDX image",
                {{"block size", "1 MiB"}}},
    TConversion{"vmdk", {"-O", "vmdk"}, "VMDK image", {{"type", "monolithicSparse"}, {"grain size", "64 KiB"}}},
    TConversion{"vmdkStream", {"-O", "vmdk", "-o", "subformat=streamOptimized"}, "VMDK image",
                {{"type", "streamOptimized"}, {"compression", "deflate"}}},
    TConversion{"vmdk2GbSparse", {"-O", "vmdk", "-o", "subformat=twoGbMaxExtentSparse"}, "VMDK image",
                {{"type", "twoGbMaxExtentSparse"}, {"extents", "1"}}},
    TConversion{"vmdkFlat", {"-O", "vmdk", "-o", "subformat=monolithicFlat"}, "VMDK image",
                {{"type", "monolithicFlat"}, {"extents", "1"}}},
    TConversion{"vmdk2GbFlat", {"-O", "vmdk", "-o", "subformat=twoGbMaxExtentFlat"}, "VMDK image",
                {{"type", "twoGbMaxExtentFlat"}}}),
  [](const testing::TestParamInfo<TConversion>& test) { return std::string(test.param.Name); });

TEST(Qcow2, AChainOfOverlaysReadsEachLayerOverTheOneBelow)
{
  TTempDir dir;
  MakeRawDisk(dir / "disk.img");
  std::filesystem::create_directory(dir.Path() / "base");
  QemuImg({"convert", "-f", "raw", "-O", "qcow2", dir / "disk.img", dir / "base/base.qcow2"});
  // The middle layer names its backing file relative to itself, the top
  // layer with extended L2 entries, so subclusters fall through to below.
  QemuImg({"create", "-f", "qcow2", "-b", "base/base.qcow2", "-F", "qcow2", dir / "mid.qcow2"});
  // Covers bytes 1024000 to 1331200. It starts in the hole before 1 MiB and ends inside the base's
  // data, with both ends in the middle of a 64 KiB cluster, so the rest of those clusters must
  // still show the base's bytes.
  QemuIo(dir / "mid.qcow2", "write -P 0xab 1000k 300k");
  // The base has data at 20 MiB. A cluster marked as zero must hide it, unlike an unallocated one,
  // which falls through.
  QemuIo(dir / "mid.qcow2", "write -z 20m 64k");
  QemuImg({"create", "-f", "qcow2", "-o", "extended_l2=on", "-b", "mid.qcow2", "-F", "qcow2",
           dir / "top.qcow2"});
  // With extended L2 entries a 64 KiB cluster has 32 subclusters of 2 KiB. This write starts on
  // subcluster boundary 550 and fills two and a half of them, so one cluster mixes bytes of the
  // top layer with bytes read from the middle one.
  QemuIo(dir / "top.qcow2", "write -P 0xcd 1100k 5k");
  // Zeroes four subclusters over the start of the data run at 9 MiB + 777; the run's remainder in
  // the same cluster still has to come from the base.
  QemuIo(dir / "top.qcow2", "write -z 9m 8k");
  // The expected bytes come from qemu-img, so the test need not state what a discard leaves over a
  // backing file.
  QemuIo(dir / "top.qcow2", "discard 0 64k");

  const TSharedSource top = OpenImage(dir / "top.qcow2");
  EXPECT_TRUE(ReadAll(*top) == QemuRaw(dir, dir / "top.qcow2"));
  // Nearest layer first, each name as the layer above it records it.
  EXPECT_EQ(Fact(*top, "backing chain"), "mid.qcow2 (qcow2), base/base.qcow2 (qcow2)");

  std::filesystem::remove(dir.Path() / "base/base.qcow2");
  // The error starts with mid.qcow2, the layer that names the lost file, although top.qcow2 was
  // the one opened. The name appears as stored and then as the path it resolved to.
  EXPECT_EQ(ErrorOf([&] { OpenImage(dir / "top.qcow2"); }),
            dir / "mid.qcow2: the backing file base/base.qcow2 cannot be opened (" + dir / "base/base.qcow2" +
              "): No such file or directory");
}

TEST(Qcow2, BackingFilesFollowTheirFormatAndEndAtALoop)
{
  TTempDir dir;
  MakeRawDisk(dir / "disk.img");
  QemuImg({"create", "-f", "qcow2", "-b", "disk.img", "-F", "raw", dir / "over.qcow2"});
  // Writes 4 KiB of a 64 KiB cluster over the raw file's first run, so the overlay and the plain
  // file below must join correctly.
  QemuIo(dir / "over.qcow2", "write -P 0x11 0 4k");
  const TSharedSource over = OpenImage(dir / "over.qcow2");
  EXPECT_TRUE(ReadAll(*over) == QemuRaw(dir, dir / "over.qcow2"));
  EXPECT_EQ(Fact(*over, "backing chain"), "disk.img (raw)");

  // A backing file said to be qcow2 that is not, and an image that is its own backing file.
  QemuImg({"create", "-f", "qcow2", "-u", "-b", "disk.img", "-F", "qcow2", dir / "wrong.qcow2", "48M"});
  EXPECT_EQ(ErrorOf([&] { OpenImage(dir / "wrong.qcow2"); }),
            dir / "wrong.qcow2: the backing file disk.img is not a qcow2 image");
  // The file would be its own backing file before it exists, so -u keeps qemu-img from opening it.
  // The size then has to be given, as it cannot be taken from below.
  QemuImg({"create", "-f", "qcow2", "-u", "-b", "loop.qcow2", "-F", "qcow2", dir / "loop.qcow2", "48M"});
  // The depth limit is what stops the descent here; without some such end, opening this image
  // would never finish.
  EXPECT_NE(ErrorOf([&] { OpenImage(dir / "loop.qcow2"); }).find("more than 16 images deep"), std::string::npos);
}

TEST(Qcow2, InternalSnapshotsAreListedAndTheActiveLayerRead)
{
  TTempDir dir;
  MakeRawDisk(dir / "disk.img");
  QemuImg({"convert", "-f", "raw", "-O", "qcow2", dir / "disk.img", dir / "snap.qcow2"});
  QemuImg({"snapshot", "-c", "before", dir / "snap.qcow2"});
  // The range holds data that the snapshot keeps, so the new bytes go to other clusters. Reading
  // through the snapshot's tables instead of the active ones would give different bytes here.
  QemuIo(dir / "snap.qcow2", "write -P 0x5a 2m 1m");
  const TSharedSource disk = OpenImage(dir / "snap.qcow2");
  EXPECT_TRUE(ReadAll(*disk) == QemuRaw(dir, dir / "snap.qcow2"));
  EXPECT_EQ(Fact(*disk, "internal snapshots"), "1 (before), not opened: the active layer is read");
}

TEST(Qcow2, AnEncryptedImageIsRefusedByName)
{
  // The header's encryption method as qemu-img writes it (making a real one
  // would time its key derivation on this machine).
  TTempDir dir;
  QemuImg({"create", "-f", "qcow2", dir / "secret.qcow2", "8M"});
  // The method is a big-endian 32-bit field at offset 32, so its last byte at 35 is enough to set
  // 1 or 2. The second round overwrites the first one's value in the same file.
  for (const auto& [method, says] : {std::pair{'\1', "AES"}, {'\2', "LUKS"}}) {
    // Opening for both input and output keeps the contents; output alone would truncate the image.
    std::fstream image(dir / "secret.qcow2", std::ios::binary | std::ios::in | std::ios::out);
    image.seekp(35);
    image.put(method);
    // Flushes the changed byte before the image is opened through another handle.
    image.close();
    EXPECT_EQ(ErrorOf([&] { OpenImage(dir / "secret.qcow2"); }),
              dir / "secret.qcow2: the qcow2 image is encrypted (" + says + "): encrypted images are not supported");
  }
}

TEST(Qcow2, PlainRunsAreTheFileBytesOfDataThatFollowsOn)
{
  TTempDir dir;
  MakeRawDisk(dir / "disk.img");
  QemuImg({"convert", "-f", "raw", "-O", "qcow2", dir / "disk.img", dir / "disk.qcow2"});
  const TSharedSource disk = OpenImage(dir / "disk.qcow2");
  // Starts 100 bytes into a cluster and ends at 3 MiB + 100, well inside the data run from 1 to 4
  // MiB. The clusters must also follow on in the file for a run this long to be given.
  const auto run = disk->Plain((1 << 20) + 100, 2 << 20);
  // ASSERT, because the run is dereferenced next.
  ASSERT_TRUE(run.has_value());
  std::string inFile(2 << 20, '\0'), virtualBytes(2 << 20, '\0');
  // Reads straight from the descriptor at the run's offset, bypassing the source, to show that the
  // file's bytes are the disk's bytes.
  ASSERT_EQ(pread(run->Descriptor, inFile.data(), inFile.size(), run->Offset), ssize_t(inFile.size()));
  disk->Read((1 << 20) + 100, virtualBytes.data(), virtualBytes.size());
  EXPECT_TRUE(inFile == virtualBytes);
  EXPECT_FALSE(disk->Plain(30 << 20, 4096).has_value()); // a hole
}

// Headers cut or with one field spoilt: each opens with an error naming the
// image, or reads; none crashes or reads past what it holds.
TEST(ImageHeaders, DamageIsAnErrorNamingTheImage)
{
  TTempDir dir;
  MakeRawDisk(dir / "disk.img");
  QemuImg({"convert", "-f", "raw", "-O", "qcow2", dir / "disk.img", dir / "disk.qcow2"});
  QemuImg({"convert", "-f", "raw", "-O", "vdi", dir / "disk.img", dir / "disk.vdi"});
  QemuImg({"convert", "-f", "raw", "-O", "vpc", dir / "disk.img", dir / "disk.vhd"});
  const std::string qcow2 = ReadHostFile(dir / "disk.qcow2"), vdi = ReadHostFile(dir / "disk.vdi");
  QemuImg({"convert", "-f", "raw", "-O", "vmdk", dir / "disk.img", dir / "disk.vmdk"});
  QemuImg({"convert", "-f", "raw", "-O", "vhdx", dir / "disk.img", dir / "disk.vhdx"});
  const std::string vhd = ReadHostFile(dir / "disk.vhd"), vmdk = ReadHostFile(dir / "disk.vmdk");
  const std::string vhdx = ReadHostFile(dir / "disk.vhdx");
  // VHDX keeps two headers, at 64 and 128 KiB, and one good copy is enough to open it. Flipping a
  // bit in both breaks both checksums; the xor guarantees a change whatever the byte was.
  std::string bothHeaders = vhdx;
  bothHeaders[64 * 1024 + 20] ^= 1;
  bothHeaders[128 * 1024 + 20] ^= 1;
  // Only the second region table, at 256 KiB, is spoilt here. The case that uses this image spoils
  // the first one at 192 KiB.
  std::string bothRegions = vhdx;
  bothRegions[256 * 1024 + 20] ^= 1;

  // One way to spoil an image: either a cut to Length, or Bytes laid over the same number of bytes
  // at Offset, in which case Length is ignored. Says is a part of the expected message, not the
  // whole of it.
  struct TDamage
  {
    const std::string* Image;
    size_t Offset; // where bytes are put; npos: the file is cut to Length
    std::string Bytes;
    size_t Length;
    const char* Says;
  };
  // The largest 64-bit value in either byte order, so it serves big-endian and little-endian
  // fields alike and makes careless offset or size arithmetic wrap.
  const std::string big(8, '\xff');
  // Strings holding NULs are given their length, or they would end at the first one. qcow2 and VHD
  // fields are big-endian, VDI and VMDK little-endian: 00 00 00 10 00 00 00 00 at qcow2's offset
  // 40 is 16 << 32, the 68719476736 in the message. The VHDX cut at 65600 ends inside the first
  // header, while 100000 keeps that header but loses the region tables. Putting "v" at offset 0 of
  // bothHeaders changes nothing, as the file already starts with it.
  const TDamage cases[] = {
    {&qcow2, std::string::npos, "", 50, "the qcow2 header (72 bytes at offset 0) lies past the end of the image"},
    {&qcow2, 4, std::string("\0\0\0\7", 4), 0, "qcow2 version 7 is not supported"},
    {&qcow2, 20, std::string("\0\0\0\x30", 4), 0, "qcow2 cluster bits 48 are not possible"},
    {&qcow2, 36, std::string("\0\0\0\0", 4), 0, "the qcow2 L1 table (0 entries) is too small"},
    {&qcow2, 36, std::string("\x7f\xff\xff\xff", 4), 0, "the qcow2 L1 table (2147483647 entries) is too large"},
    {&qcow2, 40, big, 0, "is not aligned"},
    {&qcow2, 40, std::string("\0\0\0\x10\0\0\0\0", 8), 0, "the qcow2 L1 table (8 bytes at offset 68719476736)"},
    {&qcow2, 60, std::string("\0\1\0\0", 4), 0, "the snapshot table"},
    {&qcow2, 72, std::string("\0\0\0\0\0\0\0\x80", 8), 0, "incompatible features not supported (mask 0x80)"},
    {&qcow2, 72, std::string("\0\0\0\0\0\0\0\x04", 8), 0, "keeps its data in an external file"},
    {&qcow2, 100, std::string("\xff\0\0\0", 4), 0, "the qcow2 header's length"},
    {&qcow2, 8, std::string("\0\0\0\0\0\0\x01\0\0\0\x04\0", 12), 0, "the qcow2 backing file name is 1024 bytes"},
    {&vdi, std::string::npos, "", 300, "the VDI header (400 bytes at offset 0) lies past the end of the image"},
    {&vdi, 0x44, std::string("\0\0\2\0", 4), 0, "VDI version 2.0 is not supported"},
    {&vdi, 0x4c, std::string("\4\0\0\0", 4), 0, "differencing image"},
    {&vdi, 0x178, std::string("\0\0\0\0", 4), 0, "the VDI block size (0 bytes)"},
    {&vdi, 0x180, std::string("\1\0\0\0", 4), 0, "does not cover"},
    {&vdi, 0x154, std::string("\0\0\0\x7f", 4), 0, "the VDI block map"},
    {&vhd, std::string::npos, "", 1000, "the VHD dynamic disk header (1024 bytes at offset 512) lies past"},
    {&vhd, 512, "x", 0, "has no cxsparse cookie"},
    {&vhd, 512 + 32, std::string("\0\0\0\0", 4), 0, "the VHD block size (0 bytes)"},
    {&vhd, 512 + 32, std::string("\x40\0\0\0", 4), 0, "the VHD block size (1073741824 bytes)"},
    {&vhd, 512 + 28, std::string("\0\0\0\1", 4), 0, "does not cover"},
    {&vhd, 512 + 16, big, 0, "the VHD block table"},
    {&vhdx, std::string::npos, "", 100000, "the VHDX region table (65536 bytes at offset 196608) lies past"},
    {&vhdx, std::string::npos, "", 65600, "neither VHDX header holds"},
    {&bothHeaders, 0, "v", 0, "neither VHDX header holds"},
    {&bothRegions, 192 * 1024 + 20, "x", 0, "both VHDX region tables fail their checksums"},
    {&vmdk, std::string::npos, "", 300, "the VMDK header (512 bytes at offset 0) lies past the end of the image"},
    {&vmdk, 12, big, 0, "the VMDK capacity"},
    {&vmdk, 20, std::string(8, '\0'), 0, "the VMDK grain size (0 sectors)"},
    {&vmdk, 20, std::string("\3\0\0\0\0\0\0\0", 8), 0, "the VMDK grain size (3 sectors)"},
    {&vmdk, 44, std::string(4, '\0'), 0, "the VMDK grain tables' 0 entries"},
    {&vmdk, 56, std::string("\0\0\0\0\1\0\0\0", 8), 0, "the VMDK grain directory's sector"},
    {&vmdk, 56, big, 0, "the VMDK footer at offset"},
  };
  for (const TDamage& c : cases) {
    // A fresh copy for each case, so damage never adds up.
    std::string bytes = *c.Image;
    if (c.Offset == std::string::npos)
      bytes.resize(c.Length);
    else
      bytes.replace(c.Offset, c.Bytes.size(), c.Bytes);
    WriteHostFile(dir / "damaged", bytes);
    const std::string error = ErrorOf([&] { OpenImage(dir / "damaged"); });
    // An image that opens after all gives an empty error, which fails this prefix check.
    EXPECT_EQ(error.rfind(dir / "damaged: ", 0), 0u) << c.Says << ": " << error;
    EXPECT_NE(error.find(c.Says), std::string::npos) << error;
  }
}

TEST(ImageHeaders, ACutImageReadsWhatItHoldsThenNamesTheOffset)
{
  TTempDir dir;
  MakeRawDisk(dir / "disk.img");
  // A dynamic VHD cut short has lost its footer and opens by the copy at its head.
  for (const std::string format : {"qcow2", "vpc"}) {
    const std::string image = dir / ("disk." + format);
    QemuImg({"convert", "-f", "raw", "-O", format, dir / "disk.img", image});
    // Halving keeps the headers and the first data, which lie near the start, and loses clusters
    // that the tables still point to.
    std::filesystem::resize_file(image, std::filesystem::file_size(image) / 2);
    const TSharedSource disk = OpenImage(image);
    std::string head(65536, '\0');
    // The first 64 KiB lie within the data run of 70000 bytes, so this compares real data and not
    // a hole.
    disk->Read(0, head.data(), head.size());
    EXPECT_TRUE(head == ReadHostFile(dir / "disk.img").substr(0, head.size()));
    // Opening succeeded above, so the error must come from a read that reaches a lost cluster.
    const std::string error = ErrorOf([&] { ReadAll(*disk); });
    EXPECT_EQ(error.rfind(image + ": offset ", 0), 0u) << error;
    EXPECT_NE(error.find("lies past the end of the image"), std::string::npos) << error;
  }
}

} // namespace

namespace {

// qemu-img makes no differencing VHD: one is made of a dynamic image by
// its type, a parent locator and a block bitmap that leaves sectors to the parent.
void PatchVhd(const std::string& path, const std::function<void(std::string&, size_t)>& patch)
{
  // Edits the image in memory: first the caller's patch, then the type, and the checksums last,
  // since they cover what both have changed.
  std::string image = ReadHostFile(path);
  const size_t tail = image.size() - 512;
  // VHD checksums are the ones' complement of the sum of the record's bytes, leaving out the four
  // of the checksum field, stored big-endian. A sum of 0x1234 is stored as FF FF ED CB.
  const auto checksum = [&](size_t record, size_t bytes, size_t field) {
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes; ++i)
      if (i < field || i >= field + 4)
        sum += static_cast<uint8_t>(image[record + i]);
    for (int i = 0; i < 4; ++i)
      image[record + field + static_cast<size_t>(i)] = static_cast<char>(~sum >> (24 - 8 * i));
  };
  const size_t header = 512; // where qemu puts the dynamic disk header
  patch(image, header);
  // The footer exists twice, as the last 512 bytes and as a copy at offset 0. Both get the
  // differencing type, the low byte of a big-endian field, and a new checksum, so the two agree.
  for (const size_t footer : {size_t{0}, tail}) {
    image[footer + 63] = 4;
    checksum(footer, 512, 64);
  }
  checksum(header, 1024, 36);
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(image.data(), static_cast<std::streamsize>(image.size()));
}

} // namespace

TEST(Vhd, ADifferencingImageReadsItsParentWhereItsBitmapSaysSo)
{
  TTempDir dir;
  MakeRawDisk(dir / "disk.img");
  QemuImg({"convert", "-f", "raw", "-O", "vpc", dir / "disk.img", dir / "base.vhd"});
  // The child's only data lies within its first 2 MiB block, so later blocks stay unallocated and
  // must come from the parent.
  WriteSparseHostFile(dir / "child.img", DiskBytes, {{(1 << 20) + 1000, 300000}}, 9);
  QemuImg({"convert", "-f", "raw", "-O", "vpc", dir / "child.img", dir / "child.vhd"});
  const std::string parent = ".\\base.vhd";
  PatchVhd(dir / "child.vhd", [&](std::string& image, size_t header) {
    // Locator 1 (relative, UTF-16LE) at the header's reserved bytes.
    const size_t name = header + 768;
    // The name is plain ASCII, so each UTF-16LE unit is the character followed by a zero byte.
    for (size_t i = 0; i < parent.size(); ++i)
      image[name + 2 * i] = parent[i], image[name + 2 * i + 1] = 0;
    // Stores the value big-endian in the given number of bytes, as VHD fields require.
    const auto put = [&](size_t at, uint64_t value, int bytes) {
      for (int i = 0; i < bytes; ++i)
        image[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * (bytes - 1 - i)));
    };
    put(header + 576, 0x57327275, 4);
    put(header + 576 + 4, 512, 4);
    // The length counts bytes, not characters: 10 characters make 20.
    put(header + 576 + 8, 2 * parent.size(), 4);
    // The name's place is an offset from the start of the file: 512 + 768 = 1280. That is still
    // inside the 1024-byte header, so the checksum PatchVhd computes afterwards covers it.
    put(header + 576 + 16, name, 8);
    // Block 0's first 8 sectors from the parent.
    const size_t bat = static_cast<size_t>(static_cast<uint8_t>(image[header + 20]) << 8 |
                                           static_cast<uint8_t>(image[header + 21])) << 16 |
                       static_cast<size_t>(static_cast<uint8_t>(image[header + 22]) << 8 |
                                           static_cast<uint8_t>(image[header + 23]));
    // A block table entry is a sector number, hence the multiplication by 512.
    const size_t block0 = (size_t{static_cast<uint8_t>(image[bat])} << 24 | size_t{static_cast<uint8_t>(image[bat + 1])} << 16 |
                           size_t{static_cast<uint8_t>(image[bat + 2])} << 8 | size_t{static_cast<uint8_t>(image[bat + 3])}) * 512;
    // A block begins with its bitmap, one bit per sector, and a clear bit sends the sector to the
    // parent. Clearing one byte hands over 8 * 512 = 4096 bytes, the boundary used for the
    // expected bytes below.
    image[block0] = 0;
  });

  const TSharedSource child = OpenImage(dir / "child.vhd");
  EXPECT_EQ(Fact(*child, "type"), "differencing");
  EXPECT_EQ(Fact(*child, "parent"), "base.vhd");
  std::string expected = ReadHostFile(dir / "disk.img");
  const std::string mine = ReadHostFile(dir / "child.img");
  expected.resize(child->Size());
  // Block 0 (2 MiB) is the child's but for its first 4 KiB.
  std::copy(mine.begin() + 4096, mine.begin() + (2 << 20), expected.begin() + 4096);
  EXPECT_TRUE(ReadAll(*child) == expected);

  std::filesystem::remove(dir.Path() / "base.vhd");
  EXPECT_NE(ErrorOf([&] { OpenImage(dir / "child.vhd"); }).find("the parent base.vhd cannot be opened"),
            std::string::npos);
}

TEST(Vmdk, ADeltaLinkReadsItsParentWhereItHoldsNoGrain)
{
  TTempDir dir;
  MakeRawDisk(dir / "disk.img");
  std::filesystem::create_directory(dir.Path() / "base");
  QemuImg({"convert", "-f", "raw", "-O", "vmdk", dir / "disk.img", dir / "base/base.vmdk"});
  QemuImg({"create", "-f", "vmdk", "-b", "base/base.vmdk", "-F", "vmdk", dir / "child.vmdk"});
  QemuIo(dir / "child.vmdk", "write -P 0xab 1000k 300k", "vmdk");
  // Writes real zeros over the parent's data at 20 MiB. The grain exists in the child, so it must
  // hide the parent although it holds nothing but zeros.
  QemuIo(dir / "child.vmdk", "write -P 0 20m 64k", "vmdk");
  const TSharedSource child = OpenImage(dir / "child.vmdk");
  EXPECT_TRUE(ReadAll(*child) == QemuRaw(dir, dir / "child.vmdk"));
  EXPECT_EQ(Fact(*child, "parent"), "base/base.vmdk");
}

// A descriptor written by hand: flat and zero extents follow on, and a name
// that leaves the descriptor's folder is refused.
TEST(Vmdk, ADescriptorsExtentsFollowOnAndStayInItsFolder)
{
  TTempDir dir;
  WriteSparseHostFile(dir / "a.raw", 24 * 512, {{0, 24 * 512}}, 3);
  // Rewrites the same descriptor with other extent lines, so each use replaces the disk that the
  // next OpenImage sees.
  const auto descriptor = [&](const std::string& extents) {
    WriteHostFile(dir / "disk.vmdk", "# Disk DescriptorFile\nversion=1\ncreateType=\"monolithicFlat\"\n" + extents +
                                       "ddb.adapterType = \"ide\"\n");
  };
  // Sizes and file offsets count sectors. The disk is 16 sectors from the start of a.raw, 8 of
  // zeros, then 8 from sector 16 of the same file: 32 sectors from a file of 24.
  descriptor("RW 16 FLAT \"a.raw\" 0\nRW 8 ZERO \"\"\nRDONLY 8 FLAT \"a.raw\" 16\n");
  const TSharedSource disk = OpenImage(dir / "disk.vmdk");
  const std::string a = ReadHostFile(dir / "a.raw");
  EXPECT_TRUE(ReadAll(*disk) == a.substr(0, 16 * 512) + std::string(8 * 512, '\0') + a.substr(16 * 512));
  EXPECT_EQ(Fact(*disk, "extents"), "3");

  // Each entry is a complete set of extent lines and a part of the error it must cause. Two names
  // leave the folder, one by a parent step and one by an absolute path.
  const std::pair<std::string, const char*> faults[] = {
    {"RW 16 FLAT \"../a.raw\" 0\n", "the VMDK extent ../a.raw lies outside the image's folder"},
    {"RW 16 FLAT \"/dev/sda\" 0\n", "the VMDK extent /dev/sda lies outside the image's folder"},
    {"RW many FLAT \"a.raw\" 0\n", "has no sector count"},
    {"RW 16 VMFSRDM \"a.raw\"\n", "the extent type VMFSRDM is not supported"},
    {"RW 16 FLAT a.raw\n", "names no file"},
    {"", "the VMDK descriptor names no extent"},
    {"RW 64 FLAT \"gone.raw\" 0\n", "the extent gone.raw cannot be opened"},
  };
  for (const auto& [extents, says] : faults) {
    descriptor(extents);
    const std::string error = ErrorOf([&] { OpenImage(dir / "disk.vmdk"); });
    EXPECT_EQ(error.rfind(dir / "disk.vmdk: ", 0), 0u) << error;
    EXPECT_NE(error.find(says), std::string::npos) << error;
  }
  // A flat extent shorter than it says reads what it holds, then names the file and the offset.
  descriptor("RW 64 FLAT \"a.raw\" 0\n");
  // The extent claims 64 sectors where the file has 24. The temporary source lives until the whole
  // expression ends, so it outlasts ReadAll.
  const std::string error = ErrorOf([&] { ReadAll(*OpenImage(dir / "disk.vmdk")); });
  EXPECT_NE(error.find(dir / "a.raw: offset "), std::string::npos) << error;
}
