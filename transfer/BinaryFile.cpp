/*
 * Wraps one host file handle and turns each failed or short transfer into an EInOutError built by
 * Raise. Open maps a mode to access and disposition and records in IsOpen and Writable what later
 * calls may do. Read, Size and WriteByte open a closed file themselves, each with a mode of its
 * own.
 */
#include "transfer/BinaryFile.h"

#include "volume/EngineError.h"
#include "platform/ErrorCodes.h"
#include "platform/HostDirectory.h"

TBinaryFile::~TBinaryFile()
{
  if (IsOpen)
    Handle.Close();
}

void TBinaryFile::SetFileName(const std::string& name) { Name = name; }

void TBinaryFile::Raise(uint32_t code) const
{
  std::string reason;
  switch (code) {
  case 100: reason = "read past the end of the file"; break;
  case 101: reason = "disk full"; break;
  case 103: reason = "file not open"; break;
  default: reason = HostErrorText(code); break;
  }
  throw EInOutError("I/O error " + std::to_string(code) + " on '" + Name + "': " + reason, code);
}

void TBinaryFile::OpenWith(TAccess access, TDisposition disposition)
{
  if (!Handle.Open(Name, access, TShare::ReadWrite, disposition))
    Raise(GetLastError());
  IsOpen = true;
  Writable = access != TAccess::Read;
}

void TBinaryFile::Open(int mode)
{
  // The previous file is closed even if the new open then fails or the mode is unknown.
  if (IsOpen)
    Close();
  switch (mode) {
  case bfOpenExisting: OpenWith(TAccess::ReadWrite, TDisposition::OpenExisting); break;
  case bfCreate: OpenWith(TAccess::ReadWrite, TDisposition::CreateAlways); break;
  case bfReadOnly: OpenWith(TAccess::Read, TDisposition::OpenExisting); break;
  case bfAppend: {
    int64_t size = 0;
    if (Handle.Open(Name, TAccess::ReadWrite, TShare::ReadWrite, TDisposition::OpenExisting) && Handle.Size(&size) &&
        Handle.Seek(size)) {
      IsOpen = Writable = true;
      break;
    }
    // Open may have succeeded and only Size or Seek failed, so the handle is released before it is
    // opened again.
    Handle.Close();
    OpenWith(TAccess::ReadWrite, TDisposition::CreateAlways);
    break;
  }
  default: Raise(103);
  }
}

void TBinaryFile::Close()
{
  if (!IsOpen)
    Raise(103);
  Handle.Close();
  IsOpen = false;
}

void TBinaryFile::Read(void* buffer, uint32_t count)
{
  // This mode asks for write access too; a file that may only be read must first be opened with
  // bfReadOnly.
  if (!IsOpen)
    Open(bfOpenExisting);
  uint32_t moved = 0;
  if (!Handle.Read(buffer, count, &moved))
    Raise(GetLastError());
  if (moved < count)
    Raise(100);
}

void TBinaryFile::WriteByte(uint8_t value)
{
  // Creating truncates: to keep existing contents, call Open with bfAppend before the first byte.
  if (!IsOpen)
    Open(bfCreate);
  if (!Writable)
    Raise(103);
  uint32_t moved = 0;
  if (!Handle.Write(&value, 1, &moved))
    Raise(GetLastError());
  if (moved < 1)
    Raise(101);
}

int64_t TBinaryFile::Size()
{
  if (!IsOpen)
    Open(bfOpenExisting);
  int64_t size = 0;
  if (!Handle.Size(&size))
    Raise(GetLastError());
  return size;
}
