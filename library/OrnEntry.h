// The library's entry routine, shared by the Windows loader hook and the ELF
// load and unload hooks.
#ifndef ORN_ENTRY_H
#define ORN_ENTRY_H

#include "OrnPlatform.h"

// Handles one loader notification; TRUE for every reason, so a load is never
// refused. The debug build traces process attach and detach.
BOOL OrnEntryRoutine(HMODULE hModule, DWORD nReason, LPVOID pReserved);

#endif  // ORN_ENTRY_H
