#pragma once
// The file handle's side of WriteFault.h: counts one device write and says
// whether it reaches the device.
bool DeviceWriteGoesThrough();
