/*
 * Decides whether a drive that cannot be used raises a message box, a log line or nothing.
 */
#include "discovery/ScanReports.h"

#include "discovery/PartitionList.h"
#include "engine/DebugLog.h"
#include "engine/Messages.h"
#include "engine/platform/DeviceTable.h"
#include "engine/platform/ErrorCodes.h"
#include "engine/platform/HostDirectory.h"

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

bool TPartitionList::Refused(const std::string& drive, uint32_t code)
{
  // False means the failure was not dealt with here. A drive that does not exist counts as not
  // refused even when SkipUnopened is set.
  if (!SkipUnopened || code == ERROR_FILE_NOT_FOUND)
    return false;
  const std::string host = TDeviceTable::Instance().HostPathOf(drive);
  // Other errors are logged below but not listed, yet they too return true.
  if (code == ERROR_ACCESS_DENIED)
    RefusedDrives.push_back(host);
  DebugWarning("Cannot open " + (host == drive ? drive : host + " (" + drive + ")") + ": " + HostErrorText(code));
  return true;
}
