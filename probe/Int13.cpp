/*
 * Answers a BIOS disk call by changing the register record in place. The function number in AH
 * selects either the drive parameter reply or a bad-command failure, and the outcome is told
 * through AH and the carry flag.
 */
#include "probe/Int13.h"

#include <algorithm>

namespace {

constexpr uint8_t GetDriveParameters = 0x08;
constexpr uint32_t FirstHardDisk = 0x80;
constexpr uint32_t MaxHardDisks = 0x80; // drives 80h to FFh

// Replaces one byte and keeps the other three: 0x12340800 with shift 8 and value 7 becomes
// 0x12340700.
uint32_t WithByte(uint32_t reg, int shift, uint32_t value)
{
  return (reg & ~(0xFFu << shift)) | ((value & 0xFF) << shift);
}

void Fail(DIOC_REGISTERS& regs, uint8_t status)
{
  regs.reg_EAX = WithByte(regs.reg_EAX, 8, status);
  regs.reg_Flags |= CARRY_FLAG;
}

void DriveParameters(const std::vector<TBiosDisk>& disks, DIOC_REGISTERS& regs)
{
  uint32_t drive = regs.reg_EDX & 0xFF;
  uint32_t count = std::min<uint32_t>(disks.size(), MaxHardDisks);
  if (drive < FirstHardDisk || drive - FirstHardDisk >= count)
    return Fail(regs, BIOS_DRIVE_PARAMETERS_FAILED);

  const TBiosDisk& disk = disks[drive - FirstHardDisk];
  // CHS as the BIOS can express it: 10-bit cylinder, 8-bit head, 6-bit sector numbers.
  uint32_t maxCylinder = std::clamp<uint32_t>(disk.Cylinders, 1, 1024) - 1;
  uint32_t maxHead = std::clamp<uint32_t>(disk.Heads, 1, 256) - 1;
  uint32_t sectors = std::clamp<uint32_t>(disk.SectorsPerTrack, 1, 63);
  // CH takes the low eight cylinder bits; the top two go into bits 6 and 7 of CL, above the sector
  // count. A highest cylinder of 600 (0x258) with 63 sectors gives 0x5800 | 0x80 | 0x3F = 0x58BF.
  uint32_t cx = ((maxCylinder & 0xFF) << 8) | ((maxCylinder >> 2) & 0xC0) | sectors;
  regs.reg_ECX = (regs.reg_ECX & 0xFFFF0000u) | cx;
  regs.reg_EDX = (regs.reg_EDX & 0xFFFF0000u) | (maxHead << 8) | count;
  regs.reg_EAX = WithByte(regs.reg_EAX, 8, 0);
  regs.reg_Flags &= ~CARRY_FLAG;
}

} // namespace

void BiosDiskService(const std::vector<TBiosDisk>& disks, DIOC_REGISTERS& regs)
{
  uint8_t function = (regs.reg_EAX >> 8) & 0xFF;
  if (function == GetDriveParameters)
    DriveParameters(disks, regs);
  else
    Fail(regs, BIOS_BAD_COMMAND);
}
