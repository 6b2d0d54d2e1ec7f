/*
 * Keeps one status line on standard error, rewritten in place. BeginFile sets the name and block
 * total that later steps count against and, like each step, asks for a redraw; changes to the file
 * total wait for the next one.
 */
#include "cli/TerminalProgress.h"

#include "volume/EscapedText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <unistd.h>

std::unique_ptr<ISavingProgress> MakeTerminalProgress()
{
  if (!::isatty(STDERR_FILENO))
    return nullptr;
  return std::make_unique<TTerminalProgress>();
}

TTerminalProgress::~TTerminalProgress()
{
  if (Drawn)
    std::fputs("\r\033[K", stderr);
}

void TTerminalProgress::BeginSaving(int fileCount) { Files = fileCount; }

void TTerminalProgress::BeginFile(const std::string& name, int blockCount)
{
  ++FileNumber;
  Name = name;
  Blocks = blockCount;
  Block = 0;
  Show(false);
}

void TTerminalProgress::StepFile()
{
  ++Block;
  Show(false);
}

void TTerminalProgress::StepFileBy(uint64_t count)
{
  // The cap keeps a huge count from turning negative in the cast.
  Block += static_cast<int64_t>(std::min<uint64_t>(count, INT64_MAX / 2));
  Show(false);
}

void TTerminalProgress::AddFiles(int count) { Files += count; }

void TTerminalProgress::Show(bool now)
{
  auto time = std::chrono::steady_clock::now();
  // The first draw always passes.
  if (!now && Drawn && time - Last < std::chrono::milliseconds(100))
    return;
  Last = time;
  Drawn = true;
  // Block 3 of 8 gives 37, cut from 37.5; an empty file shows 100.
  int percent = Blocks > 0 ? static_cast<int>(100.0 * static_cast<double>(std::min<int64_t>(Block, Blocks)) / Blocks) : 100;
  // Keep the line short enough not to wrap: the end of a long name matters most.
  std::string shown = EscapedText(Name);
  std::string name = shown.size() > 50 ? "..." + shown.substr(shown.size() - 47) : shown;
  // The total is never shown below the current file number.
  std::fprintf(stderr, "\r\033[K[%d/%d] %3d%% %s", FileNumber, std::max(Files, FileNumber), percent, name.c_str());
  std::fflush(stderr);
}
