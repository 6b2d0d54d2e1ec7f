#pragma once
// A test hook standing in for a host folder on a filesystem without unnamed
// files (FAT, many network and FUSE filesystems): while it is on,
// TFileHandle::CreateUnnamedIn fails as there, and callers take their other
// way. Off unless a test turns it on.

// Turns the hook on for one scope and off again at its end.
class TScopedNoUnnamedFiles
{
public:
  TScopedNoUnnamedFiles();
  ~TScopedNoUnnamedFiles();
  TScopedNoUnnamedFiles(const TScopedNoUnnamedFiles&) = delete;
  TScopedNoUnnamedFiles& operator=(const TScopedNoUnnamedFiles&) = delete;
};

// Whether the hook is on (for TFileHandle).
bool UnnamedFilesRefused();
