/*
 * Checks the store beneath the options: where its file lives, how stored text becomes integers,
 * booleans and strings, and what is written back. Most tests put raw text into a private folder's
 * file, open a store on it and compare the result with a default chosen to be recognisable. Text
 * that does not convert quietly gives the default, a value that is not text raises an error, and a
 * file that cannot be read gives defaults but refuses writes.
 */
#include "SettingsFixture.h"

#include "settings/SettingsError.h"
#include "settings/SoftwareRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {
// Opens a new store on each call, under the names the fixture's file path uses. Call it while a
// settings folder is alive, or it opens the user's own settings.
TSoftwareRegistry Store() { return TSoftwareRegistry("Kestrow", "zarnfeld"); }

// The stored text of one value, written as the file would hold it.
void StoreValue(const TSettingsFolder& folder, const std::string& fileText)
{
  folder.Store("[General]\nValue=" + fileText + "\n");
}

// Passes only if the action raises a settings error with exactly this message. Any other kind of
// exception leaves the helper and fails the test.
void ExpectMessage(const std::function<void()>& action, const std::string& message)
{
  try {
    action();
    ADD_FAILURE() << "no error, expected " << message;
  } catch (const ESettingsError& error) {
    EXPECT_EQ(error.what(), message);
  }
}
}

TEST(SoftwareRegistry, LivesInTheMakersFolder)
{
  TSettingsFolder folder;
  EXPECT_EQ(Store().FileName().toStdString(), folder.File());
}

// No private folder here, since the default location itself is under test. The store is only asked
// for its file name; nothing is read or written.
TEST(SoftwareRegistry, DefaultsToTheUsersConfigFolder)
{
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (!config)
    GTEST_SKIP() << "XDG_CONFIG_HOME is not set";
  EXPECT_EQ(Store().FileName().toStdString(), std::string(config) + "/Kestrow/zarnfeld.conf");
}

TEST(SoftwareRegistry, IntegerReads)
{
  // Hex digits are taken as a 32-bit pattern, so 0xFFFFFFFF is -1, while decimal text must fit the
  // signed range: 2147483648 gives the default. Text after a zero character is ignored. No valid
  // case yields 42, so 42 always means the default was used.
  struct TCase { const char* fileText; int32_t expected; };
  // The file's own escapes: \0 is a zero character, quotes keep spaces.
  const TCase cases[] = {
    {"1", 1}, {"7", 7}, {"-1", -1}, {"+5", 5}, {"007", 7}, {"0", 0},
    {"0x10", 16}, {"0x1F", 31}, {"0X1f", 31}, {"0xFFFFFFFF", -1}, {"0x7fffffff", INT32_MAX},
    {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN},
    {"12\\0", 12}, {"0x1F\\0junk", 31}, {"7\\0\\0", 7},
    // Each of these gives the default.
    {"0x", 42}, {"0X", 42}, {"12abc", 42}, {"", 42}, {"\\0""7", 42}, {"abc", 42},
    {"2147483648", 42}, {"-2147483649", 42}, {"99999999999999999999", 42},
    {"0x100000000", 42}, {"0x1G", 42}, {"0x-1", 42}, {"-0x10", 42}, {"$1F", 42},
    {"-", 42}, {"+", 42}, {"1.5", 42}, {"\" 7\"", 42}, {"\"7 \"", 42},
  };
  for (const TCase& c : cases) {
    TSettingsFolder folder;
    StoreValue(folder, c.fileText);
    EXPECT_EQ(Store().ReadInteger("Value", 42), c.expected) << "stored " << c.fileText;
  }
}

TEST(SoftwareRegistry, BooleanReadsGoThroughTheIntegerRead)
{
  // Reading with both defaults tells the cases apart: equal results come from the stored value,
  // differing ones from the default. Even "true" is not a number and so falls back.
  struct TCase { const char* fileText; bool whenDefaultFalse; bool whenDefaultTrue; };
  const TCase cases[] = {
    {"1", true, true}, {"7", true, true}, {"-1", true, true}, {"0x10", true, true},
    {"0", false, false}, {"0x0", false, false},
    {"yes", false, true}, {"", false, true}, {"0x", false, true}, {"true", false, true},
  };
  for (const TCase& c : cases) {
    TSettingsFolder folder;
    StoreValue(folder, c.fileText);
    EXPECT_EQ(Store().ReadBool("Value", false), c.whenDefaultFalse) << "stored " << c.fileText;
    EXPECT_EQ(Store().ReadBool("Value", true), c.whenDefaultTrue) << "stored " << c.fileText;
  }
}

TEST(SoftwareRegistry, StringReadsStopAtTheFirstZero)
{
  struct TCase { const char* fileText; const char* expected; };
  // An empty stored string is a value and does not give the default, unlike an empty integer. The
  // quotes keep "a, b" one string instead of a list.
  const TCase cases[] = {
    {"hd", "hd"}, {"hd\\0", "hd"}, {"hd\\0sd", "hd"}, {"\\0", ""}, {"", ""}, {"\"a, b\"", "a, b"},
  };
  for (const TCase& c : cases) {
    TSettingsFolder folder;
    StoreValue(folder, c.fileText);
    EXPECT_EQ(Store().ReadString("Value", "dflt").toStdString(), c.expected) << "stored " << c.fileText;
  }
}

TEST(SoftwareRegistry, FreshProfileGivesDefaults)
{
  TSettingsFolder folder;
  const TSoftwareRegistry store = Store();
  EXPECT_EQ(store.ReadString("Prefix", "hd"), "hd");
  EXPECT_EQ(store.ReadInteger("DebugLevel", -5), -5);
  EXPECT_TRUE(store.ReadBool("Floppy", true));
  EXPECT_FALSE(store.ReadBool("WriteSupport", false));
  // Reading alone must not create the file.
  EXPECT_FALSE(std::filesystem::exists(folder.File()));
}

TEST(SoftwareRegistry, WritesStoreText)
{
  TSettingsFolder folder;
  {
    // The store is closed before the file's text is compared, so the check does not depend on when
    // writes reach the disk.
    TSoftwareRegistry store = Store();
    store.WriteInteger("DebugLevel", 2);
    store.WriteInteger("NonStandard", -142);
    store.WriteBool("Floppy", true);
    store.WriteBool("ShowDebug", false);
    store.WriteString("Prefix", "hd");
    store.WriteString("Empty", "");
    EXPECT_EQ(store.ReadInteger("DebugLevel", 0), 2);
  }
  EXPECT_EQ(folder.Stored(),
            "[General]\nDebugLevel=2\nEmpty=\nFloppy=1\nNonStandard=-142\nPrefix=hd\nShowDebug=0\n");

  // Each default below differs from the stored value, so a read that fell back would show.
  const TSoftwareRegistry store = Store();
  EXPECT_EQ(store.ReadInteger("DebugLevel", 0), 2);
  EXPECT_EQ(store.ReadInteger("NonStandard", 0), -142);
  EXPECT_TRUE(store.ReadBool("Floppy", false));
  EXPECT_FALSE(store.ReadBool("ShowDebug", true));
  EXPECT_EQ(store.ReadString("Prefix", ""), "hd");
  EXPECT_EQ(store.ReadString("Empty", "x"), "");
}

TEST(SoftwareRegistry, WritesKeepOtherValuesAndReplaceAnyKind)
{
  TSettingsFolder folder;
  // The old Prefix is a byte array, which a read would reject; a write replaces it with plain text
  // and leaves the other key and group alone.
  folder.Store("[General]\nOther=kept\nPrefix=@ByteArray(sd)\n\n[Elsewhere]\nSome=1\n");
  Store().WriteString("Prefix", "sd");
  EXPECT_EQ(folder.Stored(), "[General]\nOther=kept\nPrefix=sd\n\n[Elsewhere]\nSome=1\n");
}

TEST(SoftwareRegistry, ValuesThatAreNotTextRaise)
{
  // The kind is checked before any conversion: @ByteArray(1) holds a digit, yet even the integer
  // read raises.
  const char* stored[] = {"@ByteArray(1)", "@Variant(\\0\\0\\0\\x2\\0\\0\\0\\0\\x1)", "@Invalid()",
                          "a, b", "@Size(1 2)"};
  for (const char* fileText : stored) {
    SCOPED_TRACE(fileText);
    TSettingsFolder folder;
    folder.Store(std::string("[General]\nFloppy=") + fileText + "\n");
    const TSoftwareRegistry store = Store();
    ExpectMessage([&] { store.ReadBool("Floppy", true); }, "Invalid data type for 'Floppy'");
    ExpectMessage([&] { store.ReadInteger("Floppy", 0); }, "Invalid data type for 'Floppy'");
    ExpectMessage([&] { store.ReadString("Floppy", ""); }, "Invalid data type for 'Floppy'");
  }
}

TEST(SoftwareRegistry, UnreadableStoreGivesDefaultsAndRefusesWrites)
{
  // The group header lacks its closing bracket. Its values differ from the defaults used below, so
  // a partly parsed file would be noticed.
  const std::string unparsable = "[General\nPrefix=sd\nDebugLevel=3\n";
  struct TCase { const char* what; std::function<void(const TSettingsFolder&)> make; };
  const TCase cases[] = {
    {"file is a folder", [](auto& folder) { std::filesystem::create_directories(folder.File()); }},
    {"folder is a file",
     [](auto& folder) { WriteHostFile(std::filesystem::path(folder.File()).parent_path(), "x"); }},
    {"file does not parse", [&](auto& folder) { folder.Store(unparsable); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TSettingsFolder folder;
    c.make(folder);
    {
      TSoftwareRegistry store = Store();
      EXPECT_EQ(store.ReadString("Prefix", "hd"), "hd");
      EXPECT_EQ(store.ReadInteger("DebugLevel", 0), 0);
      // The refusal comes from the write call itself, not later when the store is closed.
      ExpectMessage([&] { store.WriteString("Prefix", "xd"); }, "Failed to set data for 'Prefix'");
      ExpectMessage([&] { store.WriteBool("Floppy", false); }, "Failed to set data for 'Floppy'");
    }
    // Only the unparsable case has a regular file at this path. It is compared after the store is
    // gone, so a write on closing would show too.
    if (std::filesystem::is_regular_file(folder.File())) {
      EXPECT_EQ(folder.Stored(), unparsable) << "a file that did not parse is left as it was";
    }
  }
}
