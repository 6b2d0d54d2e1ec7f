/*
 * Turns a folder of compressed images into test parameters: the names are listed first, then each
 * test's set-up unpacks its own image. The placeholder name "absent" carries a missing corpus from
 * the listing to the set-up, which skips or fails there.
 */
#include "support/Corpus.h"

#include "support/Run.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace fs = std::filesystem;

fs::path CorpusDir()
{
  const char* overridden = std::getenv("ZARNFELD_CORPUS_DIR");
  return fs::path(overridden ? overridden : ZARNFELD_CORPUS_DIR) / "e2fsprogs";
}

std::vector<std::string> CorpusImages()
{
  std::vector<std::string> names;
  std::error_code error;
  // With the error code given, a missing folder yields no entries instead of throwing.
  for (const auto& entry : fs::directory_iterator(CorpusDir(), error)) {
    std::string name = entry.path().filename().string();
    if (name.find(".img.") != std::string::npos)
      names.push_back(name);
  }
  // Directory order is unspecified; sorting keeps the test order stable.
  std::sort(names.begin(), names.end());
  if (names.empty())
    names.push_back("absent");
  return names;
}

bool UnpackCorpusImage(const std::string& name, const std::string& destination, std::string* report)
{
  const std::string source = (CorpusDir() / name).string();
  const bool bz2 = name.ends_with(".bz2");
  // The paths go in as $0 and $1, so the shell never parses spaces or quotes in them.
  TRunResult r = Run({"sh", "-c", std::string(bz2 ? "bzip2" : "gzip") + " -dc \"$0\" > \"$1\"", source, destination});
  if (report)
    *report = r.Output;
  return r.ExitCode == 0;
}

std::string CorpusTestName(const std::string& name)
{
  std::string text = name;
  // "a-b.img.gz" becomes "a_b_img_gz"; names differing only in punctuation would collide.
  for (char& c : text)
    if (!std::isalnum(static_cast<unsigned char>(c)))
      c = '_';
  return text;
}

void TCorpusImageTest::SetUp()
{
  if (GetParam() == "absent") {
    // A clone without the corpus skips these; CI has it, and must not pass without it.
    const char* ci = std::getenv("CI");
    if (ci && std::string(ci) == "true")
      FAIL() << "no corpus at " << CorpusDir() << " (CI=true runs every image)";
    GTEST_SKIP() << "no corpus at " << CorpusDir();
  }
  std::string report;
  ASSERT_TRUE(UnpackCorpusImage(GetParam(), Image, &report)) << report;
}
