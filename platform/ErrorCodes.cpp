#include "platform/ErrorCodes.h"

#include <cerrno>
#include <cstring>

namespace {
// Each thread's own, as errno is: the export's writer threads fail apart.
thread_local uint32_t LastError = ERROR_SUCCESS;
thread_local int LastErrnoValue = 0;

// strerror_r, as strerror may share one buffer between threads.
std::string Words(int error)
{
  char buffer[256];
  return ::strerror_r(error, buffer, sizeof buffer);
}
}

uint32_t ErrorFromErrno(int error)
{
  switch (error) {
  case ENOENT:
  case ENXIO:
  case ENODEV:
    return ERROR_FILE_NOT_FOUND;
  case EACCES:
  case EPERM:
  case EROFS:
  case EISDIR: // as Windows refuses to open a directory as a file; 21 would read as "not ready"
    return ERROR_ACCESS_DENIED;
  case ENOMEDIUM:
    return ERROR_NOT_READY;
  case EBUSY:
    return ERROR_SHARING_VIOLATION;
  default:
    return static_cast<uint32_t>(error);
  }
}

uint32_t GetLastError() { return LastError; }

void SetLastError(uint32_t code)
{
  LastError = code;
  LastErrnoValue = 0;
}

void SetLastErrno(int error)
{
  LastError = ErrorFromErrno(error);
  LastErrnoValue = error;
}

int LastErrno() { return LastErrnoValue; }

std::string ErrorText(uint32_t code, int error)
{
  if (error != 0)
    return Words(error);
  switch (code) {
  case ERROR_FILE_NOT_FOUND: return Words(ENOENT);
  case ERROR_ACCESS_DENIED: return Words(EACCES);
  case ERROR_NOT_READY: return Words(ENOMEDIUM);
  case ERROR_SHARING_VIOLATION: return Words(EBUSY);
  default: return Words(static_cast<int>(code));
  }
}
