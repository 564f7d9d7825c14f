/* A host built with Microsoft-style tools (clang for the MSVC target and lld-link),
 * which links the MSVC-style import library OrnlibR32.lib or OrnlibD32.lib. It needs
 * no C run-time: its exit status is 7 when the library answered as it should. */
#include <Ornlib.h>

int __stdcall HostMain(void)
{
    const wchar_t* pszMsg = OrnGetMsg(42); /* no catalogue loaded: the fallback */
    if (pszMsg[0] != L'M' || pszMsg[1] != L's' || pszMsg[2] != L'g' || pszMsg[3] != L'4' || pszMsg[4] != L'2' ||
        pszMsg[5] != 0)
        return 1;
    if (OrnOutLog(L"no logger yet", 0) != 0)
        return 2;
    if (OrnFreeMemory(0) != 0)
        return 3;
    return 7;
}
