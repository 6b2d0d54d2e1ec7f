/*
 * Tests the INT 13h drive parameter service on plain registers first, then the same service behind
 * a VWIN32 device handle. A register block goes in, is changed in place and is compared field by
 * field. The handle tests also cover move, close, the last error and the count of open handles.
 * They set the disk list through a scoped source, which must be alive when the handle is opened.
 */
#include "probe/DiocRegisters.h"
#include "probe/Int13.h"
#include "probe/Vwin32.h"

#include <gtest/gtest.h>

namespace {

const TBiosDisk Small{1000, 16, 63};
// Its cylinder count is beyond the 1023 that the CHS registers can express, so it exercises the
// cap.
const TBiosDisk Large{50000, 255, 63};

struct TServiceCase
{
  const char* Name;
  std::vector<TBiosDisk> Disks;
  DIOC_REGISTERS In;
  bool Carry;
  uint32_t Eax, Ecx, Edx;
};

// The order is EAX, EDX, ECX, flags and not that of the register names; swapped arguments would
// still compile.
DIOC_REGISTERS Regs(uint32_t eax, uint32_t edx, uint32_t ecx = 0, uint32_t flags = 0)
{
  DIOC_REGISTERS r;
  r.reg_EAX = eax;
  r.reg_EDX = edx;
  r.reg_ECX = ecx;
  r.reg_Flags = flags;
  return r;
}

} // namespace

TEST(Int13, DriveParametersAndRefusals)
{
  // A 1000-cylinder disk ends at cylinder 999, 3E7h: the low byte E7 goes to CH, and the top bits
  // 3 join sector 63 in CL as FF, giving E7FF. EDX 0F03 is last head 15 and three disks. On
  // refusal AH holds the error code, 07 or 01, and ECX and EDX stay as passed.
  const TServiceCase cases[] = {
      {"no disks", {}, Regs(0x0800, 0x80), true, 0x0700, 0, 0x80},
      {"two disks, drive 82h", {Small, Small}, Regs(0x0800, 0x82), true, 0x0700, 0, 0x82},
      {"three disks, 16 heads on the third", {Large, Large, Small}, Regs(0x0800, 0x82), false, 0, 0xE7FF, 0x0F03},
      {"CHS limits: cylinder 1023, head 254", {Large}, Regs(0x0800, 0x80), false, 0, 0xFFFF, 0xFE01},
      {"floppy drive numbers are not served", {Small}, Regs(0x0800, 0x00), true, 0x0700, 0, 0x00},
      {"unsupported function", {Small}, Regs(0x4100, 0x80), true, 0x0100, 0, 0x80},
      {"upper halves and AL stay, carry clears", {Small},
       Regs(0xDEAD0855, 0xBEEF0080, 0xCAFE0000, CARRY_FLAG | 0x40), false, 0xDEAD0055, 0xCAFEE7FF, 0xBEEF0F01},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    DIOC_REGISTERS regs = c.In;
    BiosDiskService(c.Disks, regs);
    EXPECT_EQ((regs.reg_Flags & CARRY_FLAG) != 0, c.Carry);
    EXPECT_EQ(regs.reg_EAX, c.Eax);
    EXPECT_EQ(regs.reg_ECX, c.Ecx);
    EXPECT_EQ(regs.reg_EDX, c.Edx);
    // Carry is the one flag the service may touch; bit 40h in the last case has to survive.
    EXPECT_EQ(regs.reg_Flags & ~CARRY_FLAG, c.In.reg_Flags & ~CARRY_FLAG);
    EXPECT_EQ(regs.reg_EBX, 0u);
  }
}

TEST(Vwin32, ServesInt13FromTheDiskSource)
{
  TScopedDiskSource source([] { return std::vector<TBiosDisk>{Small, Small, Small}; });
  TVwin32Handle device = TVwin32Handle::Open("\\\\.\\VWIN32");
  ASSERT_TRUE(device.Valid());
  EXPECT_EQ(TVwin32Handle::OpenHandles(), 1);

  DIOC_REGISTERS regs = Regs(0x0800, 0x82);
  uint32_t returned = 0;
  // One block serves as both input and output buffer, so the call must read what it needs before
  // it writes the answer.
  ASSERT_TRUE(device.DeviceIoControl(VWIN32_DIOC_DOS_INT13, &regs, sizeof regs, &regs, sizeof regs, &returned));
  EXPECT_EQ(returned, sizeof regs);
  EXPECT_EQ(regs.reg_EDX, 0x0F03u);

  EXPECT_FALSE(device.DeviceIoControl(5, &regs, sizeof regs, &regs, sizeof regs, &returned));
  EXPECT_EQ(TVwin32Handle::LastError(), TVwin32Error::InvalidFunction);
  EXPECT_FALSE(device.DeviceIoControl(VWIN32_DIOC_DOS_INT13, &regs, sizeof regs - 1, &regs, sizeof regs, &returned));
  EXPECT_EQ(TVwin32Handle::LastError(), TVwin32Error::InvalidParameter);
  // A failed call sets the count to 0; otherwise the size left by the successful call above would
  // still be here.
  EXPECT_EQ(returned, 0u);

  TVwin32Handle moved = std::move(device);
  EXPECT_FALSE(device.Valid());
  // The move hands over the open device without opening a second one, so the count stays at 1 and
  // only the new owner closes it.
  EXPECT_EQ(TVwin32Handle::OpenHandles(), 1);
  EXPECT_TRUE(moved.Close());
  EXPECT_FALSE(moved.Close());
  EXPECT_EQ(TVwin32Handle::LastError(), TVwin32Error::InvalidHandle);
  EXPECT_EQ(TVwin32Handle::OpenHandles(), 0);
}

TEST(Vwin32, FailedOpensGiveHandlesThatFailEveryCall)
{
  struct Case
  {
    const char* Name;
    std::string Device;
    TDiskSource Source;
  } cases[] = {
      {"another device", "\\\\.\\vxdldr", [] { return std::vector<TBiosDisk>{}; }},
      {"no disk service", "\\\\.\\vwin32", [] { return std::optional<std::vector<TBiosDisk>>{}; }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TScopedDiskSource source(c.Source);
    TVwin32Handle device = TVwin32Handle::Open(c.Device);
    EXPECT_FALSE(device.Valid());
    EXPECT_EQ(TVwin32Handle::LastError(), TVwin32Error::FileNotFound);
    EXPECT_EQ(TVwin32Handle::OpenHandles(), 0);
    DIOC_REGISTERS regs = Regs(0x0800, 0x80);
    // The returned count may be null here, and the error changes from the one left by Open to that
    // of the invalid handle.
    EXPECT_FALSE(device.DeviceIoControl(VWIN32_DIOC_DOS_INT13, &regs, sizeof regs, &regs, sizeof regs, nullptr));
    EXPECT_EQ(TVwin32Handle::LastError(), TVwin32Error::InvalidHandle);
  }
}
