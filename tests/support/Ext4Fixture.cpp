#include "support/Ext4Fixture.h"

#include "support/Pattern.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Bumped whenever the tree or the steps that build a volume change, so that
// volumes cached by an older build are not used.
constexpr const char* TreeVersion = "6";
constexpr size_t Region = 4096;
constexpr int CheckerRegions = 3000; // every other one written

// Shared by every build tree of the user (the volumes are keyed by what made
// them), so that a second checkout does not spend minutes on the same volumes.
fs::path CacheRoot()
{
  const char* overridden = std::getenv("ZARNFELD_FIXTURE_CACHE");
  if (overridden && *overridden)
    return overridden;
  return fs::temp_directory_path() / ("zarnfeld-test-volumes-" + std::to_string(::getuid()));
}

// An exclusive lock on a file, for as long as it lives: tests of several
// processes build the same volume only once.
class TFileLock
{
public:
  explicit TFileLock(const fs::path& path)
  {
    fs::create_directories(path.parent_path());
    Fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (Fd < 0 || ::flock(Fd, LOCK_EX) != 0)
      throw std::runtime_error("cannot lock " + path.string());
  }
  ~TFileLock() { ::close(Fd); }
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

private:
  int Fd = -1;
};


// The checker file: the odd regions written, the even ones holes (full: every
// region written, the volume's copy then punched).
std::string Checker(bool full)
{
  std::string bytes(Region * CheckerRegions, '\0');
  for (int r = 0; r < CheckerRegions; ++r)
    if (full || r % 2 == 1)
      bytes.replace(r * Region, Region, Pattern(Region, 1000 + r));
  return bytes;
}

void MakeTree(const fs::path& root)
{
  for (size_t size : {0, 1, 59, 60, 61, 100, 150, 1000, 4095, 4097})
    WriteHostFile(root / "small" / ("s" + std::to_string(size)), Pattern(size, static_cast<int>(size)));
  WriteHostFile(root / "large", Pattern((3 << 20) + 123, 7));
  // Holes at the start, in the middle and at the end.
  WriteSparseHostFile(root / "sparse", 1 << 20, {{64 << 10, 8192}, {512 << 10, 8192}}, 11);
  // Past 4 GiB, data on both sides of the 32-bit boundary.
  WriteSparseHostFile(root / Ext4Paths::Huge, (uint64_t{5} << 30) + 5, {{(uint64_t{4} << 30) - 3000, 6000}, {uint64_t{5} << 30, 5}},
             21);
  // One block of data, then allocated by the volume but never written: zeros
  // to its size and past it.
  WriteSparseHostFile(root / Ext4Paths::Preallocated, 64 << 10, {{0, 4096}}, 41);
  WriteHostFile(root / Ext4Paths::Checker, Checker(false));
  WriteHostFile(root / Ext4Paths::Fragmented, Pattern(Region * CheckerRegions / 2, 31));
  for (int i = 0; i < Ext4Paths::ManyEntries; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%05d", i);
    WriteHostFile(root / Ext4Paths::Many / name, "");
  }
  fs::create_directories(root / "links");
  fs::create_symlink("../large", root / "links" / "fast");
  fs::create_symlink(std::string(59, 'a'), root / "links" / "fast59");
  fs::create_symlink(std::string(60, 'b'), root / "links" / "slow60");
  fs::create_symlink(std::string(300, 'c'), root / "links" / "slow300");
  fs::create_hard_link(root / "large", root / "links" / "large_again");
  fs::create_hard_link(root / "small" / "s100", root / "links" / "s100_again");
  fs::create_directories(root / "special");
  CheckRun(Run({"mkfifo", (root / "special" / "fifo").string()}), "mkfifo");
  CheckRun(Run({"python3", "-c", "import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])",
             (root / "special" / "socket").string()}),
        "binding a socket");
  WriteHostFile(root / "names" / std::string(255, 'n'), "longest name");
  WriteHostFile(root / "names" / "with space", "space");
  WriteHostFile(root / "names" / "\xc3\xa9t\xc3\xa9", "utf-8");
  WriteHostFile(root / "deep" / "a" / "b" / "c" / "d" / "leaf", "leaf\n");
}

const fs::path& Tree()
{
  static const fs::path tree = [] {
    const fs::path dir = CacheRoot() / (std::string("tree-") + TreeVersion);
    TFileLock lock(CacheRoot() / "tree.lock");
    if (!fs::exists(dir / ".done")) {
      ::umask(022); // host modes as Debian's default umask gives them, which mke2fs -d copies
      fs::remove_all(dir);
      MakeTree(dir / "root");
      WriteHostFile(dir / "checker_full", Checker(true));
      WriteHostFile(dir / ".done", "");
    }
    return dir;
  }();
  return tree;
}

std::string Key(const TExt4Variant& variant)
{
  std::string text = TreeVersion;
  for (const auto& o : variant.Options)
    text += " " + o;
  text += Run({"mke2fs", "-V"}).Output;
  char hex[20];
  std::snprintf(hex, sizeof hex, "%016zx", std::hash<std::string>{}(text));
  return hex;
}

int BlockSizeOf(const TExt4Variant& variant)
{
  for (size_t i = 0; i + 1 < variant.Options.size(); ++i)
    if (variant.Options[i] == "-b")
      return std::stoi(variant.Options[i + 1]);
  throw std::logic_error("variant " + variant.Name + " names no block size");
}

bool HasExtents(const TExt4Variant& variant)
{
  return std::find(variant.Options.begin(), variant.Options.end(), "ext3") == variant.Options.end();
}

void Build(const TExt4Variant& variant, const fs::path& dir)
{
  const fs::path tree = Tree() / "root";
  const fs::path source = dir / "source";
  // With extents the source lacks the two files the volume gets later, in an
  // order that fragments the second. (debugfs punch loses data of block-mapped
  // files past the double-indirect start, so ext3 gets them as they are.)
  const bool punch = HasExtents(variant);
  CheckRun(Run({"cp", "-al", tree.string(), source.string()}), "cp -al");
  if (punch) {
    fs::remove(source / Ext4Paths::Checker);
    fs::remove(source / Ext4Paths::Fragmented);
  }
  const std::string image = (dir / "volume.img").string();
  std::vector<std::string> options = variant.Options;
  options.insert(options.end(), {"-N", "24000"});
  // bigalloc groups hold few inodes: a larger (sparse) volume has room for the tree's.
  const bool bigalloc = std::find(options.begin(), options.end(), "bigalloc") != options.end();
  MakeExt2(image, bigalloc ? "1048576" : "262144", options, source.string());
  fs::remove_all(source);

  std::ostringstream script;
  if (punch) {
    script << "write " << (Tree() / "checker_full").string() << " " << Ext4Paths::Checker << "\n";
    const size_t blocks = Region / static_cast<size_t>(BlockSizeOf(variant));
    for (size_t r = 0; r < CheckerRegions; r += 2)
      script << "punch " << Ext4Paths::Checker << " " << r * blocks << " " << (r + 1) * blocks - 1 << "\n";
    script << "write " << (tree / Ext4Paths::Fragmented).string() << " " << Ext4Paths::Fragmented << "\n";
  }
  // mke2fs -d with inline_data sizes a file by its last data, losing a hole at its end.
  for (const char* file : {"sparse", Ext4Paths::Preallocated})
    script << "sif " << file << " size " << fs::file_size(tree / file) << "\n";
  // Twice its size allocated: unwritten extents, the second half past its end.
  // (A block map has no such blocks: e2fsck would count them in the size.)
  script << "fallocate " << Ext4Paths::Preallocated << " 0 " << ((punch ? 128 : 64) << 10) / BlockSizeOf(variant) - 1
         << "\n";
  script << "cd special\nmknod chardev c 4 5\nmknod blockdev b 8 1\n";
  const fs::path scriptFile = dir / "debugfs.cmd";
  WriteHostFile(scriptFile, script.str());
  CheckRun(Run({"debugfs", "-w", "-f", scriptFile.string(), image}), "debugfs -w");
  // mke2fs writes linear directories; e2fsck -D indexes the large ones.
  TRunResult fsck = Run({"e2fsck", "-fyD", image});
  if (fsck.ExitCode > 1)
    throw std::runtime_error("e2fsck -fyD failed: " + fsck.Output);
  std::string report;
  if (!E2fsckClean(image, &report))
    throw std::runtime_error("the fixture volume is not clean: " + report);
  // What the volume holds must be what the tree says (the large directory's
  // empty files aside, and the 5 GiB one, which is checked by its size).
  for (const auto& item : fs::recursive_directory_iterator(tree)) {
    const fs::path relative = item.path().lexically_relative(tree);
    if (item.is_symlink() || !item.is_regular_file() || *relative.begin() == Ext4Paths::Many ||
        relative == Ext4Paths::Huge)
      continue;
    const fs::path copy = dir / "dumped";
    const std::string name = "\"/" + relative.string() + "\"";
    Debugfs(image, "dump " + name + " " + copy.string());
    // debugfs dumps an inline file as all of i_block: its size says how much counts.
    const std::string host = ReadHostFile(item.path());
    const bool sized = Debugfs(image, "stat " + name).find("Size: " + std::to_string(host.size()) + "\n") != std::string::npos;
    if (!sized || ReadHostFile(copy).substr(0, host.size()) != host)
      throw std::runtime_error("the volume holds /" + relative.string() + " wrong: " + image);
    fs::remove(copy);
  }
  if (Debugfs(image, std::string("stat ") + Ext4Paths::Huge).find("Size: " + std::to_string(fs::file_size(tree / Ext4Paths::Huge))) ==
      std::string::npos)
    throw std::runtime_error("the volume holds /huge wrong: " + image);
  WriteHostFile(dir / ".done", "");
}

} // namespace

const TExt4Fixture& Ext4Fixture(const TExt4Variant& variant)
{
  static std::mutex mutex;
  static std::map<std::string, TExt4Fixture> built;
  {
    std::lock_guard<std::mutex> guard(mutex);
    auto it = built.find(variant.Name);
    if (it != built.end())
      return it->second;
  }
  // Built outside the mutex: threads (and processes) building other variants
  // go on meanwhile; the file lock keeps one builder per variant.
  const fs::path dir = CacheRoot() / (variant.Name + "-" + Key(variant));
  {
    TFileLock lock(CacheRoot() / (variant.Name + ".lock"));
    if (!fs::exists(dir / ".done")) {
      fs::remove_all(dir);
      fs::create_directories(dir);
      Build(variant, dir);
    }
  }
  const fs::path& tree = Tree();
  std::lock_guard<std::mutex> guard(mutex);
  return built[variant.Name] = {(dir / "volume.img").string(), tree / "root"};
}

std::string DebugfsUnescaped(const std::string& text)
{
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\\x") == 0 && i + 3 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
      bytes += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

