#pragma once
// What the data copies report while they run. The progress dialog implements
// it; tests and the command line record or ignore it.
#include <cstdint>
#include <string>

class ISavingProgress
{
public:
  virtual ~ISavingProgress() = default;
  virtual void BeginSaving(int fileCount) = 0;
  virtual void BeginFile(const std::string& name, int blockCount) = 0;
  virtual void StepFile() = 0;
  // count blocks at once: a hole of any length is one call.
  virtual void StepFileBy(uint64_t count) = 0;
  virtual void AddFiles(int count) = 0;
  // Asked at every stop point of a copy; a dialog may let its events run here.
  virtual bool Cancelled() = 0;
};
