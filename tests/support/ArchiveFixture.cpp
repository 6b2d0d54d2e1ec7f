/*
 * Builds one ext4 image and reads it back through debugfs. On first use, Built lays out a host
 * tree, copies it into the image, runs the commands from Script over it and checks the result with
 * e2fsck; later calls reuse the finished directory. ArchiveAttributes is both an input to that
 * script and the list handed to callers. DebugfsFacts and DebugfsPaths are independent of the
 * build and parse debugfs's text for whichever image they are given.
 */
#include "support/ArchiveFixture.h"

#include "support/Pattern.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace fs = std::filesystem;
namespace P = ArchivePaths;

namespace {


// A POSIX ACL in the host's xattr form: owner rw-, user 1234 rwx, group r--,
// group 5678 r-x, mask rwx, other r--.
std::string HostAcl()
{
  std::string v;
  // Appends the low bytes of value, least significant first, so the layout doesn't depend on the
  // host's byte order: put(5678, 4) adds 2E 16 00 00.
  auto put = [&v](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
      v += static_cast<char>(value >> (8 * i) & 0xFF);
  };
  put(2, 4);
  const uint32_t none = 0xFFFFFFFF;
  // Each entry takes 8 bytes, so the value is 4 + 6 * 8 = 52 bytes long. Tags must stay in
  // ascending order, and entries that name no user or group carry the all-ones id.
  for (auto [tag, perm, id] : {std::tuple{1u, 6u, none}, {2u, 7u, 1234u}, {4u, 4u, none}, {8u, 5u, 5678u},
                               {0x10u, 7u, none}, {0x20u, 4u, none}}) {
    put(tag, 2);
    put(perm, 2);
    put(id, 4);
  }
  return v;
}

void MakeTree(const fs::path& root)
{
  WriteSparseHostFile(root / P::Sparse, 1 << 20, {{64 << 10, 8192}, {512 << 10, 8192}}, 50);
  // The first run puts 3000 bytes on each side of the 4 GiB line; the second ends exactly at the
  // file's size.
  WriteSparseHostFile(root / P::Huge, (uint64_t{5} << 30) + 5, {{(uint64_t{4} << 30) - 3000, 6000}, {uint64_t{5} << 30, 5}}, 60);
  WriteHostFile(root / P::Linked[0], "three names\n");
  // Creating a hard link doesn't create its parent folder, so "deep" must exist before the third
  // name is linked.
  fs::create_directories(root / "deep");
  fs::create_hard_link(root / P::Linked[0], root / P::Linked[1]);
  fs::create_hard_link(root / P::Linked[0], root / P::Linked[2]);
  fs::create_directories(root / "links");
  fs::create_symlink("../sparse", root / P::FastLink);
  std::string slow;
  // Fifty rounds give 100 bytes. ext4 keeps a target in the inode only when it is shorter than 60
  // bytes, so this one needs a block.
  while (slow.size() < 100)
    slow += "s/";
  fs::create_symlink(slow, root / P::SlowLink);
  fs::create_symlink("/etc/passwd", root / P::PasswdLink);
  fs::create_symlink("../../outside", root / P::OutsideLink);
  fs::create_directories(root / "special");
  CheckRun(Run({"mkfifo", (root / P::Fifo).string()}), "mkfifo");
  // The bound name stays in the folder after python exits. A Unix socket path is limited to about
  // 100 bytes, so root has to be short.
  CheckRun(Run({"python3", "-c", "import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])",
             (root / P::Socket).string()}),
        "binding a socket");
  WriteHostFile(root / P::SetUid, "#!/bin/sh\n");
  WriteHostFile(root / P::Private, "private\n");
  for (const char* folder : {P::SetGidFolder, P::Sticky, P::Secret})
    fs::create_directories(root / folder);
  WriteHostFile(root / P::Owned / "file", "owned\n");
  for (const char* file : {P::Old, P::Late, P::Fine})
    WriteHostFile(root / file, std::string(file) + "\n");
  WriteHostFile(root / P::Attributes, "attributes\n");
  WriteHostFile(root / P::Acl, "acl\n");
  fs::create_directories(root / P::AclFolder);
}

std::string Script(const fs::path& dir)
{
  std::ostringstream s;
  s << "cd /special\nmknod null c 1 3\nmknod loop b 7 0\ncd /\n";
  // sif replaces the whole mode field, so the type bits go in with the permissions: 02 for a
  // character device and 06 for a block device, ahead of 0660. The table below does the same with
  // 010 for files and 04 for folders.
  s << "sif /" << P::CharDevice << " mode 020660\nsif /" << P::BlockDevice << " mode 060660\n";
  for (const std::string& path : {std::string(P::SetUid), std::string(P::Owned), std::string(P::Owned) + "/file",
                                 std::string(P::CharDevice), std::string(P::SlowLink)})
    s << "sif /" << path << " uid 1234\nsif /" << path << " gid 5678\n";
  const std::pair<const char*, int> modes[] = {{P::SetUid, 0104755}, {P::Private, 0100600}, {P::SetGidFolder, 042750},
                                               {P::Acl, 0100674}, // group bits as the ACL's mask
                                               {P::Sticky, 041777},  {P::Secret, 040700}};
  // The literal 0 makes debugfs read the number as octal; std::dec restores the stream for the
  // numbers written later.
  for (const auto& [path, mode] : modes)
    s << "sif /" << path << " mode 0" << std::oct << mode << std::dec << "\n";
  s << "sif /" << P::Old << " mtime @86400\nsif /" << P::Old << " atime @86400\n";
  s << "sif /" << P::Late << " mtime 20400101000000\n";
  // 1234567890 s and 123456789 ns: the extra field holds ns << 2.
  s << "sif /" << P::Fine << " mtime @1234567890\nsif /" << P::Fine << " mtime_extra " << (123456789u << 2) << "\n";
  // The largest nanosecond count, 999999999, still fits in 32 bits after the shift, and the two
  // low bits stay zero, meaning no epoch extension.
  s << "sif /" << P::Fine << " atime @1234567000\nsif /" << P::Fine << " atime_extra " << (987654321u << 2) << "\n";
  for (const TArchiveAttribute& a : ArchiveAttributes()) {
    // The stream position grows with each command, so it gives every value file its own name.
    // Values go through files because the ACLs contain zero bytes, and the files must still exist
    // when debugfs runs.
    const fs::path value = dir / ("value" + std::to_string(s.tellp()));
    WriteHostFile(value, a.Value);
    s << "ea_set -f " << value.string() << " /" << a.Path << " " << a.Name << "\n";
  }
  // Folder times last: making entries in them changed theirs.
  s << "sif /" << P::Owned << " mtime @1000000000\nsif /modes mtime 20400101000000\n";
  return s.str();
}

// A build that throws leaves the static uninitialised, so the next call tries again from the
// start.
const fs::path& Built()
{
  static const std::unique_ptr<TTempDir> dir = [] {
    auto made = std::make_unique<TTempDir>();
    // Modes copied from the tree would otherwise vary with the caller's umask, which is shared by
    // the whole process.
    const mode_t mask = ::umask(022);
    MakeTree(made->Path() / "tree");
    ::umask(mask);
    const std::string image = *made / "archive.img";
    MakeExt2(image, "65536", {"-t", "ext4", "-I", "256", "-N", "256"}, *made / "tree");
    const fs::path script = made->Path() / "debugfs.cmd";
    WriteHostFile(script, Script(made->Path()));
    CheckRun(Run({"debugfs", "-w", "-f", script.string(), image}), "debugfs -w");
    fs::remove_all(made->Path() / "tree");
    std::string report;
    if (!E2fsckClean(image, &report))
      throw std::runtime_error("the archive fixture is not clean: " + report);
    return made;
  }();
  return dir->Path();
}

uint32_t Hex(const std::string& text) { return static_cast<uint32_t>(std::stoul(text, nullptr, 16)); }

// The value after label in debugfs stat's text ("Mode:  0674" -> "0674").
std::string Field(const std::string& text, const std::string& label)
{
  // The first match wins, and the value ends at the next space or newline. A missing label gives
  // an empty string.
  const size_t at = text.find(label);
  if (at == std::string::npos)
    return {};
  size_t start = text.find_first_not_of(' ', at + label.size());
  return text.substr(start, text.find_first_of(" \n", start) - start);
}

void Time(const std::string& text, const std::string& label, int64_t& seconds, uint32_t& ns)
{
  const std::string value = Field(text, label); // 0x83aa7e80:1d6f3455
  const size_t colon = value.find(':');
  if (value.empty() || colon == std::string::npos)
    return;
  // The low word is signed, and the two low bits of the extra word add multiples of 2^32. For
  // 0x83aa7e80:1d6f3455 that is -2085978496 + 4294967296 = 2208988800, with 123456789 ns. Text
  // without a colon leaves both outputs untouched.
  seconds = static_cast<int32_t>(Hex(value.substr(2, colon - 2)));
  const uint32_t extra = Hex(value.substr(colon + 1));
  seconds += static_cast<int64_t>(extra & 3) << 32;
  ns = extra >> 2;
}

} // namespace

const TArchiveFixture& ArchiveFixture()
{
  static const TArchiveFixture fixture{(Built() / "archive.img").string()};
  return fixture;
}

// Script applies these in order, so each path must already be made by MakeTree.
const std::vector<TArchiveAttribute>& ArchiveAttributes()
{
  static const std::vector<TArchiveAttribute> list = {
    {P::Attributes, "user.mime", "text/plain"},
    {P::Attributes, "user.big", std::string(300, 'b')}, // too big for the inode: the attribute block
    {P::Attributes, "trusted.note", "kept by root"},
    {P::Attributes, "security.label", "s0"},
    {P::Owned, "user.folder", "yes"},
    {P::Acl, "system.posix_acl_access", HostAcl()},
    {P::AclFolder, "system.posix_acl_default", HostAcl()},
  };
  return list;
}

TDebugfsFacts DebugfsFacts(const std::string& image, const std::string& path)
{
  const std::string text = Debugfs(image, "stat \"/" + path + "\"");
  TDebugfsFacts f;
  f.Type = Field(text, "Type:");
  // Field stops at the space in "character special", so the second word is put back.
  if (f.Type == "character" || f.Type == "block")
    f.Type += " special";
  // If debugfs printed no inode, the field is empty and std::stoul throws instead of returning
  // zeros.
  f.Mode = static_cast<uint32_t>(std::stoul(Field(text, "Mode:"), nullptr, 8));
  f.Uid = static_cast<uint32_t>(std::stoul(Field(text, "User:")));
  f.Gid = static_cast<uint32_t>(std::stoul(Field(text, "Group:")));
  f.Size = std::stoull(Field(text, "Size:"));
  f.Links = static_cast<uint32_t>(std::stoul(Field(text, "Links:")));
  Time(text, " mtime:", f.MtimeSeconds, f.MtimeNanoseconds);
  Time(text, " atime:", f.AtimeSeconds, f.AtimeNanoseconds);
  const std::string device = Field(text, "Device major/minor number:"); // 01:03
  if (!device.empty()) {
    f.Major = static_cast<uint32_t>(std::stoul(device.substr(0, device.find(':'))));
    f.Minor = static_cast<uint32_t>(std::stoul(device.substr(device.find(':') + 1)));
  }
  return f;
}

std::vector<std::string> DebugfsPaths(const std::string& image)
{
  std::vector<std::string> paths{""};
  for (size_t i = 0; i < paths.size(); ++i) {
    // A copy, since push_back below may reallocate the vector while the folder name is still in
    // use.
    const std::string folder = paths[i];
    if (!folder.empty() && DebugfsFacts(image, folder).Type != "directory")
      continue;
    // ls -p: /inode/mode/uid/gid/name/size/
    std::istringstream lines(Debugfs(image, "ls -p \"/" + folder + "\""));
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> fields;
      std::string field;
      for (std::istringstream parts(line); std::getline(parts, field, '/');)
        fields.push_back(field);
      // The leading slash yields an empty first field, so "/12/100644/0/0/sparse/1048576/" has its
      // name at index 5. Following "." or ".." would keep the loop from ending.
      if (fields.size() < 6 || fields[5] == "." || fields[5] == ".." || fields[5] == "lost+found")
        continue;
      paths.push_back(folder.empty() ? fields[5] : folder + "/" + fields[5]);
    }
  }
  return paths;
}
