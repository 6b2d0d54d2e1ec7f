#pragma once
// Platform error codes as the callers act on them, mapped from errno.
#include <cstdint>

enum : uint32_t {
  ERROR_SUCCESS = 0,
  ERROR_INVALID_FUNCTION = 1, // a control code the device does not know
  ERROR_FILE_NOT_FOUND = 2,   // no such file or device
  ERROR_ACCESS_DENIED = 5,
  ERROR_INVALID_HANDLE = 6,
  ERROR_NOT_READY = 21,       // no medium
  ERROR_SHARING_VIOLATION = 32,
  ERROR_INSUFFICIENT_BUFFER = 122,
};

uint32_t ErrorFromErrno(int error);

// The code of the last failed platform call.
uint32_t GetLastError();
void SetLastError(uint32_t code);

// A failure with the errno behind it: the code as ErrorFromErrno maps it, and
// the errno kept for texts that give the system's reason in words (EACCES,
// EPERM, EROFS and EISDIR all map to 5). SetLastError alone keeps none.
void SetLastErrno(int error);
int LastErrno();

#include <string>
// The reason in the system's words: strerror of error when known, else the
// words for code.
std::string ErrorText(uint32_t code, int error);
