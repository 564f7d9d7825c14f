// SplitString, ReplaceString, FromString and ToString, one table each.
#include "OrnStringUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>

namespace {

// One SplitString call and its outcome. bFirst picks the first or the last occurrence of sSep as
// the cut, and the separator itself lands in neither half.
struct SplitCase {
    std::string sText;
    std::string sSep;
    bool bFirst;
    std::string sLeft;
    std::string sRight;
};

// A text without the separator goes whole to the left with an empty right, whichever end bFirst
// names, while an empty separator leaves both halves empty. The row with a zero byte passes its
// length, 4, because a std::string built from the bare literal would end at that byte and lose the
// separator.
const SplitCase s_aSplitCases[] = {
    {"12=Hello", "=", true, "12", "Hello"},
    {"a=b=c", "=", true, "a", "b=c"},
    {"a=b=c", "=", false, "a=b", "c"},
    {"abc", "=", true, "abc", ""},
    {"abc", "=", false, "abc", ""},
    {"=abc", "=", true, "", "abc"},
    {"abc=", "=", true, "abc", ""},
    {"=", "=", true, "", ""},
    {"=", "=", false, "", ""},
    {"", "=", true, "", ""},
    {"key::value", "::", true, "key", "value"},
    {"a::b::c", "::", false, "a::b", "c"},
    // The last occurrence is the one that starts last, also when occurrences overlap.
    {"a:::b", "::", false, "a:", "b"},
    {"a:::b", "::", true, "a", ":b"},
    {"anything", "", true, "", ""},
    {"anything", "", false, "", ""},
    {std::string("1\0=2", 4), "=", true, std::string("1\0", 2), "2"},
    {"\xC3\xA9=\xE9", "=", true, "\xC3\xA9", "\xE9"},
};

TEST(StringUtils, SplitString)
{
    for (const SplitCase& Case : s_aSplitCases) {
        SCOPED_TRACE("text '" + Case.sText + "' at '" + Case.sSep + "' " + (Case.bFirst ? "first" : "last"));
        // Outputs are replaced, never appended to.
        std::string sLeft = "old left", sRight = "old right";
        SplitString(Case.sText, Case.sSep, Case.bFirst, sLeft, sRight);
        EXPECT_EQ(sLeft, Case.sLeft);
        EXPECT_EQ(sRight, Case.sRight);
    }
}

// One ReplaceString call: sResult is the text after the in-place edit, nCount the expected return
// value.
struct ReplaceCase {
    std::string sText;
    std::string sOld;
    std::string sNew;
    std::string sResult;
    int nCount;
};

const ReplaceCase s_aReplaceCases[] = {
    {"a<br/>b<br/>", "<br/>", "\n", "a\nb\n", 2},
    {"x??????y", "???", "", "xy", 2},
    {"x????y", "???", "", "x?y", 1},
    {"x?????y", "???", "", "x??y", 1},
    // A new occurrence formed in front of the current position is not looked at.
    {"aabb", "ab", "", "ab", 1},
    {"a<br???" "/>b", "???", "", "a<br/>b", 1},
    // Inserted text is never searched again.
    {"abc", "b", "bb", "abbc", 1},
    {"aaaa", "aa", "b", "bb", 2},
    {"aaa", "aa", "b", "ba", 1},
    {"aaa", "a", "aa", "aaaaaa", 3},
    {"abab", "ab", "ba", "baba", 2},
    {"hello", "xyz", "Q", "hello", 0},
    {"", "a", "b", "", 0},
    {"<BR/><br />", "<br/>", "\n", "<BR/><br />", 0},
    {"abc", "abc", "", "", 1},
    {"abcd", "abcde", "", "abcd", 0},
    {"hello", "", "X", "hello", 0},
    {std::string("a\0b\0", 4), std::string("\0", 1), "-", "a-b-", 2},
};

TEST(StringUtils, ReplaceString)
{
    for (const ReplaceCase& Case : s_aReplaceCases) {
        SCOPED_TRACE("'" + Case.sText + "' '" + Case.sOld + "' -> '" + Case.sNew + "'");
        // The call edits its argument, so each case works on a copy of the constant table's text.
        std::string sText = Case.sText;
        EXPECT_EQ(ReplaceString(sText, Case.sOld, Case.sNew), Case.nCount);
        EXPECT_EQ(sText, Case.sResult);
    }
}

struct FromCase {
    std::string sText;
    bool bOk;
    int nVal; // the value read; unused when bOk is false
};

// Reading stops at the first character that is no decimal digit, so "0x1F" gives 0 and "1e3" gives
// 1. Range is judged by value, not by length: 34 digits with leading zeros still read as INT_MAX.
// Literals such as "\x08" "42" are split because a hex escape would otherwise take the following
// digits as its own.
const FromCase s_aFromCases[] = {
    {"42", true, 42},
    {"  42", true, 42},
    {"\t42", true, 42},
    {"\n42", true, 42},
    {"\v42", true, 42},
    {"\f42", true, 42},
    {"\r42", true, 42},
    {"\r\n42", true, 42},
    {" \t\v\f\r\n 42", true, 42},
    {"+42", true, 42},
    {"-42", true, -42},
    {"  -42", true, -42},
    {"007", true, 7},
    {"+007", true, 7},
    {"-0", true, 0},
    {"+0", true, 0},
    {"000", true, 0},
    {"-000", true, 0},
    {"42abc", true, 42},
    {"42 ", true, 42},
    {"42=", true, 42},
    {"12 34", true, 12},
    {"0x1F", true, 0},
    {"1e3", true, 1},
    {"1.5", true, 1},
    {"2147483647", true, INT_MAX},
    {"-2147483648", true, INT_MIN},
    {"+2147483647", true, INT_MAX},
    {"0000000000000000000000002147483647", true, INT_MAX},
    {"-0000000000000000000000002147483648", true, INT_MIN},
    {"00000000000000000000000042", true, 42},
    {std::string("42\0" "9", 4), true, 42},
    {"", false, 0},
    {"   ", false, 0},
    {"\t\r\n", false, 0},
    {"abc", false, 0},
    {"-", false, 0},
    {"+", false, 0},
    {"- 4", false, 0},
    {"+ 4", false, 0},
    {"+-4", false, 0},
    {"-+4", false, 0},
    {"--4", false, 0},
    {"++4", false, 0},
    {"=4", false, 0},
    {"2147483648", false, 0},
    {"-2147483649", false, 0},
    {"4294967296", false, 0},
    {"4294967338", false, 0}, // 2^32 + 42: a wrapping parser would give 42
    {"99999999999999999999", false, 0},
    {"18446744073709551658", false, 0}, // 2^64 + 42
    // Only bytes 9 to 13 and 32 are white space.
    {"\x08" "42", false, 0},
    {"\x0E" "42", false, 0},
    {"\x1F" "42", false, 0},
    {"\xA0" "42", false, 0},
    {"\xC2\xA0" "42", false, 0},
    {std::string("\0" "42", 3), false, 0},
    // Digits are ASCII only: a full-width one is no digit.
    {"\xEF\xBC\x94" "2", false, 0},
};

TEST(StringUtils, FromString)
{
    // A value that no row expects, so a failed call that wrote 0 or a partial number would show
    // up.
    const int nUntouched = 13579;
    for (const FromCase& Case : s_aFromCases) {
        SCOPED_TRACE("'" + Case.sText + "'");
        int nVal = nUntouched;
        EXPECT_EQ(FromString(Case.sText, nVal), Case.bOk);
        // A failed read must leave the caller's variable as it was.
        EXPECT_EQ(nVal, Case.bOk ? Case.nVal : nUntouched);
    }
}

struct ToCase {
    int nVal;
    int nMinLen;
    int nBase;
    std::string sResult;
};

// A minimum of zero or below adds no padding, and a longer number is never cut. For INT_MIN in
// base 2 with minimum 40, the sign and 32 digits make 33 characters, so 7 zeros are added.
const ToCase s_aToCases[] = {
    {0, 1, 10, "0"},
    {-15, 1, 10, "-15"},
    {INT_MAX, 1, 10, "2147483647"},
    {INT_MIN, 1, 10, "-2147483648"},
    {255, 1, 16, "ff"},
    {255, 1, 2, "11111111"},
    {35, 1, 36, "z"},
    {-35, 1, 36, "-z"},
    {5, 3, 10, "005"},
    {0, 4, 10, "0000"},
    {12345, 3, 10, "12345"},
    {12345, 5, 10, "12345"},
    {7, 0, 10, "7"},
    {7, -4, 10, "7"},
    {7, INT_MIN, 10, "7"},
    {255, 10, 2, "0011111111"},
    {INT_MIN, 1, 2, "-10000000000000000000000000000000"},
    {INT_MIN, 40, 2, "-0000000" "10000000000000000000000000000000"},
    // The sign stays in front of the zeros; the minimum counts it.
    {-5, 4, 10, "-005"},
    {-5, 2, 10, "-5"},
    {-255, 6, 16, "-000ff"},
};

TEST(StringUtils, ToString)
{
    for (const ToCase& Case : s_aToCases) {
        SCOPED_TRACE(std::to_string(Case.nVal) + " min " + std::to_string(Case.nMinLen) + " base " +
                     std::to_string(Case.nBase));
        // Starts at a value other than 0, so the check below proves that success writes 0.
        int nErr = -1;
        EXPECT_EQ(ToString(Case.nVal, Case.nMinLen, Case.nBase, &nErr), Case.sResult);
        EXPECT_EQ(nErr, 0);
        // The error pointer is optional; without it the text must be the same.
        EXPECT_EQ(ToString(Case.nVal, Case.nMinLen, Case.nBase, nullptr), Case.sResult);
    }
}

// Digits by repeated division of the magnitude, independent of std::to_chars.
std::string ByDivision(int nVal, int nBase)
{
    const char* pszDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
    // 64 bits wide, because negating INT_MIN does not fit in an int.
    int64_t nMag = nVal;
    const bool bNeg = nMag < 0;
    if (bNeg)
        nMag = -nMag;
    std::string sRev;
    // The body runs before the test, so 0 still yields one digit.
    do {
        sRev += pszDigits[nMag % nBase];
        nMag /= nBase;
    } while (nMag != 0);
    if (bNeg)
        sRev += '-';
    // Digits were gathered lowest first with the sign last: -36 in base 36 builds "01-", which
    // reads "-10" in reverse.
    return std::string(sRev.rbegin(), sRev.rend());
}

TEST(StringUtils, ToStringEveryBase)
{
    // 35, 36, 1295 and 1296 sit on either side of a change in length in base 36: "z", "10", "zz",
    // "100".
    const int aValues[] = {0, 1, -1, 2, 7, 35, 36, -36, 100, 1295, 1296, 123456789, -987654321,
                           INT_MAX, INT_MAX - 1, INT_MIN, INT_MIN + 1};
    for (int nBase = 2; nBase <= 36; ++nBase) {
        for (int nVal : aValues) {
            SCOPED_TRACE(std::to_string(nVal) + " base " + std::to_string(nBase));
            int nErr = -1;
            EXPECT_EQ(ToString(nVal, 1, nBase, &nErr), ByDivision(nVal, nBase));
            EXPECT_EQ(nErr, 0);
        }
    }
}

TEST(StringUtils, ToStringBaseOutOfRange)
{
    // 1 and 37 are the nearest neighbours of the valid range, 2 to 36.
    for (int nBase : {INT_MIN, -10, -1, 0, 1, 37, 64, INT_MAX}) {
        SCOPED_TRACE(nBase);
        // Starts at 0, the success value, so EINVAL can only come from the call.
        int nErr = 0;
        EXPECT_EQ(ToString(42, 1, nBase, &nErr), "#Error");
        EXPECT_EQ(nErr, EINVAL);
        EXPECT_EQ(ToString(42, 5, nBase, nullptr), "#Error");
    }
}

} // namespace
