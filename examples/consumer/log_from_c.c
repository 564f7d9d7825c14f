/* The host interface from C: Ornlib.h is plain C as well. */
#include <Ornlib.h>

#ifdef _WIN32
#define ORN_TEXT(s) L##s
#else
#define ORN_TEXT(s) u##s
#endif

int LogFromC(void)
{
    return OrnOutLog(ORN_TEXT("A line written from C."), 0);
}
