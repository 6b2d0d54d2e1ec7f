#pragma once
// The seams a harness installs for one input: the debug log at its highest
// level (so every dump line is built) going nowhere, and the message boxes
// recorded. A leak report after a close that succeeded is a fault.
#include "volume/DebugLog.h"
#include "volume/Messages.h"

#include <string>
#include <vector>

class TQuietSeams : private IDebugSink, private IMessages
{
public:
  TQuietSeams();
  ~TQuietSeams() override;
  TQuietSeams(const TQuietSeams&) = delete;
  TQuietSeams& operator=(const TQuietSeams&) = delete;

  // Aborts (a finding for the fuzzer) when a box reported leaked block buffers.
  void CheckNoLeakReport() const;

private:
  void Log(const std::string& line) override;
  void Error(const std::string& text) override { Boxes.push_back(text); }
  void Information(const std::string& text) override { Boxes.push_back(text); }

  std::vector<std::string> Boxes;
  int PreviousLevel;
  IDebugSink* PreviousSink;
  IMessages* PreviousMessages;
};
