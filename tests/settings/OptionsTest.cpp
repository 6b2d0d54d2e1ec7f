#include "SettingsFixture.h"

#include "settings/Options.h"
#include "settings/SettingsError.h"
#include "support/Recorders.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(Options, FreshProfileGivesDefaults)
{
  TSettingsFolder folder;
  const TOptions options;
  EXPECT_TRUE(options.ShowDotFiles);
  EXPECT_TRUE(options.ShowBackups);
  EXPECT_EQ(options.DebugLevel, 0);
  EXPECT_EQ(options.ScanType, 0);
  EXPECT_FALSE(options.ShowDebug);
  EXPECT_TRUE(options.ShowStatus);
  EXPECT_TRUE(options.ShowToolbar);
  EXPECT_EQ(options.ViewStyle, 0);
  EXPECT_EQ(options.Prefix, "hd");
  EXPECT_FALSE(options.WriteSupport);
  EXPECT_TRUE(options.Floppy);
  EXPECT_EQ(options.NonStandard, 0);
}

TEST(Options, SavedOnDestructionAndLoadedOnCreation)
{
  TSettingsFolder folder;
  TOptionValues changed = ChangedOptions();
  changed.Prefix = "sd\u00e9";
  {
    TOptions options;
    static_cast<TOptionValues&>(options) = changed;
  }
  EXPECT_EQ(folder.Stored(),
            "[General]\nDebugLevel=2\nFloppy=0\nNonStandard=142\nPrefix=sd\xc3\xa9\n"
            "ScanType=1\nShowBackups=0\nShowDebug=1\nShowDotFiles=0\nShowStatus=0\nShowToolbar=0\n"
            "ViewStyle=3\nWriteSupport=1\n");
  const TOptions options;
  EXPECT_EQ(static_cast<const TOptionValues&>(options), changed);
}

TEST(Options, ExplicitSaveAndLoad)
{
  TSettingsFolder folder;
  TOptions options;
  options.DebugLevel = 2;
  options.Save();
  options.DebugLevel = 0;
  options.Load();
  EXPECT_EQ(options.DebugLevel, 2);
}

TEST(Options, StoredTextsThatDoNotConvertGiveDefaults)
{
  TSettingsFolder folder;
  folder.Store("[General]\nShowDotFiles=no\nDebugLevel=high\nScanType=0x\nFloppy=\nNonStandard=8E\n"
               "ViewStyle=259\nShowDebug=0x1\nPrefix=\\0\n");
  const TOptions options;
  EXPECT_TRUE(options.ShowDotFiles);
  EXPECT_EQ(options.DebugLevel, 0);
  EXPECT_EQ(options.ScanType, 0);
  EXPECT_TRUE(options.Floppy);
  EXPECT_EQ(options.NonStandard, 0);
  EXPECT_EQ(options.ViewStyle, 3) << "cut to its low 8 bits";
  EXPECT_TRUE(options.ShowDebug);
  EXPECT_EQ(options.Prefix, "");
}

TEST(Options, ValueThatIsNotTextFailsTheLoadAndIsKept)
{
  TSettingsFolder folder;
  const std::string stored = "[General]\nDebugLevel=2\nPrefix=@ByteArray(hd)\n";
  folder.Store(stored);
  try {
    TOptions options;
    ADD_FAILURE() << "loaded";
  } catch (const ESettingsError& error) {
    EXPECT_STREQ(error.what(), "Invalid data type for 'Prefix'");
  }
  EXPECT_EQ(folder.Stored(), stored);
}

TEST(Options, FailedSaveOnDestructionIsReportedNotThrown)
{
  TSettingsFolder folder;
  TMessageRecorder messages;
  {
    TOptions options;
    std::filesystem::create_directories(folder.File());
  }
  EXPECT_EQ(messages.Errors, std::vector<std::string>{"Failed to set data for 'ShowDotFiles'"});
}
