#include "fuzz/Harnesses.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint64_t BlockSize = 1024;

// A small ext4 volume made once per process, with the place of each block
// of its journal (block-mapped, so that the volume opens whatever the read
// gate says of extents).
struct TBase
{
  std::vector<uint8_t> Bytes;
  std::vector<uint64_t> JournalBlocks; // physical, in journal order
};

std::string Output(const std::string& command)
{
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
      text.append(buffer, n);
    pclose(pipe);
  }
  return text;
}

const TBase& Base()
{
  static TBase base = [] {
    TBase made;
    const std::string dir = "/tmp/zarnfeld-fuzz-journal-" + std::to_string(getpid());
    const std::string image = dir + "/base.img";
    const std::string path = "PATH=\"$PATH:/usr/sbin:/sbin\" ";
    std::system(("mkdir -p " + dir + "/tree/folder && echo hello > " + dir + "/tree/file && echo inside > " + dir +
                 "/tree/folder/note")
                  .c_str());
    std::system((path + "mke2fs -q -F -t ext4 -O ^extents,^64bit,^metadata_csum -b 1024 -J size=1 -d " + dir + "/tree " +
                 image + " 4096 >/dev/null 2>&1")
                  .c_str());
    {
      std::ofstream commands(dir + "/commands");
      for (int i = 0; i < 1024; ++i)
        commands << "bmap <8> " << i << "\n";
    }
    // debugfs answers each bmap with the physical block alone on a line.
    const std::string blocks = Output(path + "debugfs -f " + dir + "/commands " + image + " 2>/dev/null");
    for (size_t at = 0; at < blocks.size();) {
      size_t end = blocks.find('\n', at);
      if (end == std::string::npos)
        end = blocks.size();
      const std::string line = blocks.substr(at, end - at);
      if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
        made.JournalBlocks.push_back(std::stoull(line));
      at = end + 1;
    }
    std::ifstream in(image, std::ios::binary);
    made.Bytes.assign(std::istreambuf_iterator<char>(in), {});
    std::system(("rm -rf " + dir).c_str());
    if (made.Bytes.empty() || made.JournalBlocks.empty()) {
      std::fprintf(stderr, "fuzz_journal: could not make its base volume with mke2fs and debugfs\n");
      std::abort();
    }
    return made;
  }();
  return base;
}

} // namespace

int FuzzJournal(const uint8_t* data, size_t size)
{
  const TBase& base = Base();
  std::vector<uint8_t> bytes = base.Bytes;
  // The input fills the journal block by block, in journal order.
  for (size_t k = 0; k < base.JournalBlocks.size() && k * BlockSize < size; ++k) {
    const size_t count = std::min<size_t>(BlockSize, size - k * BlockSize);
    std::copy(data + k * BlockSize, data + k * BlockSize + count,
              bytes.begin() + static_cast<std::ptrdiff_t>(base.JournalBlocks[k] * BlockSize));
  }
  bytes[1024 + 0x60] |= 0x04; // needs_recovery
  // Then read as any image is.
  return FuzzRead(bytes.data(), bytes.size());
}
