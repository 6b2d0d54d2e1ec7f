// Volumes inside containers: LVM2 logical volumes over one or two image
// files, LUKS1 and LUKS2 partitions, and the stack an encrypted install
// makes (GPT > LUKS2 > LVM2 > ext4), read through --partition, --lv and
// --with; nothing inside them written.
#include "CliRun.h"

#include "support/LuksFixture.h"
#include "support/LvmFixture.h"
#include "support/Pattern.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A small tree as an ext4 image of sizeKiB; returns the image's bytes.
std::string Ext4Of(const TTempDir& dir, const std::string& name, int sizeKiB, int seed)
{
  // The source tree stays in the directory after the image is made, because ExpectTree later
  // compares the exported files with it under the same name.
  const fs::path tree = dir.Path() / (name + "-tree");
  WriteHostFile(tree / "etc/hostname", name + "\n");
  // Differing seeds give the two files different contents, so data read from the wrong place would
  // not match by chance.
  WriteHostFile(tree / "data/big", Pattern(3 << 20, seed));
  WriteHostFile(tree / "data/small", Pattern(5000, seed + 1));
  const std::string image = dir / (name + ".img");
  MakeExt2(image, std::to_string(sizeKiB), {"-t", "ext4"}, tree.string());
  return ReadHostFile(image);
}

// The volume's files equal the tree it was made from.
void ExpectTree(const TTempDir& dir, const std::vector<std::string>& args, const std::string& name)
{
  // args must end with the image, since the command line becomes export, args, "/" and the output
  // folder. The folder is removed at the end.
  const std::string out = dir / (name + "-out");
  fs::create_directories(out);
  std::vector<std::string> command{"export"};
  command.insert(command.end(), args.begin(), args.end());
  command.insert(command.end(), {"/", out});
  const TCliResult exported = Cli(command);
  // A failed ASSERT returns from this helper only; the calling test continues with its next check.
  ASSERT_EQ(exported.ExitCode, 0) << exported.Err;
  auto files = HostFiles(out);
  // The file system's own lost+found is not in the source tree, so it is dropped before comparing.
  files.erase("lost+found/");
  EXPECT_EQ(files, HostFiles(dir.Path() / (name + "-tree")));
  fs::remove_all(out);
}

// A thin pool with one thin volume, as LVM's metadata text describes them.
std::string ThinVolumes()
{
  // Describes a one-extent volume on pv1 without the VISIBLE status, which marks it as an internal
  // part of the pool. The id argument is the first six characters of an LVM id in its
  // 6-4-4-4-4-4-6 form.
  const auto sub = [](const char* name, const char* id, int extent) {
    return std::string(name) + " {\nid = \"" + id + "-aaaa-aaaa-aaaa-aaaa-aaaa-aaaaaa\"\nstatus = [\"READ\", \"WRITE\"]\n" +
           "flags = []\nsegment_count = 1\nsegment1 {\nstart_extent = 0\nextent_count = 1\ntype = \"striped\"\n" +
           "stripe_count = 1\nstripes = [\"pv1\", " + std::to_string(extent) + "]\n}\n}\n";
  };
  // The thin volume claims four extents while its pool's data volume has one, which thin
  // provisioning permits. Four extents of 4 MiB give the 16777216 bytes that scan reports.
  return "\npool {\nid = \"aaaaaa-aaaa-aaaa-aaaa-aaaa-aaaa-aaaaaa\"\nstatus = [\"READ\", \"WRITE\", \"VISIBLE\"]\n"
         "flags = []\nsegment_count = 1\nsegment1 {\nstart_extent = 0\nextent_count = 1\ntype = \"thin-pool\"\n"
         "metadata = \"pool_tmeta\"\npool = \"pool_tdata\"\ntransaction_id = 0\nchunk_size = 128\n"
         "discards = \"passdown\"\nzero_new_blocks = 0\n}\n}\n" +
         sub("pool_tmeta", "bbbbbb", 6) + sub("pool_tdata", "cccccc", 7) +
         "thin1 {\nid = \"dddddd-aaaa-aaaa-aaaa-aaaa-aaaa-aaaaaa\"\nstatus = [\"READ\", \"WRITE\", \"VISIBLE\"]\n"
         "flags = []\nsegment_count = 1\nsegment1 {\nstart_extent = 0\nextent_count = 4\ntype = \"thin\"\n"
         "thin_pool = \"pool\"\ntransaction_id = 0\ndevice_id = 1\n}\n}\n";
}

// The process id keeps group names apart when tests run in parallel processes, and the suffix
// keeps them apart between the tests here.
std::string GroupName(const char* suffix)
{
  return "zc" + std::to_string(::getpid()) + suffix;
}

// offset is in bytes: seek_bytes makes dd read seek that way instead of as a count of 1 MiB
// blocks. notrunc keeps the rest of the target. sparse skips blocks of zeros, so the target must
// already read as zeros there, as a freshly truncated disk does.
void Dd(const std::string& from, const std::string& to, uint64_t offset)
{
  CheckRun(::Run({"dd", "if=" + from, "of=" + to, "bs=1M", "oflag=seek_bytes", "seek=" + std::to_string(offset),
                  "conv=notrunc,sparse", "status=none"}),
           "dd");
}

} // namespace

TEST(CliStack, LogicalVolumesOverOneAndTwoImages)
{
  TTempDir dir;
  const std::string vg = GroupName("a");
  TLvmFixture lvm({dir / "pv1.img", dir / "pv2.img"}, 48, vg);
  if (!lvm.Skipped().empty())
    GTEST_SKIP() << lvm.Skipped();
  // The volumes are made inactive and unzeroed (-an, -Zn), because zeroing would need an active
  // device.
  lvm.Lvm({"lvcreate", "-q", "-an", "-Zn", "-L", "8M", "-n", "root", vg, dir / "pv1.img"});
  lvm.Lvm({"lvcreate", "-q", "-an", "-Zn", "-L", "4M", "-n", "gap", vg, dir / "pv1.img"});
  // gap sits right behind the first 8 MiB of root, so this extension has to start after it. root
  // becomes 16 MiB in two separate segments, which a reader must join.
  lvm.Lvm({"lvextend", "-q", "-L", "+8M", vg + "/root", dir / "pv1.img"});
  // Two stripes of 64 KiB alternate between the images, so neither image alone can supply this
  // volume.
  lvm.Lvm({"lvcreate", "-q", "-an", "-Zn", "-i", "2", "-I", "64k", "-L", "16M", "-n", "st", vg});
  // A thin pool and volume, which LVM makes only with device-mapper: written
  // into the metadata and restored by LVM's own tool.
  lvm.Lvm({"vgcfgbackup", "-q", "-f", dir / "vg.txt", vg});
  std::string text = ReadHostFile(dir / "vg.txt");
  // "logical_volumes {" is 17 characters long, so the text goes in right after the opening brace
  // and the pool and thin volume come first in the group.
  text.insert(text.find("logical_volumes {") + 17, ThinVolumes());
  WriteHostFile(dir / "vg.txt", text);
  // vgcfgrestore refuses metadata that holds thin volumes unless it is forced.
  lvm.Lvm({"vgcfgrestore", "-q", "--force", "-f", dir / "vg.txt", vg});
  lvm.Finish();
  // The images are 16 << 10 KiB, or 16 MiB, exactly the size of the volumes they fill.
  lvm.WriteVolume("root", Ext4Of(dir, "root", 16 << 10, 1));
  lvm.WriteVolume("st", Ext4Of(dir, "st", 16 << 10, 2));

  const TCliResult scan = Cli({"scan", dir / "pv1.img", dir / "pv2.img"});
  ASSERT_EQ(scan.ExitCode, 0) << scan.Err;
  // Rows are searched for as fragments, some cut short before the size. The indentation is part of
  // the match and shows how deep an item is nested.
  for (const std::string& line : {"  LVM2 PV\t" + (dir / "pv1.img"), "volume group\t" + vg,
                                 "  logical volume\t" + vg + "/root\t16777216\tlinear",
                                 "    ext4\t" + vg + "/st\t16777216", "  logical volume\t" + vg + "/gap",
                                  "  logical volume\t" + vg + "/thin1\t16777216\t" + vg + "/thin1 is a thin volume"})
    EXPECT_NE(scan.Out.find(line), std::string::npos) << line << "\n" << scan.Out;

  // Both segments of root lie on the first image, so it opens without --with; the striped volume
  // needs the second image as well.
  ExpectTree(dir, {"--lv", vg + "/root", dir / "pv1.img"}, "root");
  ExpectTree(dir, {"--lv", vg + "/st", "--with", dir / "pv2.img", dir / "pv1.img"}, "st");
  const TCliResult cat = Cli({"cat", "--lv", vg + "/root", dir / "pv1.img", "/etc/hostname"});
  EXPECT_EQ(cat.Out, "root\n") << cat.Err;

  // Without the second image: the striped volume names the PV it needs.
  const std::string missing = Cli({"ls", "--lv", vg + "/st", dir / "pv1.img", "/"}).Err;
  // The id of the missing physical volume differs from run to run, so the text before and after it
  // is checked separately.
  EXPECT_NE(missing.find(vg + "/st needs the physical volume "), std::string::npos) << missing;
  EXPECT_NE(missing.find(", which is missing"), std::string::npos) << missing;
  ExpectErrorLine(Cli({"ls", "--lv", "nosuch/root", dir / "pv1.img", "/"}),
                  "No LVM2 volume group nosuch on " + (dir / "pv1.img") + " (it holds " + vg + ")");
  ExpectErrorLine(Cli({"ls", "--lv", vg + "/thin1", dir / "pv1.img", "/"}),
                  vg + "/thin1 is a thin volume: reading it is not supported");
  ExpectErrorLine(Cli({"mkdir", "--lv", vg + "/root", dir / "pv1.img", "/new"}),
                  vg + "/root is a logical volume: writing is not supported");
  // The list follows metadata order, with the inserted volumes first. pool_tmeta and pool_tdata
  // are absent from it, as they lack the VISIBLE status.
  ExpectErrorLine(Cli({"ls", dir / "pv1.img", "/"}), (dir / "pv1.img") +
                                                       " is an LVM2 physical volume: name one of its logical "
                                                       "volumes (" + vg + "/pool, " + vg + "/thin1, " + vg + "/root, " + vg +
                                                       "/gap, " + vg + "/st)");
}

TEST(CliStack, AnEncryptedInstallAndAnOldLuks1Partition)
{
  TTempDir dir;
  const std::string vg = GroupName("u");
  TLvmFixture lvm({dir / "pv.img"}, 40, vg);
  if (!lvm.Skipped().empty())
    GTEST_SKIP() << lvm.Skipped();
  lvm.Lvm({"lvcreate", "-q", "-an", "-Zn", "-L", "24M", "-n", "root", vg});
  lvm.Finish();
  lvm.WriteVolume("root", Ext4Of(dir, "root", 24 << 10, 3));

  // The typed passphrase is the file's first line; a key file is its bytes.
  const std::string secret = "correct horse";
  // The key file has no newline because all its bytes count as the key. The passphrase file ends
  // with one, which must not become part of the passphrase, so both open the same containers.
  WriteHostFile(dir / "key", secret);
  WriteHostFile(dir / "pw", secret + "\n");
  WriteHostFile(dir / "wrong", "wrong\n");
  // 16 + 41 is 57 MiB, which matches the 116736 sectors of partition 2. It leaves room for the
  // LUKS2 header beside the 40 MiB physical volume.
  MakeLuks(dir / "luks2.img", 16 + 41, dir / "key", dir / "pv.img", {"luks2", "aes-xts-plain64", 512, 4096, false});
  // The returned bytes are not needed: the call is made for old.img, which goes into the
  // container, and for the tree compared later.
  Ext4Of(dir, "old", 16 << 10, 4);
  MakeLuks(dir / "luks1.img", 20, dir / "key", dir / "old.img", {"luks1", "aes-cbc-essiv:sha256", 256, 512, false});
  Ext4Of(dir, "boot", 8 << 10, 5);

  // GPT: /boot as it is, the LUKS2 holding LVM2, the LUKS1 holding ext4.
  const std::string disk = dir / "disk.img";
  // The last partition ends at sector 176128, or 86 MiB, so the backup GPT fits behind it.
  CheckRun(::Run({"truncate", "-s", "100M", disk}), "truncate");
  CheckRun(::Run({"sfdisk", "-q", disk}, "label: gpt\nstart=2048, size=16384\nstart=18432, size=116736\n"
                                         "start=135168, size=40960\n"),
           "sfdisk");
  // Each image is copied to its partition's start sector times 512: 1 MiB, 9 MiB and 66 MiB.
  Dd(dir / "boot.img", disk, 2048 * 512);
  Dd(dir / "luks2.img", disk, 18432 * 512);
  Dd(dir / "luks1.img", disk, 135168 * 512);
  const std::string part2 = disk + " partition 2", part3 = disk + " partition 3";

  // One passphrase file serves both containers, as both were made with the same key.
  const TCliResult scan = Cli({"scan", "--passphrase-file", dir / "pw", disk});
  ASSERT_EQ(scan.ExitCode, 0) << scan.Err;
  for (const std::string& line : {"    ext4\t" + disk + " partition 1", "    LUKS2\t" + part2,
                                 "      LVM2 PV\t" + part2, "volume group\t" + vg, "    ext4\t" + vg + "/root",
                                 "    LUKS1\t" + part3, "      ext4\t" + part3})
    EXPECT_NE(scan.Out.find(line), std::string::npos) << line << "\n" << scan.Out;
  const TCliResult locked = Cli({"scan", disk});
  // Without a passphrase the container is still listed, marked as locked, and the scan does not
  // ask for one.
  EXPECT_NE(locked.Out.find("    LUKS2 (locked)\t" + part2), std::string::npos) << locked.Out;

  // No --partition is given: the volume group is found by its name inside the encrypted partition.
  ExpectTree(dir, {"--passphrase-file", dir / "pw", "--lv", vg + "/root", disk}, "root");
  ExpectTree(dir, {"--partition", "3", "--key-file", dir / "key", disk}, "old");
  ExpectTree(dir, {"--partition", "1", disk}, "boot");

  // The message names only partition 2, although the wrong passphrase would not open partition 3
  // either.
  ExpectErrorLine(Cli({"ls", "--passphrase-file", dir / "wrong", "--lv", vg + "/root", disk, "/"}),
                  "No key slot of " + part2 + " opens with this passphrase");
  ExpectErrorLine(Cli({"ls", "--partition", "3", disk, "/"}),
                  part3 + " is a locked LUKS1 container: no passphrase was given");
  ExpectErrorLine(Cli({"mkdir", "--partition", "3", "--key-file", dir / "key", disk, "/new"}),
                  part3 + " is a LUKS1 container: writing is not supported");

  // The passphrase reaches no log line and no settings file (the tests'
  // settings folder, which ctest gives every test).
  const TCliResult logged = Cli({"--debug", "3", "ls", "--passphrase-file", dir / "pw", "--lv", vg + "/root", disk,
                                 "/"});
  EXPECT_EQ(logged.ExitCode, 0) << logged.Err;
  // An empty log would make the next check pass without proving anything, so the log must hold
  // some text first.
  EXPECT_NE(logged.Err, "");
  EXPECT_EQ(logged.Err.find(secret), std::string::npos);
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // If the variable is unset or the folder does not exist, the default-constructed iterator equals
  // the end iterator and the loop body does not run. The null test comes first because fs::exists
  // cannot take a null path.
  for (const auto& file : config && fs::exists(config) ? fs::recursive_directory_iterator(config)
                                                       : fs::recursive_directory_iterator()) {
    if (file.is_regular_file()) {
      EXPECT_EQ(ReadHostFile(file.path()).find(secret), std::string::npos) << file.path();
    }
  }
}
