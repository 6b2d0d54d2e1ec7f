#pragma once
// What the transfer tests share: byte patterns, a path lookup on a volume and
// a progress recorder.
#include "support/Pattern.h"
#include "volume/Numbers.h"
#include "transfer/SavingProgress.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

class TLinuxPartition;

// The volume layouts the round trips run on.
struct TLayout
{
  int Revision;
  int BlockSize;
};
std::string LayoutName(const testing::TestParamInfo<TLayout>& info);
// mke2fs options for the layout.
std::vector<std::string> Ext2Options(const TLayout& layout);

// The inode of an absolute path on the volume ("/" is 2), or 0.
TINodeNo LookUp(TLinuxPartition& volume, const std::string& path);

class TProgressRecorder : public ISavingProgress
{
public:
  void BeginSaving(int fileCount) override { Calls.push_back("BeginSaving " + std::to_string(fileCount)); }
  void BeginFile(const std::string& name, int blockCount) override
  {
    Calls.push_back("BeginFile " + name + " " + std::to_string(blockCount));
    ++Files;
    Steps = 0;
  }
  void StepFile() override
  {
    ++Steps;
    ++AllSteps;
  }
  void StepFileBy(uint64_t count) override
  {
    Steps += static_cast<int64_t>(count);
    AllSteps += static_cast<int64_t>(count);
  }
  void AddFiles(int count) override { Added += count; }
  bool Cancelled() override { return CancelAfterSteps >= 0 && Steps >= CancelAfterSteps; }

  std::vector<std::string> Calls;
  int Files = 0;
  int64_t Steps = 0; // of the current file
  int64_t AllSteps = 0;
  int Added = 0;
  int CancelAfterSteps = -1; // cancel once this many blocks of a file went out
};
