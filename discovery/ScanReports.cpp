/*
 * Turns a drive's error code into words, by one of two routes: a message box from the free
 * functions, or a logged warning and a list entry from TPartitionList::Refused, which tells its
 * caller by the result whether the failure is settled.
 */
#include "discovery/ScanReports.h"

#include "discovery/PartitionList.h"
#include "volume/DebugLog.h"
#include "volume/Messages.h"
#include "platform/DeviceTable.h"
#include "platform/ErrorCodes.h"
#include "platform/HostDirectory.h"

void ReportOpenFailure(const std::string& devicePath, uint32_t code)
{
  if (code == ERROR_ACCESS_DENIED)
    ShowErrorMessage("This program requires Administrator privileges to run");
  else if (code != ERROR_FILE_NOT_FOUND)
    ShowErrorMessage("Unknown error scanning " + devicePath + " errorcode = " + std::to_string(code));
}

void ReportGeometryFailure(uint32_t code)
{
  ShowErrorMessage("Error reading drive geometry. errorcode = " + std::to_string(code));
}

bool TPartitionList::Refused(const std::string& drive, uint32_t code)
{
  // False means nothing was logged or listed, so the caller still has the failure in hand.
  if (!SkipUnopened || code == ERROR_FILE_NOT_FOUND)
    return false;
  const std::string host = TDeviceTable::Instance().HostPathOf(drive);
  if (code == ERROR_ACCESS_DENIED)
    RefusedDrives.push_back(host);
  DebugWarning("Cannot open " + (host == drive ? drive : host + " (" + drive + ")") + ": " + HostErrorText(code));
  return true;
}
