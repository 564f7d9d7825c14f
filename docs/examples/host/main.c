/* The C host that the docs' build commands build: logs one line to app.log. */
#include <Ornlib.h>

#ifdef _WIN32
#define ORN_TEXT(s) L##s
#else
#define ORN_TEXT(s) u##s
#endif

int main(void)
{
    OrnInitLogger(0, ORN_TEXT("app.log"));
    return OrnOutLog(ORN_TEXT("Hello from C."), 0) == 1 ? 0 : 1;
}
