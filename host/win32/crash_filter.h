#pragma once

#include <windows.h>

// The process's unhandled-exception filter: writes the exception code, the module it
// happened in and up to 24 stack frames (address and module, no symbols) to the start-up
// log, then lets the system's own handling end the process.
LONG WINAPI CrashFilter(EXCEPTION_POINTERS* pointers);
void WriteCallStack(EXCEPTION_POINTERS* pointers);
