#pragma once
// The kernel's one-line attribute files (/sys, /proc).
#include <filesystem>
#include <fstream>
#include <string>

// The first line, without its line feed; empty when the file cannot be read.
inline std::string ReadSysFile(const std::filesystem::path& path)
{
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  return text;
}
