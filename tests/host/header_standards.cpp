// The same checks of Ornlib.h as C++ (see header_standards.c), and from C++11 on,
// that a u"" literal is an OrnChar16 text on POSIX, as the docs show it.
#include "header_standards.c"

#if !defined(_WIN32) && __cplusplus >= 201103L
static const OrnChar16* const s_pszLiteral = u"messages.txt";
int OrnHeaderLiteral()
{
    return OrnLoadMessages(s_pszLiteral);
}
#elif defined(_WIN32)
static const OrnChar16* const s_pszLiteral = L"messages.txt";
int OrnHeaderLiteral()
{
    return OrnLoadMessages(s_pszLiteral);
}
#endif
