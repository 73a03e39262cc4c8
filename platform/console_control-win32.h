// The console control handler that install_interrupt_cleanup registers,
// reachable on its own for tests of an event that they can't make the
// console send (a console window closed).
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace shelvix::platform {

/// Removes the temporary file of the copy under way, if any, whatever the
/// event, and ends the process with STATUS_CONTROL_C_EXIT (0xC000013A),
/// the status of a program that Ctrl+C ended. Never returns.
BOOL WINAPI remove_temp_on_interrupt(DWORD event);

}  // namespace shelvix::platform
