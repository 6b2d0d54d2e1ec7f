// Directories grown to several blocks, entries removed in place and dropped by
// the next rewrite, renames, and the names that are refused.
#include "WriteFixture.h"

#include "volume/Block.h"
#include "volume/EngineError.h"
#include "files/Directory.h"
#include "files/INode.h"
#include "files/Namespace.h"
#include "support/Ext4Variants.h"
#include "support/Run.h"

#include <algorithm>
#include <sstream>

namespace {

// Puts directory edits through the engine on a new image and checks the result with the engine's
// own listing, debugfs and e2fsck. A test calls Make first and edits through Volume(); host tools
// that change the image run only after Vol.reset(), with Reopen() before the engine goes on.
// Whether the volume was just reopened matters, because the first addition after that rewrites the
// directory in full while later ones can append in place.
class DirectoryChanges : public TWriteTest
{
};

constexpr TINodeNo Root(2);

// The zero padding keeps every name at 12 bytes up to seven digits, so the tests can work out from
// a count alone which block an entry falls in.
std::string NameOf(int i)
{
  char text[16];
  std::snprintf(text, sizeof text, "entry%07d", i); // 12 bytes: 20-byte records
  return text;
}

// Entries of 20 bytes after "." and ".." (12 each) in the first block.
int EntriesInFirstBlock(int blockSize) { return (blockSize - 24) / 20; }

TEST_P(DirectoryChanges, GrowsToSeveralBlocksInOrder)
{
  Make("8192");
  TINodeNo dir = MakeDirectory(Volume(), Root, "many");
  // At 1 KB this is 153 names. The blocks hold 50, 51 and 51 of them, 152 in all, because a record
  // cannot cross a block's end, so the last name opens a fourth block.
  const int count = 3 * BlockSize() / 20;
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    names.push_back(NameOf(i));
    ASSERT_NE(CreateFileINode(Volume(), dir, names.back()), 0u);
  }
  {
    TINode d(Volume(), dir);
    EXPECT_EQ(d.Size(), 4u * BlockSize());
  }
  std::vector<std::string> listed = Names(dir);
  // The engine lists "." and ".." first and DebugfsNames leaves them out, so they are dropped
  // before both are held against the same list.
  listed.erase(listed.begin(), listed.begin() + 2);
  EXPECT_EQ(listed, names);
  Check();
  EXPECT_EQ(DebugfsNames("/many"), names);
}

// Every record of a directory as (block, offset, inode, rec_len, name).
std::vector<std::string> Records(TLinuxPartition& volume, TINodeNo dir)
{
  std::vector<std::string> records;
  TINode d(volume, TINodeNo(dir));
  const int bs = volume.Geometry().BlockSize();
  // Only the 12 direct pointers are followed, since entry 12 of the map is a pointer block and
  // would be misread as records.
  for (uint64_t b = 0; b * static_cast<uint64_t>(bs) < d.Size() && b < 12; ++b) {
    TBlock block(volume, TBlockNo(d.Rec.i_block(static_cast<int>(b))));
    for (int offset = 0; offset < bs;) {
      int recLen = Get16(block.Data() + offset + 4);
      // With the file type feature, byte 6 alone is the name length and byte 7 the type. Without
      // it the length takes both bytes.
      int nameLen = volume.Geometry().HasFileType() ? block.Data()[offset + 6] : Get16(block.Data() + offset + 6);
      records.push_back(std::to_string(b) + ":" + std::to_string(offset) + ":" + std::to_string(Get32(block.Data() + offset)) +
                        ":" + std::to_string(recLen) + ":" +
                        std::string(reinterpret_cast<const char*>(block.Data()) + offset + 8, static_cast<size_t>(nameLen)));
      // A zero length would keep the loop at the same offset forever. The bad record is already in
      // the list, so a comparison still shows it.
      if (recLen <= 0)
        break;
      offset += recLen;
    }
  }
  return records;
}

TEST_P(DirectoryChanges, AppendingInPlaceGivesWhatARewriteGives)
{
  Make("8192");
  TINodeNo dir = MakeDirectory(Volume(), Root, "d");
  TINodeNo last;
  // Names of every record length, across three blocks.
  for (int i = 0; 3 * BlockSize() > 24 + i * 14; ++i)
    last = CreateFileINode(Volume(), dir, std::string(1 + i % 23, static_cast<char>('a' + i % 26)) + std::to_string(i));
  // Taken before the rewrite. It holds offsets, inode numbers and record lengths too, so equal
  // names in a different packing still fail the test.
  const std::vector<std::string> appended = Records(Volume(), dir);
  TEntryList list;
  {
    TINode d(Volume(), dir);
    TDirectory(Volume(), d).ReadEntries(list);
  }
  Rename(Volume(), dir, last, list.back().Name); // a rewrite in full, same list
  EXPECT_EQ(Records(Volume(), dir), appended);
  Check();
}

TEST_P(DirectoryChanges, RemovingTheFirstEntryOfABlockAndOneInTheMiddle)
{
  Make("8192");
  TINodeNo dir = MakeDirectory(Volume(), Root, "d");
  // At 1 KB this is 50: names 0 to 49 fill the first block and name 50 is the first record of the
  // second, with no predecessor there to merge into.
  const int first = EntriesInFirstBlock(BlockSize());
  std::vector<TINodeNo> inodes;
  std::vector<std::string> names;
  for (int i = 0; i < first + 10; ++i) {
    names.push_back(NameOf(i));
    inodes.push_back(WriteFile(dir, names.back(), "x"));
  }
  RemoveFile(Volume(), dir, inodes[first]); // first of the second block
  RemoveFile(Volume(), dir, inodes[5]);     // merged into its predecessor
  {
    TINode d(Volume(), dir);
    TBlock second(Volume(), TBlockNo(d.Rec.i_block(1)));
    EXPECT_EQ(Get32(second.Data()), 0u); // the record stays, naming nothing
  }
  // The higher index goes first. Erasing 5 before it would shift the other name down by one and
  // drop the wrong one.
  names.erase(names.begin() + first);
  names.erase(names.begin() + 5);
  std::vector<std::string> listed = Names(dir);
  EXPECT_EQ(std::vector<std::string>(listed.begin() + 2, listed.end()), names);
  Reopen();
  Check();
  EXPECT_EQ(DebugfsNames("/d"), names);

  // The next addition rewrites the directory without the empty record.
  Reopen();
  names.push_back("late");
  WriteFile(dir, "late", "y");
  {
    TINode d(Volume(), dir);
    // The block number is read from the inode again, as a rewrite may have put the entries into
    // other blocks. With 59 names left, nine still lie in the second.
    TBlock second(Volume(), TBlockNo(d.Rec.i_block(1)));
    EXPECT_NE(Get32(second.Data()), 0u);
  }
  Check();
  EXPECT_EQ(DebugfsNames("/d"), names);
}

TEST_P(DirectoryChanges, RenameKeepsOrderAndFileTypes)
{
  Make("8192");
  // The volume is closed while debugfs edits the image, so that no state held in memory goes stale
  // or is written over the edits.
  Vol.reset();
  for (const char* command : {"symlink link target", "mknod pipe p", "mknod char c 1 3", "mkdir sub"})
    ::Debugfs(Image, command, true);
  Reopen();
  TINodeNo file = WriteFile(Root, "file", "bytes");
  std::vector<std::string> before = Names(Root);
  Rename(Volume(), Root, file, "renamed");
  Rename(Volume(), Root, Lookup(Root, "sub"), "sub"); // its own name: allowed
  EXPECT_THROW(Rename(Volume(), Root, file, "pipe"), EEngineError);
  std::vector<std::string> after = before;
  // The new name is expected in the old one's position, so a rename that removed the entry and
  // appended it at the end would fail.
  std::replace(after.begin(), after.end(), std::string("file"), std::string("renamed"));
  EXPECT_EQ(Names(Root), after);
  Check(); // e2fsck checks every entry's file type against its inode
  after.erase(after.begin(), after.begin() + 2);
  EXPECT_EQ(DebugfsNames("/"), after);
  EXPECT_EQ(DebugfsBytes("/renamed"), "bytes");
}

TEST_P(DirectoryChanges, RefusedNamesChangeNothing)
{
  Make("8192");
  TINodeNo file = WriteFile(Root, "taken", "t");
  // 256 bytes is one more than an ext2 name can have. The name with a zero byte needs its length
  // given, or the string would end after "a".
  const std::string bad[] = {"", std::string(256, 'n'), "a/b", std::string("a\0b", 3), ".", "..", "taken"};
  const uint32_t freeBlocks = Volume().Geometry().Superblock().s_free_blocks_count();
  const uint32_t freeInodes = Volume().Geometry().Superblock().s_free_inodes_count();
  const std::vector<std::string> names = Names(Root);
  for (const std::string& name : bad) {
    SCOPED_TRACE(name);
    if (name.find('/') == std::string::npos) { // a path's last part is taken by create
      EXPECT_THROW(CreateFileINode(Volume(), Root, name), EEngineError);
      EXPECT_THROW(MakeDirectory(Volume(), Root, name), EEngineError);
    }
    // The file is itself called "taken", and renaming an entry to the name it already has is
    // allowed.
    if (name != "taken") {
      EXPECT_THROW(Rename(Volume(), Root, file, name), EEngineError);
    }
  }
  // There is no flush before these counts. As freed blocks and inodes count only once written,
  // even one that was taken and given back would show here.
  EXPECT_EQ(Volume().Geometry().Superblock().s_free_blocks_count(), freeBlocks);
  EXPECT_EQ(Volume().Geometry().Superblock().s_free_inodes_count(), freeInodes);
  EXPECT_EQ(Names(Root), names);
  Check();
}

TEST_P(DirectoryChanges, AHashedIndexIsDroppedByARewrite)
{
  if (!Revision1())
    GTEST_SKIP() << "hashed indexes need dir_index";
  Make("8192");
  TINodeNo dir = MakeDirectory(Volume(), Root, "hashed");
  for (int i = 0; i < 2 * BlockSize() / 20; ++i)
    CreateFileINode(Volume(), dir, NameOf(i));
  Vol.reset();
  ::Run({"e2fsck", "-fyD", Image}); // builds the index
  // Without this the final check for a missing flag would pass on a directory that had no index to
  // begin with.
  ASSERT_NE(Debugfs("stat /hashed").find("Flags: 0x1000"), std::string::npos);
  Reopen();
  CreateFileINode(Volume(), dir, "after");
  Check();
  EXPECT_EQ(Debugfs("stat /hashed").find("Flags: 0x1000"), std::string::npos);
  EXPECT_EQ(DebugfsNames("/hashed").size(), static_cast<size_t>(2 * BlockSize() / 20 + 1));
}

TEST_P(DirectoryChanges, ADamagedDirectoryIsNotRewritten)
{
  Make("8192");
  TINodeNo dir = MakeDirectory(Volume(), Root, "d");
  std::vector<TINodeNo> files;
  for (const char* name : {"a", "b", "c", "d"})
    files.push_back(WriteFile(dir, name, name));
  // After reopening, the next addition must rewrite the whole directory from its listing, which
  // would lose the entries behind the damage.
  Reopen();
  uint32_t block;
  std::string before;
  {
    // "b" gets a record length that is no multiple of 4: listing stops there.
    TINode d(Volume(), dir);
    block = d.Rec.i_block(0);
    TBlock b(Volume(), TBlockNo(block));
    // ".", ".." and "a" take 12 bytes each, so "b" starts at 36 and its record length lies at 40.
    Put16(b.Data() + 12 + 12 + 12 + 4, 14);
    b.Modified = true;
    // Copied after the damage is done, so the last check wants the damaged block back byte for
    // byte, not a repaired one.
    before.assign(reinterpret_cast<const char*>(b.Data()), static_cast<size_t>(BlockSize()));
  }
  const uint32_t freeInodes = Volume().Geometry().Superblock().s_free_inodes_count();
  EXPECT_THROW(CreateFileINode(Volume(), dir, "new"), EEngineError);
  EXPECT_THROW(Rename(Volume(), dir, files[0], "z"), EEngineError);
  RemoveFile(Volume(), dir, files[3]); // behind the damage: not found, kept
  EXPECT_EQ(Volume().Geometry().Superblock().s_free_inodes_count(), freeInodes);
  TINode d(Volume(), files[3]);
  EXPECT_EQ(d.Rec.i_links_count(), 1u);
  TBlock b(Volume(), TBlockNo(block));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.Data()), static_cast<size_t>(BlockSize())), before);
}

TEST_P(DirectoryChanges, NewBlocksHoldNoOldBytes)
{
  Make(BlockSize() == 1024 ? "2048" : "8192");
  const size_t bs = static_cast<size_t>(BlockSize());
  std::string secret;
  while (secret.size() < bs)
    secret += "SECRET-PASSWORD-";
  secret.resize(bs);
  // Every free block gets the secret, then is freed again (a block freed by
  // a directory's rewrite holds old entries as well).
  std::vector<TBlockNo> taken;
  for (TGroupNo g(1); g <= Volume().Geometry().GroupCount(); ++g) {
    try {
      // Runs until the group has no free block left, and the exception is the only way out. A
      // failed call adds nothing to the list.
      for (;;) {
        taken.push_back(Volume().Groups().AllocateBlock(g));
        TBlock block(Volume(), taken.back());
        std::copy(secret.begin(), secret.end(), block.Data());
        block.Modified = true;
      }
    } catch (const EEngineError&) {
    }
  }
  // One block left out could be handed to the new directory without the secret in it, and the test
  // would prove nothing.
  ASSERT_EQ(Volume().Groups().FreeBlockCount(), 0);
  for (TBlockNo b : taken)
    Volume().Groups().FreeBlock(b);
  // Freed blocks can be handed out again only once their freeing is written, so without the flush
  // the volume would still be full.
  Volume().WriteBack().Flush();
  // The first block is written whole; the second is added by an append.
  TINodeNo dir = MakeDirectory(Volume(), Root, "new");
  for (int i = 0; i < EntriesInFirstBlock(BlockSize()) + 1; ++i)
    ASSERT_NE(CreateFileINode(Volume(), dir, NameOf(i)), 0u);
  Check();
  std::istringstream blocks(Debugfs("blocks /new"));
  int count = 0;
  for (int64_t b; blocks >> b; ++count) {
    // Past each entry's name, up to the next entry, nothing but zeros.
    std::vector<uint8_t> bytes = ReadHostBytes(Image, b * static_cast<int64_t>(bs), bs);
    for (size_t at = 0; at + 8 <= bs;) {
      const size_t recLen = static_cast<size_t>(bytes[at + 4] | bytes[at + 5] << 8);
      // Also keeps the loop moving, since a record length of zero would never advance.
      ASSERT_GE(recLen, 12u) << "block " << b << " offset " << at;
      // A 12-byte name fills its 20-byte record and leaves no slack. At 1 KB the single entry of
      // the second block has a record of 1024 bytes, so 1004 of them must be zero.
      const size_t slack = at + 8 + bytes[at + 6];
      const size_t end = std::min(bs, at + recLen);
      EXPECT_EQ(std::count(bytes.begin() + static_cast<std::ptrdiff_t>(slack),
                           bytes.begin() + static_cast<std::ptrdiff_t>(end), 0),
                static_cast<std::ptrdiff_t>(end - slack))
        << "block " << b << " offset " << at;
      at += recLen;
    }
  }
  // Makes sure the loop saw both the block written whole and the appended one, as an empty debugfs
  // answer would otherwise pass.
  EXPECT_EQ(count, 2);
}

INSTANTIATE_LAYOUTS(DirectoryChanges);

} // namespace
