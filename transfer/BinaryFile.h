#pragma once
// One host file as a plain byte stream. Every failure raises EInOutError with
// the platform's code, or 100 (read short), 101 (write short), 103 (not open
// for that use).
#include "platform/FileHandle.h"

#include <cstdint>
#include <string>

enum TBinaryFileMode {
  bfOpenExisting = 0, // read and write, positioned at the start
  bfCreate = 1,       // created, or truncated to length 0
  bfAppend = 2,       // as 0 and positioned at the end; created as 1 when that fails
  bfReadOnly = 3,     // read access only: enough for a file the user may not write
};

class TBinaryFile
{
public:
  TBinaryFile() = default;
  explicit TBinaryFile(const std::string& name) { SetFileName(name); }
  ~TBinaryFile();
  TBinaryFile(const TBinaryFile&) = delete;
  TBinaryFile& operator=(const TBinaryFile&) = delete;

  void SetFileName(const std::string& name);
  const std::string& FileName() const { return Name; }

  void Open(int mode);
  void Close();
  bool Opened() const { return IsOpen; }

  void Read(void* buffer, uint32_t count);
  void WriteByte(uint8_t value);
  int64_t Size();

  // The open file's descriptor, for the host's metadata calls.
  int Descriptor() const { return Handle.Descriptor(); }

private:
  [[noreturn]] void Raise(uint32_t code) const;
  void OpenWith(TAccess access, TDisposition disposition);

  std::string Name;
  TFileHandle Handle;
  bool IsOpen = false;
  bool Writable = false;
};
