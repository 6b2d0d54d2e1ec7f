#include "probe/ProbeDriveParameters.h"

#include "probe/DiocRegisters.h"
#include "probe/ProbeMessages.h"
#include "probe/Vwin32.h"

namespace {

QString Hex4(uint32_t value) { return QString::number(value, 16).toUpper().rightJustified(4, QLatin1Char('0')); }

} // namespace

void ProbeDriveParameters(IProbeMessages& messages)
{
  // A failed open is not checked: it shows up as a failing call.
  TVwin32Handle device = TVwin32Handle::Open("\\\\.\\vwin32");

  DIOC_REGISTERS regs;
  regs.reg_EAX = 0x0800; // AH = 08h: get drive parameters
  regs.reg_EDX = 0x82;   // DL: the third hard disk
  uint32_t returned = 0;
  if (!device.DeviceIoControl(VWIN32_DIOC_DOS_INT13, &regs, sizeof regs, &regs, sizeof regs, &returned))
    messages.Error(QStringLiteral("Error = ") + QString::number(TVwin32Handle::LastError()));
  else if (regs.reg_Flags & CARRY_FLAG)
    messages.Error(QStringLiteral("Error AH = ") + Hex4(regs.reg_EAX >> 8));
  else
    messages.Information(Hex4(regs.reg_EDX)); // DH highest head, DL number of hard disks
}
