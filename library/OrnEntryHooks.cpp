// Wires the entry routine to the platform's loader.
#include "OrnEntry.h"

#ifdef _WIN32

// The C run-time constructs the static objects before process attach reaches here
// and destroys them after process detach.
extern "C" BOOL WINAPI DllMain(HINSTANCE hModule, DWORD nReason, LPVOID pReserved)
{
    return OrnEntryRoutine(hModule, nReason, pReserved);
}

#else

namespace {

void OnUnload()
{
    OrnEntryRoutine(nullptr, DLL_PROCESS_DETACH, nullptr);
}

// Runs after the static objects (they are constructed first, ORN_INIT_FIRST). The
// unload hook goes through atexit, which in a shared object runs at dlclose or at
// exit, before the destructors of the objects constructed earlier, whichever way
// the library goes.
__attribute__((constructor)) void OnLoad()
{
    OrnEntryRoutine(nullptr, DLL_PROCESS_ATTACH, nullptr);
    atexit(OnUnload);
}

}  // namespace

#endif
