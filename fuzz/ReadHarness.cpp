/*
 * Opens the input as a volume through a memory image, replays its journal, then dumps and walks
 * it. An engine refusal ends the run early, so the leak check happens only after a close that
 * returned normally.
 */
#include "fuzz/Harnesses.h"
#include "fuzz/MemoryImage.h"
#include "fuzz/Quiet.h"
#include "fuzz/VolumeWalk.h"

#include "volume/EngineError.h"
#include "volume/LinuxPartition.h"
#include "files/OpenWithJournal.h"

#include <cstdio>
#include <cstdlib>

int FuzzRead(const uint8_t* data, size_t size)
{
  TMemoryImage image(data, size);
  if (!image.IsValid())
    return 0;
  TQuietSeams seams;
  try {
    TLinuxPartition volume(image.Path());
    OpenWithJournal(volume);
    volume.DumpSuperblock();
    WalkVolume(volume);
    volume.Close();
  } catch (const EEngineError& e) {
    if (std::getenv("ZARNFELD_FUZZ_VERBOSE"))
      std::fprintf(stderr, "refused: %s\n", e.what());
    return 0;
  }
  seams.CheckNoLeakReport();
  return 0;
}
