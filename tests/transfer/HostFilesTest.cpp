/*
 * Runs the host-side helpers on real files in a temporary folder: binary file access, folder
 * listing, creating folders, removing links, packing DOS times and splitting or judging names.
 * Failures are compared by number: CodeOf turns a raised EInOutError into its code, while the
 * folder functions return false and leave theirs in GetLastError. Listings are checked by name
 * through Find, because the order in which a host folder gives its entries is not fixed. Each test
 * makes its own folder, so none depends on another.
 */
#include "volume/EngineError.h"
#include "platform/DeviceTable.h"
#include "platform/ErrorCodes.h"
#include "transfer/BinaryFile.h"
#include "transfer/FileList.h"
#include "transfer/HostNames.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The code of the input/output error that f raises, or -1 when it raises none.
template <typename F> int64_t CodeOf(F f)
{
  try {
    f();
  } catch (const EInOutError& e) {
    return e.Code;
  }
  // No error code is negative, so a call that wrongly succeeds can't pass for an expected failure.
  return -1;
}

// Null when the name is not listed. The pointer goes to the list's own item, so look the name up
// again after another Scan, as the tests do.
const TFileData* Find(const TFileList& list, const std::string& name)
{
  for (int i = 0; i < list.Count(); ++i)
    if (list.Items(i).Name == name)
      return &list.Items(i);
  return nullptr;
}

} // namespace

TEST(BinaryFile, ReadsExactlyOrRaises100)
{
  TTempDir dir;
  WriteHostFile(dir / "f", "abcdef");
  TBinaryFile f(dir / "f");
  EXPECT_EQ(f.Size(), 6); // opens it as a side effect
  EXPECT_TRUE(f.Opened());
  char buf[4] = {};
  f.Read(buf, 4);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  // Only "ef" is left of the six bytes, and a read of four raises instead of handing over two.
  EXPECT_EQ(CodeOf([&] { f.Read(buf, 4); }), 100);
}

TEST(BinaryFile, ModesAndTheirErrors)
{
  TTempDir dir;
  const std::string path = dir / "f";
  {
    // Each block ends its TBinaryFile before the path is opened again, so what is read back is
    // what stayed on the host.
    TBinaryFile f(path);
    f.Open(bfAppend); // missing: created
    f.WriteByte('x');
  }
  {
    TBinaryFile f(path);
    f.Open(bfAppend); // existing: appended to
    f.WriteByte('y');
  }
  EXPECT_EQ(ReadHostFile(path), "xy");
  {
    TBinaryFile f(path);
    f.WriteByte('z'); // implicit mode 1 truncates
  }
  EXPECT_EQ(ReadHostFile(path), "z");

  TBinaryFile missing(dir / "none");
  EXPECT_EQ(CodeOf([&] { missing.Open(bfOpenExisting); }), ERROR_FILE_NOT_FOUND);
  // The failed Open left the file closed, and closing a file that is not open raises 103.
  EXPECT_EQ(CodeOf([&] { missing.Close(); }), 103);

  TBinaryFile reader(path);
  reader.Open(bfReadOnly);
  // Writing to a file opened for reading gives the same 103 as using a closed one.
  EXPECT_EQ(CodeOf([&] { reader.WriteByte('!'); }), 103);
  reader.Close();
  EXPECT_FALSE(reader.Opened());
}

TEST(BinaryFile, ReadOnlyModeOpensWhatModeZeroCannot)
{
  TTempDir dir;
  const std::string path = dir / "locked";
  WriteHostFile(path, "data");
  ::chmod(path.c_str(), 0444);
  TScopedDeviceTable table;
  // Permission bits don't stop root, so the refusal the chmod gives other users is injected
  // through the device table.
  if (::geteuid() == 0)
    table->InjectFailure(path, ERROR_ACCESS_DENIED); // root writes anything
  TBinaryFile rw(path);
  EXPECT_EQ(CodeOf([&] { rw.Open(bfOpenExisting); }), ERROR_ACCESS_DENIED);
  // The injected failure has to go before the read-only open, which should succeed on the real
  // file.
  if (::geteuid() == 0)
    table->Reset();
  TBinaryFile ro(path);
  ro.Open(bfReadOnly);
  char buf[4];
  ro.Read(buf, 4);
  EXPECT_EQ(std::string(buf, 4), "data");
}

TEST(BinaryFile, ErrorTextNamesFileAndReason)
{
  TTempDir dir;
  TBinaryFile f(dir / "gone");
  try {
    f.Open(bfReadOnly);
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), "I/O error 2 on '" + (dir / "gone") + "': No such file or directory");
  }
}

TEST(FileList, EmptyDirectoryListsDotAndDotDot)
{
  TTempDir dir;
  fs::create_directory(dir / "empty");
  TFileList list;
  // With 63 the folders and hidden entries are listed as well; KindsAttributesAndFilter shows that
  // 0 leaves them out.
  list.Attributes = 63;
  list.Scan(dir / "empty/*.*");
  ASSERT_EQ(list.Count(), 2);
  std::vector<std::string> names = {list.Items(0).Name, list.Items(1).Name};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", ".."}));
  EXPECT_TRUE(list.Items(0).IsDirectory() && list.Items(1).IsDirectory());
  EXPECT_EQ(list.Pattern(), dir / "empty/*.*");

  // A missing folder gives an empty list, not an error, and the two entries of the scan before are
  // gone.
  list.Scan(dir / "missing/*.*");
  EXPECT_EQ(list.Count(), 0);
}

TEST(FileList, KindsAttributesAndFilter)
{
  TTempDir dir;
  WriteHostFile(dir / "d/file", std::string(3000, 'a'));
  WriteHostFile(dir / "d/.hidden", "h");
  fs::create_directory(dir / "d/sub");
  fs::create_directory_symlink(dir / "d", dir / "d/loop");
  ASSERT_EQ(::mkfifo((dir / "d/fifo").c_str(), 0644), 0);
  const time_t when = 1000000000; // 2001-09-09
  const timespec times[2] = {{when, 0}, {when, 0}};
  ::utimensat(AT_FDCWD, (dir / "d/file").c_str(), times, 0);

  TFileList list;
  list.Attributes = 63;
  list.Scan(dir / "d/*.*");
  // The five entries made above plus "." and "..". The pattern *.* also takes names without a dot,
  // such as "file" and "sub".
  EXPECT_EQ(list.Count(), 7);
  const TFileData* file = Find(list, "file");
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->IsFile());
  EXPECT_FALSE(file->IsSpecial());
  EXPECT_EQ(file->Size, 3000);
  EXPECT_EQ(file->MTime, when);
  // MTime is in Unix seconds, Time is the same moment packed the DOS way.
  EXPECT_EQ(file->Time, DosDateTime(when));
  EXPECT_TRUE(Find(list, ".hidden")->Attr & faHidden);
  EXPECT_TRUE(Find(list, "sub")->IsDirectory());
  // A link to a directory is never a directory to walk into.
  EXPECT_FALSE(Find(list, "loop")->IsDirectory());
  EXPECT_TRUE(Find(list, "loop")->IsSpecial());
  EXPECT_TRUE(Find(list, "fifo")->IsSpecial());

  list.Attributes = 0; // ordinary entries only
  list.Scan(dir / "d/*.*");
  // Gone are ".", "..", "sub" and ".hidden"; the link and the fifo count as ordinary here,
  // although they are special.
  EXPECT_EQ(list.Count(), 3);
  EXPECT_TRUE(Find(list, "file") && Find(list, "loop") && Find(list, "fifo"));
}

TEST(HostDirectory, CreateDirectoryFailsOnExistingEntry)
{
  TTempDir dir;
  EXPECT_TRUE(HostCreateDirectory(dir / "new"));
  EXPECT_TRUE(fs::is_directory(dir / "new"));
  // An existing folder is a failure with EEXIST, so a caller can tell a folder it made from one
  // that was there.
  EXPECT_FALSE(HostCreateDirectory(dir / "new"));
  EXPECT_EQ(GetLastError(), uint32_t(EEXIST));
  EXPECT_FALSE(HostCreateDirectory(dir / "no/such/parent"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(HostDirectory, RemoveLinkAtTakesOnlyLinks)
{
  TTempDir dir;
  WriteHostFile(dir / "target", "keep");
  fs::create_symlink(dir / "target", dir / "link");
  WriteHostFile(dir / "plain", "plain");
  EXPECT_TRUE(HostRemoveLinkAt(dir / "link"));
  // True means that no link stands at the path, not that something was removed: a plain file stays
  // and an absent name is fine.
  EXPECT_TRUE(HostRemoveLinkAt(dir / "plain"));
  EXPECT_TRUE(HostRemoveLinkAt(dir / "absent"));
  // symlink_status looks at the link itself; a plain exists would follow it to the target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
  EXPECT_EQ(ReadHostFile(dir / "target"), "keep");
  EXPECT_EQ(ReadHostFile(dir / "plain"), "plain");
}

TEST(HostDirectory, DosDateTimePacking)
{
  // The moment is built from local time, with daylight saving left to mktime (-1), because
  // DosDateTime packs local time. The expected value then holds in any time zone.
  tm local {};
  local.tm_year = 2001 - 1900;
  local.tm_mon = 8;
  local.tm_mday = 9;
  local.tm_hour = 3;
  local.tm_min = 46;
  local.tm_sec = 41;
  local.tm_isdst = -1;
  const time_t t = ::mktime(&local);
  // The year counts from 1980 (2001 gives 21), the month from 1 (tm_mon 8 gives 9), and seconds
  // are stored halved: 41 becomes 20.
  EXPECT_EQ(DosDateTime(t), (21u << 25 | 9u << 21 | 9u << 16 | 3u << 11 | 46u << 5 | 20u));
  EXPECT_EQ(DosDateTime(0), (1u << 21 | 1u << 16)); // before 1980: its first day
}

TEST(HostNames, SafeNamesAndBaseNames)
{
  // Three dots are an ordinary name, unlike one or two. The name with a zero byte is given its
  // length, since the literal alone would end at "a".
  const std::pair<std::string, bool> names[] = {
      {"notes.txt", true}, {".profile", true}, {"...", true}, {"", false}, {".", false},
      {"..", false}, {"../x", false}, {"a/b", false}, {std::string("a\0b", 3), false},
  };
  for (const auto& [name, safe] : names)
    EXPECT_EQ(IsSafeHostName(name), safe) << name;
  // A trailing slash is ignored, and the root has no base name.
  const std::pair<std::string, std::string> paths[] = {
      {"/home/u/data", "data"}, {"/home/u/data/", "data"}, {"data", "data"}, {"/", ""}, {"", ""}, {"/x", "x"},
  };
  for (const auto& [path, base] : paths)
    EXPECT_EQ(HostBaseName(path), base) << path;
  // A name without a slash lies in the current folder, and the root stays "/" instead of becoming
  // empty.
  const std::pair<std::string, std::string> folders[] = {
      {"/home/u/data", "/home/u"}, {"out/f", "out"}, {"/x", "/"}, {"f", "."},
  };
  for (const auto& [path, folder] : folders)
    EXPECT_EQ(HostFolderOf(path), folder) << path;
}
