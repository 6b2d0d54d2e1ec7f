/*
 * Gives tests a private host folder and helpers to fill it and read it back. TTempDir makes the
 * folder and removes it with its contents; the free functions take any path. WriteSparseHostFile
 * starts from an empty file made by WriteHostFile and adds Pattern runs, and HostFiles gathers a
 * tree through ReadHostFile, so two trees can be compared as maps.
 */
#include "support/TempDir.h"

#include "support/Pattern.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>

TTempDir::TTempDir()
{
  // Host trees get the modes Debian's default umask gives, which the tests
  // expect (mke2fs -d copies them), whatever the user's own umask is.
  [[maybe_unused]] static const mode_t userMask = ::umask(022);
  // mkdtemp replaces the six X's in place, so pattern holds the real name afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "zarnfeld-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data()))
    throw std::runtime_error("mkdtemp failed");
  Root = pattern;
}

TTempDir::~TTempDir()
{
  // The error_code overload reports a failed removal without throwing, which a destructor must not
  // do.
  std::error_code ec;
  std::filesystem::remove_all(Root, ec);
}

void WriteHostFile(const std::filesystem::path& path, const std::string& bytes)
{
  if (path.has_parent_path())
    std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out)
    throw std::runtime_error("cannot write " + path.string());
}

std::string ReadHostFile(const std::filesystem::path& path)
{
  // In one read: images of many MiB are compared whole.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in)
    return {};
  // The file was opened at its end, so tellg gives its size.
  std::string bytes(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

std::map<std::string, std::string> HostFiles(const std::filesystem::path& root, const std::string& leaveOut)
{
  std::map<std::string, std::string> files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    // Relative by the names alone: resolving them would follow links.
    const std::string path = item.path().lexically_relative(root).string();
    // Links must be passed over before the tests below, which would follow them to their targets.
    if (path == leaveOut || item.is_symlink())
      continue;
    if (item.is_directory())
      files[path + "/"] = "";
    else if (item.is_regular_file())
      files[path] = ReadHostFile(item.path());
  }
  return files;
}

void WriteSparseHostFile(const std::filesystem::path& path, uint64_t size,
                         const std::vector<std::pair<uint64_t, size_t>>& runs, int seed)
{
  WriteHostFile(path, "");
  // Growing the file this way writes no data, so what the runs leave untouched can stay a hole.
  std::filesystem::resize_file(path, size);
  // Opening for both reading and writing keeps the size just set; out alone would truncate the
  // file.
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  for (const auto& [offset, count] : runs) {
    const std::string bytes = Pattern(count, seed++);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  if (!out)
    throw std::runtime_error("cannot write " + path.string());
}
