#pragma once
// A file read from a volume into memory, with what its host file takes
// besides the bytes, so that another thread can write it: the volume is read
// on one thread only, the host files are made by several.
#include "transfer/ExportSink.h"
#include "transfer/HostFileOutput.h"

#include <cstdint>
#include <string>
#include <vector>

class ISavingProgress;
class THostFacts;
class TINode;

class TRecordedFile : public IExportOutput
{
public:
  // The inode's bytes as ExportData reads them (the same progress, text form
  // and cancel, holes kept as holes). False when cancelled.
  bool Record(TINode& inode, const std::string& hostFileName, ISavingProgress* progress, bool asText,
              const THostFacts* archive);

  // The host file at target, as ExportData makes it; returns what the host
  // refused of an archive's facts, raises EInOutError for the rest.
  std::vector<std::string> WriteTo(const std::string& target) const;

  size_t HeldBytes() const { return Data.size(); }

  void Write(const uint8_t* data, size_t count) override;
  void Skip(uint64_t bytes) override { Position += bytes; }
  void Finish(bool endsInHole) override { EndsInHole = endsInHole; }

private:
  struct TPiece
  {
    uint64_t At;   // in the file
    size_t From;   // in Data
    size_t Count;
  };
  uint64_t Size = 0; // the inode's
  std::vector<uint8_t> Data;
  std::vector<TPiece> Pieces;
  uint64_t Position = 0;
  bool EndsInHole = false;
  TFileEnding Ending;
};
