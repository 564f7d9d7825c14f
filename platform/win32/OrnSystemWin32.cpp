// The short sleep, and the fork hooks and the cancel guard, which have nothing to
// do here, for Windows. How a thread waits for a lock is OrnWaitWin32.cpp's.
#include "OrnPlatform.h"

void OrnAddForkHook(OrnForkHook*) {}

void OrnRemoveForkHook(OrnForkHook*) {}

OrnCancelGuard::OrnCancelGuard() {}

OrnCancelGuard::~OrnCancelGuard() {}

void OrnShortSleep()
{
    Sleep(1);
}
