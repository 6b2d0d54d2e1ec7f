#pragma once
// Block, file block, inode and group numbers, each its own type. A number is made from its
// integer explicitly and read back with Value() where a raw number must go to
// the disk or into a message; it never turns into another kind: a call that
// swaps an inode number and a block number does not compile. Arithmetic keeps
// the kind (a block plus a count is a block) and the difference of two
// numbers of one kind is a count. Block numbers are 64-bit (ext4 volumes have
// 48-bit ones); inode and group numbers are 32-bit, as on disk.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

// Integral types only: a bool or a char is not a count.
template <class T> using TIfIntegral = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int>;

template <class Tag, class Rep> class TNumber
{
public:
  using TRep = Rep;
  constexpr TNumber() = default;
  constexpr explicit TNumber(Rep value) : Value_(value) {}
  constexpr Rep Value() const { return Value_; }
  // Block 0 and inode 0 name nothing (a hole, a free entry).
  constexpr explicit operator bool() const { return Value_ != 0; }

  friend constexpr bool operator==(TNumber a, TNumber b) { return a.Value_ == b.Value_; }
  friend constexpr bool operator!=(TNumber a, TNumber b) { return a.Value_ != b.Value_; }
  friend constexpr bool operator<(TNumber a, TNumber b) { return a.Value_ < b.Value_; }
  friend constexpr bool operator<=(TNumber a, TNumber b) { return a.Value_ <= b.Value_; }
  friend constexpr bool operator>(TNumber a, TNumber b) { return a.Value_ > b.Value_; }
  friend constexpr bool operator>=(TNumber a, TNumber b) { return a.Value_ >= b.Value_; }
  // Against a raw bound or a literal (the volume's block count, 0 for none).
  template <class T, TIfIntegral<T> = 0> friend constexpr bool operator==(TNumber a, T b) { return std::cmp_equal(a.Value_, b); }
  template <class T, TIfIntegral<T> = 0> friend constexpr bool operator!=(TNumber a, T b) { return !std::cmp_equal(a.Value_, b); }
  template <class T, TIfIntegral<T> = 0> friend constexpr bool operator<(TNumber a, T b) { return std::cmp_less(a.Value_, b); }
  template <class T, TIfIntegral<T> = 0> friend constexpr bool operator<=(TNumber a, T b) { return std::cmp_less_equal(a.Value_, b); }
  template <class T, TIfIntegral<T> = 0> friend constexpr bool operator>(TNumber a, T b) { return std::cmp_greater(a.Value_, b); }
  template <class T, TIfIntegral<T> = 0> friend constexpr bool operator>=(TNumber a, T b) { return std::cmp_greater_equal(a.Value_, b); }
  template <class T, TIfIntegral<T> = 0> friend constexpr bool operator<(T a, TNumber b) { return std::cmp_less(a, b.Value_); }
  template <class T, TIfIntegral<T> = 0> friend constexpr bool operator<=(T a, TNumber b) { return std::cmp_less_equal(a, b.Value_); }
  template <class T, TIfIntegral<T> = 0> friend constexpr bool operator>(T a, TNumber b) { return std::cmp_greater(a, b.Value_); }
  template <class T, TIfIntegral<T> = 0> friend constexpr bool operator>=(T a, TNumber b) { return std::cmp_greater_equal(a, b.Value_); }

  template <class T, TIfIntegral<T> = 0> friend constexpr TNumber operator+(TNumber a, T n)
  {
    return TNumber(static_cast<Rep>(a.Value_ + static_cast<Rep>(n)));
  }
  template <class T, TIfIntegral<T> = 0> friend constexpr TNumber operator-(TNumber a, T n)
  {
    return TNumber(static_cast<Rep>(a.Value_ - static_cast<Rep>(n)));
  }
  // How many lie from b to a.
  friend constexpr Rep operator-(TNumber a, TNumber b) { return static_cast<Rep>(a.Value_ - b.Value_); }

  constexpr TNumber& operator++()
  {
    ++Value_;
    return *this;
  }
  constexpr TNumber operator++(int)
  {
    TNumber old = *this;
    ++Value_;
    return old;
  }
  constexpr TNumber& operator--()
  {
    --Value_;
    return *this;
  }
  template <class T, TIfIntegral<T> = 0> constexpr TNumber& operator+=(T n)
  {
    Value_ = static_cast<Rep>(Value_ + static_cast<Rep>(n));
    return *this;
  }
  template <class T, TIfIntegral<T> = 0> constexpr TNumber& operator-=(T n)
  {
    Value_ = static_cast<Rep>(Value_ - static_cast<Rep>(n));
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
