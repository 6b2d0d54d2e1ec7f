#pragma once
// The text of a volume's top node: what it is, how large, and whether it
// can be written ("sample.img (ext2, 4.0 MiB, read-only)").
#include "discovery/VolumeFacts.h"

#include <QString>

QString VolumeNodeText(const TVolumeFacts& facts);
