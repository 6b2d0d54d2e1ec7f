/*
 * Logs an error's text before throwing it, so that a caller which swallows the exception still
 * leaves a trace.
 */
#include "volume/EngineError.h"

#include "volume/DebugLog.h"

void RaiseLogged(const std::string& text)
{
  DebugLog(text, dlOff);
  throw EEngineError(text);
}
