#pragma once
// The CLI's way into containers: the disks named (VOLUME and --with) stand in
// as drives, their partitions, LUKS containers and LVM2 groups are walked, and
// the volume --partition and --lv name is found there.
#include "cli/Command.h"
#include "discovery/VolumeStack.h"

#include <memory>
#include <string>
#include <vector>

// The stack over the disks (each opened as its image format holds it).
TVolumeStack StackOfDisks(const std::vector<std::string>& disks, IPassphrasePrompt* prompt);

// The source of the filesystem when reaching it takes the stack: --lv, or a
// LUKS container or LVM2 physical volume where VOLUME (or its --partition)
// starts. Nothing for a filesystem, disk or partition read as it is. The
// stack's warnings go out as the CLI's warnings.
std::shared_ptr<IBlockSource> StackedVolume(const std::string& volume, const TGlobalOptions& options);
