// The host that the docs' build commands build: loads messages.txt from the current
// folder and prints message 1 (ASCII) on one line.
#include <Ornlib.h>

#include <cstdio>

#ifdef _WIN32
#define ORN_TEXT(s) L##s
#else
#define ORN_TEXT(s) u##s
#endif

int main()
{
    if (!OrnLoadMessages(ORN_TEXT("messages.txt")))
        return 1;
    for (const OrnChar16* p = OrnGetMsg(1); *p; ++p)
        std::putchar(static_cast<char>(*p));
    std::putchar('\n');
    return 0;
}
