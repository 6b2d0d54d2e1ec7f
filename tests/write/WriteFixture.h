#pragma once
// A writable volume made by mke2fs in each layout we write: revision 0 and 1,
// 1024- and 4096-byte blocks. Every scenario ends with Check(): the volume is
// closed and e2fsck -fn must find nothing to fix.
#include "volume/LinuxPartition.h"
#include "support/Pattern.h"
#include "support/Recorders.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

struct TLayout
{
  const char* Name;
  int Revision;
  int BlockSize;
};

inline void PrintTo(const TLayout& layout, std::ostream* os) { *os << layout.Name; }


class TWriteTest : public ::testing::TestWithParam<TLayout>
{
protected:
  int BlockSize() const { return GetParam().BlockSize; }
  bool Revision1() const { return GetParam().Revision >= 1; }

  // mke2fs with the layout's revision and block size, then the volume opened
  // writable.
  void Make(const std::string& sizeKiB, const std::vector<std::string>& options = {},
            const std::string& hostTree = {});
  TLinuxPartition& Volume();
  void Reopen();
  // Closes the volume and runs e2fsck -fn on the image.
  void Check();

  // A new regular file filled with bytes, through AddBlock as an import does.
  TINodeNo WriteFile(TINodeNo directory, const std::string& name, const std::string& bytes);
  void AppendBlocks(TINodeNo inode, const std::string& bytes);
  TINodeNo Lookup(TINodeNo directory, const std::string& name);
  std::vector<std::string> Names(TINodeNo directory);

  // What debugfs reads from the closed image.
  std::string Debugfs(const std::string& command);
  std::vector<std::string> DebugfsNames(const std::string& path); // ls -p, without "." and ".."
  int DebugfsLinks(const std::string& path);
  std::string DebugfsBytes(const std::string& path);
  bool DebugfsFinds(const std::string& path);

  TTempDir Dir;
  std::string Image = Dir / "volume.img";
  TMessageRecorder Messages;
  std::unique_ptr<TLinuxPartition> Vol;
};

inline const TLayout AllLayouts[] = {
  {"rev0_1k", 0, 1024},
  {"rev0_4k", 0, 4096},
  {"rev1_1k", 1, 1024},
  {"rev1_4k", 1, 4096},
};

#define INSTANTIATE_LAYOUTS(Suite)                                                                                \
  INSTANTIATE_TEST_SUITE_P(Layouts, Suite, ::testing::ValuesIn(AllLayouts),                                      \
                           [](const ::testing::TestParamInfo<TLayout>& i) { return std::string(i.param.Name); })
