#pragma once
// A VMDK descriptor: the text (a file of its own, or embedded in a sparse
// extent) that names the disk's extents and its parent. It is outside
// input, so the parser is bounded and takes only the names it knows.
#include <cstdint>
#include <string>
#include <vector>

struct TVmdkExtent
{
  enum TType { Flat, Sparse, Zero } Type = Flat;
  uint64_t Sectors = 0;
  std::string File;     // as stored; empty for Zero
  uint64_t Offset = 0;  // Flat: the sector of the file it starts at
};

struct TVmdkDescriptor
{
  std::string CreateType;
  std::string ParentHint; // parentFileNameHint, empty without a parent
  std::vector<TVmdkExtent> Extents;
};

// Longer than any descriptor a tool writes; a text past it is not one.
constexpr size_t MaxVmdkDescriptorBytes = 1 << 20;

// Whether text starts as a descriptor does.
bool LooksLikeVmdkDescriptor(const std::string& head);
// The descriptor text holds; a line it cannot take raises std::invalid_argument
// with the fault.
TVmdkDescriptor ParseVmdkDescriptor(const std::string& text);
// Whether an extent's stored name stays inside the descriptor's folder:
// relative, and no ".." among its parts.
bool IsContainedName(const std::string& name);
