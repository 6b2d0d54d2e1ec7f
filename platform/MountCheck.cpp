#include "platform/MountCheck.h"

#include "platform/SysFile.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

int64_t ReadNumber(const fs::path& path, int64_t fallback)
{
  const std::string text = ReadSysFile(path);
  try {
    return text.empty() ? fallback : std::stoll(text);
  } catch (const std::exception&) {
    return fallback;
  }
}

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string Unescape(const std::string& field)
{
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
        out += static_cast<char>(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// "major:minor" to the first mount point of each mounted device.
std::map<std::string, std::string> MountPoints(const std::string& mountInfo)
{
  std::map<std::string, std::string> points;
  std::ifstream in(mountInfo);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    if (fields >> id >> parent >> device >> root >> point)
      points.emplace(device, Unescape(point));
  }
  return points;
}

std::string DeviceNumber(dev_t dev) { return std::to_string(major(dev)) + ":" + std::to_string(minor(dev)); }

// A block device and the byte range of it that a volume covers.
struct TRange
{
  std::string Device; // major:minor
  int64_t Offset;
  int64_t Length; // 0: to the end
};

bool Overlaps(int64_t aStart, int64_t aLength, int64_t bStart, int64_t bLength)
{
  const bool aOpen = aLength <= 0, bOpen = bLength <= 0;
  return (aOpen || bStart < aStart + aLength) && (bOpen || aStart < bStart + bLength);
}

// The device, or a partition of it overlapping the range, that is mounted.
std::optional<std::string> MountedIn(const TRange& range, const std::map<std::string, std::string>& points,
                                     const TMountTables& tables)
{
  if (auto point = points.find(range.Device); point != points.end())
    return point->second;
  const fs::path sys = fs::path(tables.SysRoot) / "dev" / "block" / range.Device;
  std::error_code ec;
  for (const auto& child : fs::directory_iterator(sys, ec)) {
    const fs::path partition = child.path();
    if (!fs::exists(partition / "partition"))
      continue;
    const int64_t start = ReadNumber(partition / "start", -1) * 512;
    const int64_t size = ReadNumber(partition / "size", 0) * 512;
    if (start < 0 || !Overlaps(range.Offset, range.Length, start, size))
      continue;
    if (auto point = points.find(ReadSysFile(partition / "dev")); point != points.end())
      return point->second;
  }
  return std::nullopt;
}

// Loop devices whose backing file is the image, with the part of the image
// each one shows, moved into the loop device's own offsets.
std::vector<TRange> LoopsOver(const struct stat& image, int64_t offset, int64_t length, const TMountTables& tables)
{
  std::vector<TRange> loops;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::path(tables.SysRoot) / "block", ec)) {
    const fs::path loop = entry.path() / "loop";
    const std::string backing = ReadSysFile(loop / "backing_file");
    struct stat st {};
    if (backing.empty() || ::stat(backing.c_str(), &st) != 0 || st.st_dev != image.st_dev ||
        st.st_ino != image.st_ino)
      continue;
    const int64_t loopOffset = ReadNumber(loop / "offset", 0);
    const int64_t loopLimit = ReadNumber(loop / "sizelimit", 0);
    if (!Overlaps(offset, length, loopOffset, loopLimit))
      continue;
    // The volume's range as the loop device numbers it (from 0 when it
    // starts before the loop's window).
    const int64_t start = offset > loopOffset ? offset - loopOffset : 0;
    const int64_t end = length > 0 ? offset + length - loopOffset : 0;
    loops.push_back({ReadSysFile(entry.path() / "dev"), start, end > 0 ? end - start : 0});
  }
  return loops;
}

// The device node of the partition of a disk that starts at offset.
std::string PartitionNodeAt(dev_t disk, int64_t offset, const TMountTables& tables)
{
  std::error_code ec;
  for (const auto& child : fs::directory_iterator(fs::path(tables.SysRoot) / "dev" / "block" / DeviceNumber(disk), ec))
    if (fs::exists(child.path() / "partition") && ReadNumber(child.path() / "start", -1) * 512 == offset)
      return "/dev/" + child.path().filename().string();
  return {};
}

} // namespace

std::optional<std::string> MountedAt(const std::string& hostPath, int64_t offset, int64_t length,
                                     const TMountTables& tables)
{
  struct stat st {};
  if (::stat(hostPath.c_str(), &st) != 0)
    return std::nullopt;
  const auto points = MountPoints(tables.MountInfo);
  if (S_ISBLK(st.st_mode)) {
    if (auto point = MountedIn({DeviceNumber(st.st_rdev), offset, length}, points, tables))
      return point;
    // The kernel refuses an exclusive open of a device it has mounted or
    // lent to a RAID set or device mapper, which no mount point names. A
    // whole disk is refused so while any partition of it is in use: the
    // volume's own partition is asked instead.
    const std::string exclusive = offset == 0 ? hostPath : PartitionNodeAt(st.st_rdev, offset, tables);
    if (exclusive.empty())
      return std::nullopt;
    const int fd = ::open(exclusive.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return std::nullopt;
    }
    return errno == EBUSY ? std::optional<std::string>("(in use by the system)") : std::nullopt;
  }
  if (!S_ISREG(st.st_mode))
    return std::nullopt;
  for (const TRange& loop : LoopsOver(st, offset, length, tables))
    if (auto point = MountedIn(loop, points, tables))
      return point;
  return std::nullopt;
}
