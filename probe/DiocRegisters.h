#pragma once
// The register record that VWIN32 takes and returns for a BIOS service call.
#include <cstdint>

struct DIOC_REGISTERS
{
  uint32_t reg_EBX = 0;
  uint32_t reg_EDX = 0;
  uint32_t reg_ECX = 0;
  uint32_t reg_EAX = 0;
  uint32_t reg_EDI = 0;
  uint32_t reg_ESI = 0;
  uint32_t reg_Flags = 0;
};
static_assert(sizeof(DIOC_REGISTERS) == 28, "the record is seven 32-bit registers");

// DeviceIoControl call number for INT 13h, the BIOS disk service.
constexpr uint32_t VWIN32_DIOC_DOS_INT13 = 4;

constexpr uint32_t CARRY_FLAG = 0x0001;
