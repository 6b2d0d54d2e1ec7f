/*
 * Turns descriptor text into a list of extents, a creation type and a parent hint, without opening
 * any file. ParseVmdkDescriptor goes through the text line by line, gives lines that start with an
 * access word to ExtentOf and treats the rest as key and value, dropping keys it does not use.
 * Extent names are stored unchecked, so a caller has to put them to IsContainedName before opening
 * them.
 */
#include "blocks/VmdkDescriptor.h"

#include <charconv>
#include <stdexcept>

namespace {

// VMware's own limit is far lower; this only ends a hostile list.
constexpr size_t MaxExtents = 4096;

std::string Trim(const std::string& s)
{
  // The '\r' is in the set because lines are split at '\n' alone, and CRLF text would otherwise
  // keep it.
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos)
    return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

std::string Unquote(const std::string& s)
{
  // The length test stops a single quote from counting as both the opening and the closing one.
  return s.size() >= 2 && s.front() == '"' && s.back() == '"' ? s.substr(1, s.size() - 2) : s;
}

uint64_t Number(const std::string& word, const std::string& line)
{
  uint64_t value = 0;
  // from_chars takes no sign or leading blank and reports overflow as an error; comparing end then
  // refuses trailing characters, as in "2048x".
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size())
    throw std::invalid_argument("the extent line '" + line + "' has no sector count");
  return value;
}

// RW 2048 FLAT "disk-flat.vmdk" 0
TVmdkExtent ExtentOf(const std::string& line)
{
  // Taking the first and the last quote lets a name contain quotes itself.
  const size_t open = line.find('"'), close = line.rfind('"');
  if (open == std::string::npos || close == open)
    throw std::invalid_argument("the extent line '" + line + "' names no file");
  std::vector<std::string> words;
  for (size_t at = 0; at < open;) {
    const size_t start = line.find_first_not_of(" \t", at);
    if (start == std::string::npos || start >= open)
      break;
    // The minimum also covers a type written right against the quote, where no blank follows and
    // the search gives npos.
    const size_t end = std::min(line.find_first_of(" \t", start), open);
    words.push_back(line.substr(start, end - start));
    at = end;
  }
  if (words.size() != 3)
    throw std::invalid_argument("the extent line '" + line + "' is not access, size, type and file");
  TVmdkExtent extent;
  extent.Sectors = Number(words[1], line);
  const std::string& type = words[2];
  if (type == "FLAT" || type == "VMFS")
    extent.Type = TVmdkExtent::Flat;
  else if (type == "SPARSE" || type == "VMFSSPARSE")
    extent.Type = TVmdkExtent::Sparse;
  else if (type == "ZERO")
    extent.Type = TVmdkExtent::Zero;
  else
    throw std::invalid_argument("the extent type " + type + " is not supported");
  extent.File = line.substr(open + 1, close - open - 1);
  const std::string rest = Trim(line.substr(close + 1));
  // The offset may be left out and then stays 0. For other types whatever follows the name is
  // ignored.
  if (extent.Type == TVmdkExtent::Flat && !rest.empty())
    extent.Offset = Number(rest, line);
  return extent;
}

} // namespace

bool LooksLikeVmdkDescriptor(const std::string& head)
{
  return head.rfind("# Disk DescriptorFile", 0) == 0;
}

TVmdkDescriptor ParseVmdkDescriptor(const std::string& text)
{
  if (text.size() > MaxVmdkDescriptorBytes)
    throw std::invalid_argument("the descriptor is longer than " + std::to_string(MaxVmdkDescriptorBytes) +
                                " bytes");
  TVmdkDescriptor descriptor;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    const std::string line = Trim(text.substr(at, end - at));
    at = end + 1;
    // A sparse extent's descriptor area is padded with NULs.
    if (line.empty() || line[0] == '#' || line[0] == '\0')
      continue;
    const std::string first = line.substr(0, line.find_first_of(" \t="));
    // Extent lines are picked out before any '=' is looked for, since a file name may contain one.
    if (first == "RW" || first == "RDONLY" || first == "NOACCESS") {
      if (descriptor.Extents.size() == MaxExtents)
        throw std::invalid_argument("the descriptor names more than " + std::to_string(MaxExtents) + " extents");
      descriptor.Extents.push_back(ExtentOf(line));
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
      continue;
    const std::string key = Trim(line.substr(0, equals));
    const std::string value = Unquote(Trim(line.substr(equals + 1)));
    // When a key is repeated, the last value wins.
    if (key == "createType")
      descriptor.CreateType = value;
    else if (key == "parentFileNameHint")
      descriptor.ParentHint = value;
  }
  return descriptor;
}

bool IsContainedName(const std::string& name)
{
  if (name.empty() || name[0] == '/')
    return false;
  for (size_t at = 0; at <= name.size();) {
    size_t end = name.find('/', at);
    if (end == std::string::npos)
      end = name.size();
    // Only a whole part counts: "a/../b" is refused, while "a..b" and "..." pass.
    if (name.compare(at, end - at, "..") == 0 && end - at == 2)
      return false;
    at = end + 1;
  }
  return true;
}
