#pragma once
// Progress of long exports and imports on standard error, when that is a
// terminal: one line rewritten in place, at most ten times a second.
#include "transfer/SavingProgress.h"

#include <chrono>
#include <memory>
#include <string>

class TTerminalProgress : public ISavingProgress
{
public:
  TTerminalProgress() = default;
  ~TTerminalProgress() override;

  void BeginSaving(int fileCount) override;
  void BeginFile(const std::string& name, int blockCount) override;
  void StepFile() override;
  void StepFileBy(uint64_t count) override;
  void AddFiles(int count) override;
  bool Cancelled() override { return false; }

private:
  void Show(bool now);

  int Files = 0;
  int FileNumber = 0;
  int Blocks = 0;
  int64_t Block = 0;
  std::string Name;
  bool Drawn = false;
  std::chrono::steady_clock::time_point Last;
};

// A progress display when standard error is a terminal, else none.
std::unique_ptr<ISavingProgress> MakeTerminalProgress();
