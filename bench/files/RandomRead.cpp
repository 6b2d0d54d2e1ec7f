// readat IMAGE PATH random|sequential COUNT: reads COUNT 4 KiB pieces of a
// file through its file map (one lookup and one block read each), at
// random places of the whole file or one after the other from its start.
// A whole process for scripts/bench/randomread.sh, which times the two
// orders against each other.
#include "volume/LinuxPartition.h"
#include "files/FileMap.h"
#include "files/INode.h"
#include "files/PathWalk.h"
#include "platform/AlignedBuffer.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
  if (argc != 5 || (std::strcmp(argv[3], "random") != 0 && std::strcmp(argv[3], "sequential") != 0)) {
    std::fprintf(stderr, "usage: readat IMAGE PATH random|sequential COUNT\n");
    return 2;
  }
  try {
    TLinuxPartition volume(argv[1]);
    volume.Open();
    const std::vector<std::string> components = PathComponents(argv[2]);
    const TWalkedPath path = WalkPath(volume, components, components.size());
    if (path.Stop != TWalkedPath::Whole)
      throw std::runtime_error(std::string("no ") + argv[2]);
    TINode inode(volume, path.INode);
    const uint64_t blockSize = static_cast<uint64_t>(volume.Geometry().BlockSize());
    constexpr uint64_t Piece = 4096;
    if (blockSize != Piece)
      throw std::runtime_error("the volume's blocks are not 4 KiB");
    const uint64_t blocks = inode.Size() / blockSize;
    const bool random = argv[3][0] == 'r';
    const uint64_t count = std::stoull(argv[4]);
    if (blocks == 0 || (!random && count > blocks))
      throw std::runtime_error("the file is too small");
    std::mt19937_64 generator(42);
    std::uniform_int_distribution<uint64_t> place(0, blocks - 1);
    TAlignedBuffer buffer(Piece);
    uint64_t sum = 0, mapped = 0;
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t k = random ? place(generator) : i;
      const TFileRun run = inode.Map().Lookup(TFileBlock(k));
      if (run.Kind != TFileRun::Mapped)
        continue; // reads as zeros
      volume.Blocks().ReadBlocksInto(buffer.Data(), run.Physical, 1);
      sum += buffer.Data()[k % Piece];
      ++mapped;
    }
    std::printf("%llu of %llu pieces mapped (%llu)\n", static_cast<unsigned long long>(mapped),
                static_cast<unsigned long long>(count), static_cast<unsigned long long>(sum));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "readat: %s\n", e.what());
    return 1;
  }
}
