/*
 * Holds the calling thread at a socket, one byte out and one byte back; the first exchange that
 * fails shuts the gate for the rest of the process.
 */
#include "cli/FileGate.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

int GateDescriptor()
{
  const char* text = std::getenv("ZARNFELD_CLI_FILE_GATE");
  if (!text || !*text)
    return -1;
  try {
    size_t used = 0;
    const int fd = std::stoi(text, &used);
    // Turns down trailing text, as in "7x", and the numbers 0 to 2, which are the standard
    // streams.
    return used == std::string(text).size() && fd > STDERR_FILENO ? fd : -1;
  } catch (const std::exception&) {
    return -1;
  }
}

bool Transfer(int fd, char byte, bool out)
{
  for (;;) {
    const ssize_t n = out ? ::write(fd, &byte, 1) : ::read(fd, &byte, 1);
    if (n == 1)
      return true;
    if (n < 0 && errno == EINTR)
      continue;
    // A read of 0 bytes, the other end closed, also lands here.
    return false;
  }
}

} // namespace

void PassFileGate()
{
  // Export threads may begin files side by side: one waits at a time.
  static std::mutex passing;
  static int fd = GateDescriptor();
  const std::lock_guard lock(passing);
  if (fd >= 0 && !(Transfer(fd, 'f', true) && Transfer(fd, 0, false)))
    fd = -1;
}
