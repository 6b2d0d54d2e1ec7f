// The directory hashes against debugfs's dx_hash, every version with and
// without a seed, over names that cross the hashes' 16- and 32-byte rounds
// and bytes past 0x7f (where signed and unsigned differ).
#include "files/DirHash.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <sstream>

namespace {

struct TSeedCase
{
  const char* Uuid; // as debugfs takes it; empty for the default seed
  TDirHashSeed Words;
};

std::vector<std::string> Names()
{
  std::vector<std::string> names = {"a", "..", "entry-000123", "lost+found", "\xe9t\xe9", "caf\xc3\xa9",
                                    std::string(255, 'n'), std::string(200, '\xff')};
  for (size_t length : {3, 4, 5, 15, 16, 17, 31, 32, 33, 64})
    names.push_back(std::string(length, 'x').replace(0, 1, "\x80"));
  return names;
}

TEST(DirHash, MatchesDebugfsForEveryVersionAndSeed)
{
  // debugfs takes the unsigned versions by number only (it reads their names as legacy).
  const char* versions[] = {"legacy", "half_md4", "tea", "3", "4", "5"};
  const TSeedCase seeds[] = {
    {"", {}},
    {"01234567-89ab-cdef-0f1e-2d3c4b5a6978", {0x67452301, 0xefcdab89, 0x3c2d1e0f, 0x78695a4b}},
  };
  TTempDir dir;
  std::string script;
  struct TCase
  {
    std::string Name;
    uint8_t Version;
    const TSeedCase* Seed;
  };
  std::vector<TCase> cases;
  for (const TSeedCase& seed : seeds)
    for (uint8_t v = 0; v < 6; ++v)
      for (const std::string& name : Names()) {
        script += std::string("dx_hash -h ") + versions[v] + (*seed.Uuid ? std::string(" -s ") + seed.Uuid : "") +
                  " " + name + "\n";
        cases.push_back({name, v, &seed});
      }
  WriteHostFile(dir / "script", script);
  const TRunResult r = ::Run({"debugfs", "-f", dir / "script"});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;

  std::istringstream lines(r.Output);
  std::string line;
  size_t next = 0;
  while (std::getline(lines, line)) {
    const size_t is = line.rfind(" is 0x");
    if (line.rfind("Hash of ", 0) != 0 || is == std::string::npos)
      continue;
    ASSERT_LT(next, cases.size());
    const TCase& c = cases[next++];
    unsigned major = 0, minor = 0;
    ASSERT_EQ(std::sscanf(line.c_str() + is, " is 0x%x (minor 0x%x)", &major, &minor), 2) << line;
    const std::optional<TDirHash> ours = DirHash(c.Name, c.Version, c.Seed->Words);
    ASSERT_TRUE(ours);
    SCOPED_TRACE(versions[c.Version] + std::string(" ") + c.Seed->Uuid + " name of " + std::to_string(c.Name.size()));
    EXPECT_EQ(ours->Major, major);
    // The legacy hash has no minor half.
    EXPECT_EQ(ours->Minor, minor);
  }
  EXPECT_EQ(next, cases.size());
  EXPECT_FALSE(DirHash("a", 6, {}));
}

TEST(DirHash, UnsignedFlagTurnsSignedVersionsUnsigned)
{
  EXPECT_EQ(EffectiveHashVersion(1, 0), 1);
  EXPECT_EQ(EffectiveHashVersion(1, 0x1), 1); // signed flag
  EXPECT_EQ(EffectiveHashVersion(0, 0x2), 3);
  EXPECT_EQ(EffectiveHashVersion(2, 0x2), 5);
  EXPECT_EQ(EffectiveHashVersion(4, 0x2), 4); // already unsigned
  EXPECT_EQ(EffectiveHashVersion(6, 0x2), 6); // not one of the three
}

} // namespace
