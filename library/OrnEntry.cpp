/*
 * Keeps no state: process attach and detach leave only a debug trace, and thread notifications
 * pass without one.
 */
#include "OrnEntry.h"

BOOL OrnEntryRoutine(HMODULE /*hModule*/, DWORD nReason, LPVOID /*pReserved*/)
{
#ifdef ORN_DEBUG
    if (nReason == DLL_PROCESS_ATTACH)
        OutputDebugStringA("Ornlib.dll Initializing!\n");
    else if (nReason == DLL_PROCESS_DETACH)
        OutputDebugStringA("Ornlib.dll Terminating!\n");
#else
    (void)nReason;
#endif
    return TRUE;
}
