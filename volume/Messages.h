#pragma once
// Message boxes raised from below the window (device-open failure, leak report,
// the scans' boxes). The window installs its own; tests install a recorder.
#include <string>

class IMessages
{
public:
  virtual ~IMessages() = default;
  virtual void Error(const std::string& text) = 0;
  virtual void Information(const std::string& text) = 0;
};

void ShowErrorMessage(const std::string& text);
void ShowInformationMessage(const std::string& text);

// Installs the message handler (nullptr: boxes go nowhere); returns the previous one.
IMessages* SetMessages(IMessages* messages);

class TScopedMessages
{
public:
  explicit TScopedMessages(IMessages* messages) : Previous(SetMessages(messages)) {}
  ~TScopedMessages() { SetMessages(Previous); }
  TScopedMessages(const TScopedMessages&) = delete;
  TScopedMessages& operator=(const TScopedMessages&) = delete;

private:
  IMessages* Previous;
};
