#include "discovery/ScanReports.h"

#include "engine/Messages.h"
#include "engine/platform/ErrorCodes.h"

void ReportOpenFailure(const std::string& devicePath, uint32_t code)
{
  if (code == ERROR_ACCESS_DENIED)
    ShowErrorMessage("This program requires Administrator privilages to run");
  else if (code != ERROR_FILE_NOT_FOUND)
    ShowErrorMessage("Unknown error scanning " + devicePath + " errorcode = " + std::to_string(code));
}

void ReportGeometryFailure(uint32_t code)
{
  ShowErrorMessage("Error reading drive geometry. errorcode = " + std::to_string(code));
}
