#pragma once
#include <filesystem>
#include <map>
#include <string>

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

// Every regular file and folder below root by relative path ("dir/" for a
// folder), files with their bytes; links are not followed. leaveOut: one
// relative path passed over.
std::map<std::string, std::string> HostFiles(const std::filesystem::path& root, const std::string& leaveOut = {});
