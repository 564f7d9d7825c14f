/* Ornlib.h as hosts compile it. The build compiles this file as every C standard
 * from C89 and, through header_standards.cpp, every C++ standard from C++98, each
 * pedantic with warnings as errors; a header that does not compile fails the build.
 * The checks below are the host's view of the interface, judged by the compiler. */
#include <Ornlib.h>

/* Each check is an array whose size is negative when the condition fails. */
#define ORN_CHECK(name, condition) typedef char name[(condition) ? 1 : -1]

/* Texts are 16-bit units on every platform. */
ORN_CHECK(orn_check_char16_size, sizeof(OrnChar16) == 2);
ORN_CHECK(orn_check_char16_unsigned, (OrnChar16)-1 > 0);

/* The version can be compared by the preprocessor and as a value. */
#if !defined(ORNLIB_VERSION_MAJOR) || !defined(ORNLIB_VERSION_MINOR) || !defined(ORNLIB_VERSION_PATCH) || \
    !defined(ORNLIB_VERSION_TWEAK)
#error "Ornlib.h names no version"
#endif
#if ORNLIB_VERSION < ORNLIB_MAKE_VERSION(2, 0, 0, 0) || ORNLIB_VERSION >= ORNLIB_MAKE_VERSION(3, 0, 0, 0)
#error "ORNLIB_VERSION is not a 2.x version"
#endif
#if ORNLIB_MAKE_VERSION(2, 7, 1, 2) <= ORNLIB_MAKE_VERSION(2, 7, 0, 99) || \
    ORNLIB_MAKE_VERSION(2, 8, 0, 0) <= ORNLIB_MAKE_VERSION(2, 7, 99, 99)
#error "ORNLIB_MAKE_VERSION does not order versions"
#endif
ORN_CHECK(orn_check_version_value, ORNLIB_VERSION == ORNLIB_MAKE_VERSION(ORNLIB_VERSION_MAJOR, ORNLIB_VERSION_MINOR,
                                                                         ORNLIB_VERSION_PATCH, ORNLIB_VERSION_TWEAK));

/* The version text is one string literal. */
static const char s_szVersion[] = ORNLIB_VERSION_STRING;
ORN_CHECK(orn_check_version_text, sizeof(ORNLIB_VERSION_STRING) >= 8);

/* Every export, called with the types the header declares; returns the sum of the
 * results so that nothing is unused. */
int OrnHeaderUse(void);
int OrnHeaderUse(void)
{
    static const OrnChar16 szPath[] = {'a', '.', 'l', 'o', 'g', 0};
    const OrnChar16* pszMsg;
    int nSum = OrnInitLogger(1, szPath);
    nSum += OrnOutLog(szPath, 0);
    nSum += OrnLoadMessages(szPath);
    pszMsg = OrnGetMsg(1);
    nSum += pszMsg[0];
    nSum += OrnFreeMemory((void*)0);
    return nSum + (int)s_szVersion[0];
}
