#pragma once
// Opening the VOLUME operand: a filesystem image or block device, or with
// --partition one partition of a whole disk (image or device).
#include "cli/Command.h"
#include "volume/LinuxPartition.h"

#include <memory>
#include <string>

// Opened and checked; a writable request that the engine turns down (features
// it does not maintain) is an error, so nothing is attempted read-only.
std::unique_ptr<TLinuxPartition> OpenVolume(const std::string& volume, const TGlobalOptions& options, bool writable);

// Ends a command that changed the volume: writes everything back and closes,
// raising when a write fails. (Without it the volume still closes when it is
// destroyed, as the explorer closes its volumes at exit.)
void FinishWriting(TLinuxPartition& volume);
