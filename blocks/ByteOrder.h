/*
 * Builds integers from single bytes with shifts and takes them apart the same way, the 64-bit
 * forms from two 32-bit halves. No function checks a length: the caller guarantees 2, 4 or 8 bytes
 * at p. The bytes 12 34 read as 0x3412 through Get16 and as 0x1234 through GetBE16.
 */
#pragma once
// Fields of on-disk records, read and written byte by byte so that alignment
// and host order never matter: little-endian (ext2/3/4, VDI, VHDX) and
// big-endian (the journal's records, qcow2, VHD).
#include <cstdint>

inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t Get32(const uint8_t* p)
{
  // Each byte is widened before its shift: left as a promoted int, a byte of 0x80 or more shifted
  // by 24 would reach the sign bit.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t Get64(const uint8_t* p) { return Get32(p) | (static_cast<uint64_t>(Get32(p + 4)) << 32); }

inline void Put16(uint8_t* p, uint16_t v)
{
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void Put32(uint8_t* p, uint32_t v)
{
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

inline uint16_t GetBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

inline uint32_t GetBE32(const uint8_t* p)
{
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

inline uint64_t GetBE64(const uint8_t* p) { return (static_cast<uint64_t>(GetBE32(p)) << 32) | GetBE32(p + 4); }

inline void PutBE16(uint8_t* p, uint16_t v)
{
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

inline void PutBE32(uint8_t* p, uint32_t v)
{
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

inline void PutBE64(uint8_t* p, uint64_t v)
{
  // High half first, the order GetBE64 reads back.
  PutBE32(p, static_cast<uint32_t>(v >> 32));
  PutBE32(p + 4, static_cast<uint32_t>(v));
}
