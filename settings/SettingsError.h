#pragma once
// Errors of the settings store and the options, shown to the user like the
// engine's own.
#include "volume/EngineError.h"

class ESettingsError : public EEngineError
{
public:
  using EEngineError::EEngineError;
};
