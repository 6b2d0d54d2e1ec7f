/*
 * Lowers the soft file size limit for a scope and restores it after; SIGXFSZ stays ignored
 * afterwards.
 */
#include "support/FileSizeLimit.h"

#include <csignal>

TScopedFileSizeLimit::TScopedFileSizeLimit(uint64_t bytes)
{
  std::signal(SIGXFSZ, SIG_IGN);
  ::getrlimit(RLIMIT_FSIZE, &Old);
  rlimit small = Old;
  // The hard limit stays, as an unprivileged process could not raise it again.
  small.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &small);
}

TScopedFileSizeLimit::~TScopedFileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &Old); }
