/*
 * Checks the program's long listing of a directory, hidden names included, against what debugfs
 * reports for it.
 */
#include "Ext4Listing.h"

#include "CliRun.h"
#include "Fixtures.h"
#include "support/Ext4Fixture.h"

#include <gtest/gtest.h>

void ExpectListingAsDebugfs(const std::string& image, const std::string& dir)
{
  SCOPED_TRACE(dir);
  TCliResult r = Cli({"ls", "-l", "-a", image, dir});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  // The quotes keep a name with spaces one argument for debugfs.
  std::vector<TDebugfsEntry> expected = DebugfsListing(image, "\"" + dir + "\"");
  for (TDebugfsEntry& e : expected)
    e.Name = DebugfsUnescaped(e.Name);
  ExpectLsLongEquals(r.Out, expected);
}
