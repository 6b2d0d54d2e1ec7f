#pragma once
// Block, file block, inode and group numbers, each its own type. Each is made from its
// integer without ceremony and reads back as one, but never turns into
// another: a call that swaps an inode number and a block number does not
// compile. Block numbers are 64-bit (ext4 volumes have 48-bit ones); inode
// and group numbers are 32-bit, as on disk.
#include <cstddef>
#include <cstdint>
#include <functional>

template <class Tag, class Rep> class TNumber
{
public:
  using TRep = Rep;
  constexpr TNumber() = default;
  constexpr TNumber(Rep value) : Value_(value) {}
  constexpr operator Rep() const { return Value_; }
  constexpr Rep Value() const { return Value_; }

  TNumber& operator++()
  {
    ++Value_;
    return *this;
  }
  TNumber operator++(int)
  {
    TNumber old = *this;
    ++Value_;
    return old;
  }
  TNumber& operator+=(Rep n)
  {
    Value_ += n;
    return *this;
  }
  TNumber& operator-=(Rep n)
  {
    Value_ -= n;
    return *this;
  }

private:
  Rep Value_ = 0;
};

struct TBlockNoTag;
struct TFileBlockTag;
struct TINodeNoTag;
struct TGroupNoTag;
// An absolute block number of the volume.
using TBlockNo = TNumber<TBlockNoTag, uint64_t>;
// A block of a file (a logical block), counted from 0: where in the file,
// not where on the volume.
using TFileBlock = TNumber<TFileBlockTag, uint64_t>;
// An inode number, counted from 1.
using TINodeNo = TNumber<TINodeNoTag, uint32_t>;
// A block group, counted from 1.
using TGroupNo = TNumber<TGroupNoTag, uint32_t>;

template <class Tag, class Rep> struct std::hash<TNumber<Tag, Rep>>
{
  size_t operator()(TNumber<Tag, Rep> n) const noexcept { return std::hash<Rep>()(n.Value()); }
};
