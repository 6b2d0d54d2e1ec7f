/*
 * Checks how the options object moves its values to and from its settings file: creation loads
 * them and destruction saves them. Each test first builds a private settings folder, then creates
 * options inside it and compares either the loaded fields or the file's exact text. The folder
 * must be declared before the options, because locals are destroyed in reverse order and the save
 * on destruction has to land in it.
 */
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
  EXPECT_TRUE(options.LookInside);
  EXPECT_EQ(options.ImageFolder, "");
}

TEST(Options, SavedOnDestructionAndLoadedOnCreation)
{
  TSettingsFolder folder;
  TOptionValues changed = ChangedOptions();
  // The non-ASCII letter checks the encoding: it must reach the file as the UTF-8 bytes C3 A9.
  changed.Prefix = "sd\u00e9";
  {
    TOptions options;
    static_cast<TOptionValues&>(options) = changed;
  }
  // Numbers are stored in decimal, so 0x8E appears as 142. The two recent images fill the first
  // two of eight slots, and the unused slots are written empty.
  EXPECT_EQ(folder.Stored(),
            "[General]\nArchiveMode=1\nClassicTimes=1\nDebugLevel=2\nExportFolder=/home/u/out\nFloppy=0\nHumanSizes=0\n"
            "ImageFolder=/media/images\nImportFolder=/home/u/in\nListColumns=\"AAAA/w==\"\n"
            "ListSplitter=\"AAAA/g==\"\nLookInside=0\nNonStandard=142\nPrefix=sd\xc3\xa9\n"
            "RecentImage1=/images/b.img\nRecentImage2=/images/a.img\nRecentImage3=\nRecentImage4=\n"
            "RecentImage5=\nRecentImage6=\nRecentImage7=\nRecentImage8=\nReplayJournals=0\n"
            "ScanType=1\nShowBackups=0\nShowDebug=1\nShowDotFiles=0\nShowFoldersInList=0\nShowStatus=0\n"
            "ShowToolbar=0\nSortColumn=1\nSortDescending=1\nTreeSplitter=\"AAAA/w==\"\nViewStyle=3\n"
            "WindowGeometry=AdnQywAD\nWriteSupport=1\n");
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
  // 8E lacks the 0x prefix, so it is no number and gives the default. 259 is 0x103, whose low 8
  // bits are 3.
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

TEST(Options, ValueOfTheWrongKindGivesItsDefaultAndTheFileIsKept)
{
  TSettingsFolder folder;
  // An unquoted comma makes Prefix a list and @ByteArray makes NonStandard a byte array, so
  // neither is plain text.
  const std::string stored = "[General]\nDebugLevel=2\nPrefix=a, b\nNonStandard=@ByteArray(8E)\nFloppy=0\n";
  folder.Store(stored);
  {
    TOptions options;
    EXPECT_EQ(options.Prefix, "hd");
    EXPECT_EQ(options.NonStandard, 0);
    EXPECT_EQ(options.DebugLevel, 2); // the others as stored
    EXPECT_FALSE(options.Floppy);
    EXPECT_EQ(options.Problems(),
              (std::vector<std::string>{"Invalid data type for 'Prefix'", "Invalid data type for 'NonStandard'"}));
    EXPECT_EQ(options.SettingsFile(), folder.File());
    options.ShowToolbar = false; // not saved over the file at the end
  }
  EXPECT_EQ(folder.Stored(), stored);
  {
    TOptions options;
    // An explicit save writes even after load problems and clears them. The two bad values are
    // replaced by their defaults, while DebugLevel keeps the 2 it was loaded with.
    options.Save(); // the user saved the options: the file is whole again
    EXPECT_TRUE(options.Problems().empty());
  }
  const TOptions fixed;
  EXPECT_TRUE(fixed.Problems().empty());
  EXPECT_EQ(fixed.Prefix, "hd");
  EXPECT_EQ(fixed.DebugLevel, 2);
}

TEST(Options, FailedSaveOnDestructionIsReportedNotThrown)
{
  TSettingsFolder folder;
  TMessageRecorder messages;
  {
    TOptions options;
    // A folder at the file's own path makes the save at the closing brace fail. The single message
    // names the first option written.
    std::filesystem::create_directories(folder.File());
  }
  EXPECT_EQ(messages.Errors, std::vector<std::string>{"Failed to set data for 'ShowDotFiles'"});
}
