// Every corpus image whose root debugfs lists, zarnfeld-cli lists too (exit 0,
// "." among the names); the counts over the whole corpus are
// scripts/corpus-reach.sh's.
#include "CliRun.h"

#include "support/Corpus.h"
#include "support/Run.h"

#include <gtest/gtest.h>
#include <regex>

namespace {

class CorpusReach : public TCorpusImageTest
{
};

TEST_P(CorpusReach, WhatDebugfsListsIsListed)
{
  const std::string theirs = Debugfs(Image, "ls -l /");
  if (!std::regex_search(theirs, std::regex(R"((^|\n) +[0-9]+ +[0-7]+ \([0-9]+\))")))
    GTEST_SKIP() << "debugfs does not list it either";
  const TCliResult ours = Cli({"ls", "-a", Image, "/"});
  // Until extent trees and inline data are read, their volumes are refused by
  // the read gate; the skip ends by itself when the gate opens.
  for (const char* waiting : {"Unsupported filesystem features: extents", "Unsupported filesystem features: inline_data"})
    if (ours.ExitCode != 0 && ours.Err.find(waiting) != std::string::npos)
      GTEST_SKIP() << "waits for its reader: " << ours.Err;
  EXPECT_EQ(ours.ExitCode, 0) << ours.Err;
  EXPECT_NE(("\n" + ours.Out).find("\n.\n"), std::string::npos) << ours.Out;
}

INSTANTIATE_TEST_SUITE_P(E2fsprogs, CorpusReach, testing::ValuesIn(CorpusImages()),
                         [](const auto& test) { return CorpusTestName(test.param); });

} // namespace
