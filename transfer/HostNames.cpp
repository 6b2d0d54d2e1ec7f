/*
 * Tests names from a volume and splits or builds host paths as plain text, without asking the
 * host's file system. ExportableName adds a log line to the test of IsSafeHostName; the path
 * functions check nothing themselves.
 */
#include "transfer/HostNames.h"

#include "volume/DebugLog.h"
#include "volume/EscapedText.h"

#include <algorithm>
#include <random>

bool IsSafeHostName(const std::string& name)
{
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

bool ExportableName(const std::string& name, TINodeNo n)
{
  if (IsSafeHostName(name))
    return true;
  DebugLog("Not exported: '" + EscapedText(name) + "' (inode " + std::to_string(n.Value()) + ") cannot be a host file name", dlOff);
  return false;
}

std::string HostChildPath(const std::string& folder, const std::string& name) { return folder + "/" + name; }

std::string HostBaseName(const std::string& path)
{
  // "a/b//" gives "b"; a path that is empty or only slashes gives an empty name.
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos)
    return {};
  const size_t slash = path.rfind('/', end);
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(start, end - start + 1);
}

std::string HostFolderOf(const std::string& path)
{
  // A trailing slash counts here, unlike in HostBaseName: "a/b/" gives "a/b".
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string TemporaryNameBeside(const std::string& target)
{
  thread_local std::random_device random; // the export's writer threads each draw their own
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // With the name cut to 200 bytes the result takes at most 213, within the usual limit of 255 for
  // one name.
  return folder + "." + name.substr(0, 200) + "." + std::to_string(random() % 1000000) + ".part";
}
