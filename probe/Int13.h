#pragma once
// INT 13h, the BIOS disk service, answered from a list of hard disks.
#include "probe/BiosDisks.h"
#include "probe/DiocRegisters.h"

#include <vector>

// Status codes a BIOS leaves in AH with the carry set.
constexpr uint8_t BIOS_BAD_COMMAND = 0x01;
constexpr uint8_t BIOS_DRIVE_PARAMETERS_FAILED = 0x07;

// Runs the function in AH on the registers, in place. Only AH = 08h (drive
// parameters) is served; registers the function does not return stay as they were.
void BiosDiskService(const std::vector<TBiosDisk>& disks, DIOC_REGISTERS& regs);
