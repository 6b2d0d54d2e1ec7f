/*
 * Sends error and information texts to one handler shared by the whole program; with none
 * installed the texts are dropped.
 */
#include "volume/Messages.h"

namespace {
IMessages* Handler = nullptr;
}

void ShowErrorMessage(const std::string& text)
{
  if (Handler)
    Handler->Error(text);
}

void ShowInformationMessage(const std::string& text)
{
  if (Handler)
    Handler->Information(text);
}

IMessages* SetMessages(IMessages* messages)
{
  IMessages* previous = Handler;
  Handler = messages;
  return previous;
}
