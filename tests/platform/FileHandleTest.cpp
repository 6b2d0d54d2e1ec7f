/*
 * Checks file access against real files in a temporary folder: positions beyond 32 bits, short
 * reads at the end, error codes and the rule of one writer. Failed calls return false and leave
 * their reason in GetLastError, so each code is read straight after the call it belongs to.
 */
#include "platform/ErrorCodes.h"
#include "platform/FileHandle.h"
#include "support/TempDir.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <unistd.h>

TEST(FileHandle, SeekBeyond4GiBReachesThatExactOffset)
{
  TTempDir dir;
  const std::string path = dir / "sparse.img";
  // 5368709633 bytes. Cut to 32 bits this would be 1 GiB + 513, and the size check below would
  // show the smaller file.
  const int64_t offset = (int64_t(5) << 30) + 513;
  {
    TFileHandle h;
    ASSERT_TRUE(h.Open(path, TAccess::ReadWrite, TShare::Read, TDisposition::CreateAlways));
    ASSERT_TRUE(h.Seek(offset));
    uint32_t moved = 0;
    ASSERT_TRUE(h.Write("zarn", 4, &moved));
    EXPECT_EQ(moved, 4u);
  }
  TFileHandle h;
  ASSERT_TRUE(h.Open(path, TAccess::Read, TShare::Read, TDisposition::OpenExisting));
  int64_t size = 0;
  ASSERT_TRUE(h.Size(&size));
  EXPECT_EQ(size, offset + 4);
  char bytes[8] = {};
  uint32_t moved = 0;
  // Starts two bytes before the data, so the read gives two zeros from the hole and the four
  // letters: six bytes, though eight were asked for.
  ASSERT_TRUE(h.Seek(offset - 2));
  // At the end of the file a read reports fewer bytes, not a failure.
  ASSERT_TRUE(h.Read(bytes, sizeof bytes, &moved));
  EXPECT_EQ(moved, 6u);
  // The length is given because the text starts with zero bytes, which would otherwise end it at
  // once.
  EXPECT_EQ(std::string(bytes, 6), std::string("\0\0zarn", 6));
}

TEST(FileHandle, FailuresGiveThePlatformCodes)
{
  TTempDir dir;
  TFileHandle h;
  EXPECT_FALSE(h.Open(dir / "missing", TAccess::Read, TShare::Read, TDisposition::OpenExisting));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A folder is refused with the same code for each kind of access, reading included.
  for (TAccess access : {TAccess::Read, TAccess::ReadWrite, TAccess::Write}) {
    EXPECT_FALSE(h.Open(dir.Path().string(), access, TShare::Read, TDisposition::OpenExisting));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  EXPECT_FALSE(h.IsOpen());
}

// Two writers of one volume would each write back their own bitmaps over the
// other's: a second writer is refused while readers are not.
TEST(FileHandle, OneWriterAtATime)
{
  TTempDir dir;
  const std::string path = dir / "volume.img";
  // Creates the file. The handle is a temporary that is gone at the end of the statement, so it
  // does not count as a writer below.
  ASSERT_TRUE(TFileHandle().Open(path, TAccess::ReadWrite, TShare::Read, TDisposition::CreateAlways));
  TFileHandle writer;
  ASSERT_TRUE(writer.Open(path, TAccess::ReadWrite, TShare::Read, TDisposition::OpenExisting));
  TFileHandle second;
  EXPECT_FALSE(second.Open(path, TAccess::ReadWrite, TShare::Read, TDisposition::OpenExisting));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(TFileHandle().Open(path, TAccess::Read, TShare::Read, TDisposition::OpenExisting));
  // Closing must give up the claim on the file, so that the refused handle can now open it for
  // writing.
  writer.Close();
  EXPECT_TRUE(second.Open(path, TAccess::ReadWrite, TShare::Read, TDisposition::OpenExisting));
}

TEST(FileHandle, ErrnoMapping)
{
  // Several errno values share one Windows code. The last row shows that EIO, which has no
  // counterpart here, is passed on as it is.
  const std::pair<int, uint32_t> cases[] = {
      {ENOENT, 2}, {ENXIO, 2}, {ENODEV, 2}, {EACCES, 5}, {EPERM, 5},
      {EROFS, 5},  {EISDIR, 5}, {ENOMEDIUM, 21}, {EBUSY, 32}, {EIO, uint32_t(EIO)},
  };
  for (auto [error, code] : cases)
    EXPECT_EQ(ErrorFromErrno(error), code) << error;
}
