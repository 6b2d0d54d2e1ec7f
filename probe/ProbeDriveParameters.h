#pragma once
// Asks the BIOS, through VWIN32, for the parameters of hard disk 82h and
// shows the raw answer in one box.
class IProbeMessages;

void ProbeDriveParameters(IProbeMessages& messages);
