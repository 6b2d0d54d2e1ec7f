// The fuzz harnesses in an ordinary build: every input that ever crashed or
// hung a target (tests/regressions/<target>/*.gz) replays without a fault, the
// harnesses run over well-formed inputs, and the write target's sequence
// leaves a clean corpus image clean.
#include "fuzz/Harnesses.h"
#include "support/Corpus.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>

namespace {

namespace fs = std::filesystem;
using THarness = int (*)(const uint8_t*, size_t);

// The key serves both as the name of the folder with kept inputs and as the lookup in
// ReplaysWithoutAFault, so a new harness needs an entry here before its inputs are replayed.
const std::map<std::string, THarness> Harnesses = {
  {"read", FuzzRead}, {"write", FuzzWrite}, {"scan", FuzzScan}, {"journal", FuzzJournal}, {"settings", FuzzSettings},
  {"image", FuzzImage},
  {"lvm", FuzzLvm},
};

// A file that cannot be opened gives an empty string rather than an error.
std::string Bytes(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

int Feed(THarness harness, const std::string& bytes)
{
  return harness(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// "target/name.gz" for every kept input.
std::vector<std::string> Regressions()
{
  std::vector<std::string> found;
  for (const auto& [target, harness] : Harnesses) {
    fs::path dir = fs::path(ZARNFELD_REGRESSIONS_DIR) / target;
    // A target without a folder simply has no kept inputs. Files with other extensions are
    // ignored.
    if (fs::is_directory(dir))
      for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".gz")
          found.push_back(target + "/" + entry.path().filename().string());
  }
  // Directory iteration has no fixed order; sorting keeps the order of the tests the same from run
  // to run.
  std::sort(found.begin(), found.end());
  return found;
}

class FuzzRegression : public testing::TestWithParam<std::string>
{
};

TEST_P(FuzzRegression, ReplaysWithoutAFault)
{
  // The part before the slash selects the harness: "read/a.gz" is fed to the one stored under
  // "read".
  const std::string target = GetParam().substr(0, GetParam().find('/'));
  const TRunResult unpacked = ::Run({"gzip", "-dc", fs::path(ZARNFELD_REGRESSIONS_DIR) / GetParam()});
  // Stops on a damaged archive, so that a partial input is not counted as a replay.
  ASSERT_EQ(unpacked.ExitCode, 0) << unpacked.Output;
  // A crash ends the whole test program, so reaching the comparison is already most of the check.
  EXPECT_EQ(Feed(Harnesses.at(target), unpacked.Output), 0);
}

// With no kept inputs the suite has no instances, which GoogleTest would otherwise report as a
// failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FuzzRegression);
INSTANTIATE_TEST_SUITE_P(Kept, FuzzRegression, testing::ValuesIn(Regressions()), [](const auto& test) {
  std::string name;
  // Test names allow only letters, digits and underscores, so "read/a-b.gz" becomes "read_a_b_gz".
  // Names that differ only in punctuation would collide, and GoogleTest needs them unique.
  for (char c : test.param)
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
});

TEST(FuzzHarness, RunOverWellFormedInputs)
{
  TTempDir dir;
  fs::create_directories(dir / "tree/folder");
  std::ofstream(dir / "tree/file") << "hello";
  // 5000 bytes take five blocks of 1024 or two of 4096, so the file spans several blocks in both
  // images. The stream is a temporary and is closed at the end of the statement, before MakeExt2
  // reads the tree.
  std::ofstream(dir / "tree/folder/note") << std::string(5000, 'n');
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-t", "ext2", "-b", "1024"}, {"-t", "ext4", "-b", "4096"}}) {
    MakeExt2(dir / "image", "2048", options, dir / "tree");
    const std::string image = Bytes(dir / "image");
    EXPECT_EQ(Feed(FuzzRead, image), 0);
    EXPECT_EQ(Feed(FuzzWrite, image), 0);
  }
  ASSERT_EQ(::Run({"truncate", "-s", "2M", dir / "disk"}).ExitCode, 0);
  // The 2 MiB disk has 4096 sectors, and the partition takes sectors 2048 to 3071, so it lies
  // wholly inside.
  ASSERT_EQ(::Run({"sfdisk", "-q", dir / "disk"}, "label: dos\nstart=2048, size=1024, type=83\n").ExitCode, 0);
  EXPECT_EQ(Feed(FuzzScan, Bytes(dir / "disk")), 0);
  // The -c option stores compressed clusters, so the image harness meets those as well as the
  // qcow2 tables.
  ASSERT_EQ(::Run({"qemu-img", "convert", "-O", "qcow2", "-c", dir / "disk", dir / "disk.qcow2"}).ExitCode, 0);
  EXPECT_EQ(Feed(FuzzImage, Bytes(dir / "disk.qcow2")), 0);
  EXPECT_EQ(Feed(FuzzJournal, std::string(4096, '\0')), 0);
  EXPECT_EQ(Feed(FuzzSettings, "[General]\nDebugLevel=3\nPrefix=a, b\n"), 0);
  EXPECT_EQ(Feed(FuzzLvm, "vg {\nid = \"x\"\nseqno = 1\n}\n"), 0);
}

// Checks the result with outside tools: e2fsck must find the image clean, and debugfs must show
// the renamed file in the new folder and neither the small file nor the old tree in the root.
// Without the listings, a sequence that did nothing would pass.
TEST(FuzzHarness, TheWriteSequenceChangesAnImageAndLeavesItClean)
{
  TTempDir dir;
  fs::create_directories(dir / "tree/old/deeper");
  std::ofstream(dir / "tree/old/deeper/file") << std::string(3000, 'o');
  MakeExt2(dir / "image", "2048", {"-t", "ext2", "-b", "1024"}, dir / "tree");
  ASSERT_TRUE(RunWriteSequence(dir / "image"));
  std::string report;
  EXPECT_TRUE(E2fsckClean(dir / "image", &report)) << report;
  const std::string listing = Debugfs(dir / "image", "ls -l /fuzz-folder");
  EXPECT_NE(listing.find("fuzz-renamed"), std::string::npos) << listing;
  const std::string root = Debugfs(dir / "image", "ls /");
  EXPECT_EQ(root.find("fuzz-small"), std::string::npos) << root;
  // debugfs prints the record length in parentheses before each name, so the leading parenthesis
  // and the blanks match the whole name "old" and not a part of another one.
  EXPECT_EQ(root.find(") old "), std::string::npos) << root;
}

// The differential check: what e2fsck calls clean stays clean after the
// write target's sequence.
class FuzzWriteSequence : public TCorpusImageTest
{
};

TEST_P(FuzzWriteSequence, KeepsACleanImageClean)
{
  // -f forces a full check and -n answers no to every question, so the image is not changed. The
  // time limit covers images on which e2fsck itself does not finish.
  const TRunResult before = ::Run({"timeout", "20", "e2fsck", "-fn", Image});
  // A question answered with no means that e2fsck found something to repair. Such an image is
  // skipped, as is one that ran out of time, because damage found afterwards could not be blamed
  // on the sequence.
  if (before.ExitCode != 0 || before.Output.find("? no") != std::string::npos)
    GTEST_SKIP() << "not clean before";
  if (!RunWriteSequence(Image))
    GTEST_SKIP() << "does not open writable";
  std::string report;
  EXPECT_TRUE(E2fsckClean(Image, &report)) << report;
}

INSTANTIATE_TEST_SUITE_P(E2fsprogs, FuzzWriteSequence, testing::ValuesIn(CorpusImages()),
                         [](const auto& test) { return CorpusTestName(test.param); });

} // namespace
