#include "platform/UnnamedFiles.h"

#include <atomic>

namespace {

std::atomic<bool> Refused{false}; // read by the export's writer threads

} // namespace

TScopedNoUnnamedFiles::TScopedNoUnnamedFiles() { Refused = true; }

TScopedNoUnnamedFiles::~TScopedNoUnnamedFiles() { Refused = false; }

bool UnnamedFilesRefused() { return Refused; }
