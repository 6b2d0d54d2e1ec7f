/*
 * Both functions decompress from memory into a buffer of known size and succeed only once it is
 * full; after a false, out may be partly written.
 */
#include "blocks/Decompress.h"

#include <limits>
#include <memory>
#include <zlib.h>
#include <zstd.h>

bool Inflate(const uint8_t* in, size_t inBytes, uint8_t* out, size_t outBytes, bool zlibHeader)
{
  // zlib counts in uInt, so the casts below would cut a larger size short.
  constexpr size_t most = std::numeric_limits<uInt>::max();
  if (inBytes > most || outBytes > most)
    return false;
  z_stream stream{};
  // Negative window bits tell zlib to expect raw deflate, without header or checksum.
  if (inflateInit2(&stream, zlibHeader ? MAX_WBITS : -MAX_WBITS) != Z_OK)
    return false;
  stream.next_in = const_cast<Bytef*>(in);
  stream.avail_in = static_cast<uInt>(inBytes);
  stream.next_out = out;
  stream.avail_out = static_cast<uInt>(outBytes);
  const int result = inflate(&stream, Z_FINISH);
  // Fullness decides, not Z_STREAM_END: with input left over, inflate can report Z_BUF_ERROR
  // though out is full.
  const bool filled = stream.avail_out == 0;
  inflateEnd(&stream);
  // A damaged stream, or one that ends early, leaves the output unfilled.
  return filled && result != Z_NEED_DICT;
}

bool ZstdDecompress(const uint8_t* in, size_t inBytes, uint8_t* out, size_t outBytes)
{
  std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> context(ZSTD_createDCtx(), ZSTD_freeDCtx);
  if (!context)
    return false;
  ZSTD_inBuffer input{in, inBytes, 0};
  ZSTD_outBuffer output{out, outBytes, 0};
  while (output.pos < output.size) {
    const size_t before = input.pos + output.pos;
    const size_t result = ZSTD_decompressStream(context.get(), &output, &input);
    if (ZSTD_isError(result))
      return false;
    // Neither input taken nor output made: the stream ended short.
    if (input.pos + output.pos == before)
      return false;
  }
  return true;
}
