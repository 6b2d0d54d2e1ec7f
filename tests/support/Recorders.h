/*
 * Collects log lines and message texts in public vectors for tests to inspect. Repeated texts are
 * kept, in call order. Errors and informations go to separate lists, so the order between the two
 * kinds is lost.
 */
#pragma once
// Test stand-ins for the debug-log sink and the message boxes, installed for
// their own lifetime.
#include "volume/DebugLog.h"
#include "volume/Messages.h"

#include <string>
#include <vector>

class TLogRecorder : public IDebugSink
{
public:
  explicit TLogRecorder(int level = dlHigh);
  ~TLogRecorder() override;
  void Log(const std::string& line) override { Lines.push_back(line); }
  bool Contains(const std::string& line) const;
  size_t Count(const std::string& line) const;
  std::vector<std::string> Lines;

private:
  IDebugSink* PreviousSink;
  int PreviousLevel;
};

class TMessageRecorder : public IMessages
{
public:
  TMessageRecorder();
  ~TMessageRecorder() override;
  void Error(const std::string& text) override { Errors.push_back(text); }
  void Information(const std::string& text) override { Informations.push_back(text); }
  std::vector<std::string> Errors;
  std::vector<std::string> Informations;

private:
  IMessages* Previous;
};
