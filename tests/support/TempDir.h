#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

// A fresh directory under the system temp folder, removed with everything in it.
class TTempDir
{
public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::filesystem::path& Path() const { return Root; }
  std::string operator/(const std::string& name) const { return (Root / name).string(); }

private:
  std::filesystem::path Root;
};

// Writes bytes to a host file, creating its folders.
void WriteHostFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadHostFile(const std::filesystem::path& path);
// A file of size bytes, holes but for runs (offset, count) of Pattern bytes,
// the first with seed, the next with seed + 1, ...
void WriteSparseHostFile(const std::filesystem::path& path, uint64_t size,
                         const std::vector<std::pair<uint64_t, size_t>>& runs, int seed);

// Every regular file and folder below root by relative path ("dir/" for a
// folder), files with their bytes; links are not followed. leaveOut: one
// relative path passed over.
std::map<std::string, std::string> HostFiles(const std::filesystem::path& root, const std::string& leaveOut = {});
