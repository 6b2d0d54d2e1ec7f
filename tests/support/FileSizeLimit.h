#pragma once
// The process's file size limit for one scope, standing in for a host that
// refuses what a file would need (a full disk, a small quota): a write or a
// size past it fails with EFBIG instead of raising SIGXFSZ.
#include <cstdint>
#include <sys/resource.h>

class TScopedFileSizeLimit
{
public:
  explicit TScopedFileSizeLimit(uint64_t bytes);
  ~TScopedFileSizeLimit();
  TScopedFileSizeLimit(const TScopedFileSizeLimit&) = delete;
  TScopedFileSizeLimit& operator=(const TScopedFileSizeLimit&) = delete;

private:
  rlimit Old {};
};
