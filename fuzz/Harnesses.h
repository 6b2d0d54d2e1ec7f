#pragma once
// One function per fuzz target, taking the fuzzer's input. They build into a
// plain library too, so that every input that ever crashed a target is
// replayed by an ordinary test in every build (tests/regressions).
#include <cstddef>
#include <cstdint>
#include <string>

// The input is an image: opened read-only (its journal replayed in memory
// when it needs it), the superblock dumped, the whole tree walked.
int FuzzRead(const uint8_t* data, size_t size);
// The input is an image: opened writable, a fixed sequence of changes, then
// reopened read-only and walked.
int FuzzWrite(const uint8_t* data, size_t size);
// The input is a whole-disk image: both partition scans over it.
int FuzzScan(const uint8_t* data, size_t size);
// The input is a journal's blocks, put behind a fixed valid ext4 superblock
// that says the journal needs recovery.
int FuzzJournal(const uint8_t* data, size_t size);
// The input is a disk image of a VM format (qcow2, VDI...): opened by its
// content, its facts listed, and its virtual disk read at its start and at
// steps spread over it.
int FuzzImage(const uint8_t* data, size_t size);
// The input is LVM2 metadata text, and a physical volume: its groups
// assembled and their logical volumes read.
int FuzzLvm(const uint8_t* data, size_t size);
// The input is the text of the settings file.
int FuzzSettings(const uint8_t* data, size_t size);

// The write target's sequence on an image file: make a folder, import a small
// and a 40 KB file, remove one, rename the other, delete a subtree, flush,
// close. Changes the engine refuses are passed over. False when the volume
// did not open writable.
bool RunWriteSequence(const std::string& image);
