#pragma once
// What the image formats share: header bytes read only where they lie,
// tables checked against the file's size before they size anything, a
// bounded cache of the tables read, and the words of their facts.
#include "blocks/BlockSource.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// Reads [offset, offset + bytes) of file when it lies inside; false, with
// nothing read, when it does not (a file too short to be of a format).
bool ReadIfInside(IBlockSource& file, uint64_t offset, void* buffer, size_t bytes);

// Raises "NAME: the WHAT (N bytes at offset X) lies past the end of the
// image (M bytes)" unless the table lies inside file.
void CheckTable(const IBlockSource& file, uint64_t offset, uint64_t bytes, const std::string& what);

// Raises "NAME: FAULT" for a header or table that cannot be so.
[[noreturn]] void RaiseDamaged(const IBlockSource& file, const std::string& fault);

// Where [offset, offset + bytes) of an image of blocks lies plain in file,
// when every block it spans is stored and follows on from the one before:
// hostOf gives where a block starts in file, 0 for one not stored.
std::optional<TPlainRun> PlainOfBlocks(const IBlockSource& file, uint64_t offset, uint64_t bytes,
                                       uint64_t blockBytes, const std::function<uint64_t(uint64_t)>& hostOf);

// Reads [offset, offset + bytes) of an image of blocks laid out as hostOf
// says (0: not stored, read as zeros), runs that follow on in file in one read.
void ReadOfBlocks(IBlockSource& file, uint64_t offset, uint8_t* out, size_t bytes, uint64_t blockBytes,
                  const std::function<uint64_t(uint64_t)>& hostOf);

// Tables decoded to host order (qcow2's L2 tables, VMDK's grain tables),
// the most recently used kept up to a byte budget.
class TTableCache
{
public:
  using TTable = std::shared_ptr<const std::vector<uint64_t>>;

  explicit TTableCache(size_t budgetBytes) : Budget(budgetBytes) {}
  // The table stored at offset, or nothing.
  TTable Find(uint64_t offset);
  TTable Insert(uint64_t offset, std::vector<uint64_t> table);

private:
  struct TEntry
  {
    uint64_t Offset;
    TTable Table;
  };
  size_t Budget;
  size_t Held = 0;
  std::list<TEntry> Order; // most recent first
  std::unordered_map<uint64_t, std::list<TEntry>::iterator> Where;
};

// "512 bytes", "64 KiB", "1.3 GiB": exact where the count is a whole unit.
std::string BytesText(uint64_t bytes);
// The first line of an image's facts: "qcow2, 20.0 GiB virtual, 1.3 GiB on disk".
std::pair<std::string, std::string> ImageLine(const std::string& format, const IBlockSource& image,
                                              const IBlockSource& file);
