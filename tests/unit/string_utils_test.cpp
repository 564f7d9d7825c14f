// SplitString, ReplaceString, FromString and ToString, one table each.
#include "OrnReference.h"
#include "OrnStringUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <random>

namespace {

// One row of the table: the text, the separator, whether to cut at the first or the last
// occurrence, and both expected halves. "a=b=c" cut at the last "=" gives "a=b" and "c". A
// separator that does not occur leaves the whole text on the left, while an empty separator
// empties both sides.
struct SplitCase {
    std::string sText;
    std::string sSep;
    bool bFirst;
    std::string sLeft;
    std::string sRight;
};

// The row with a zero byte passes its length to std::string, since a plain literal would end at
// that byte and the "=" behind it would be lost.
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
        // The checks in the loop go on after a failure, so each message has to name the row it
        // came from.
        SCOPED_TRACE("text '" + Case.sText + "' at '" + Case.sSep + "' " + (Case.bFirst ? "first" : "last"));
        // Outputs are replaced, never appended to.
        std::string sLeft = "old left", sRight = "old right";
        SplitString(Case.sText, Case.sSep, Case.bFirst, sLeft, sRight);
        EXPECT_EQ(sLeft, Case.sLeft);
        EXPECT_EQ(sRight, Case.sRight);
    }
}

struct ReplaceCase {
    std::string sText;
    std::string sOld;
    std::string sNew;
    std::string sResult;
    int nCount;
};

// clang-format off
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
// clang-format on

TEST(StringUtils, ReplaceString)
{
    for (const ReplaceCase& Case : s_aReplaceCases) {
        SCOPED_TRACE("'" + Case.sText + "' '" + Case.sOld + "' -> '" + Case.sNew + "'");
        // ReplaceString rewrites its first argument in place, so it gets a copy and the constant
        // row stays as it was.
        std::string sText = Case.sText;
        EXPECT_EQ(ReplaceString(sText, Case.sOld, Case.sNew), Case.nCount);
        EXPECT_EQ(sText, Case.sResult);
    }
}

// Texts of a few MiB made of patterns, and of patterns cut by the bytes that a
// removal brings together, against the reference's own reading of the rules.
// No time is taken; a rewriting that is quadratic in the text takes minutes here.
TEST(StringUtils, ReplaceStringLongTexts)
{
    // The final size is reserved before the loop, so building a text of some MiB does not
    // reallocate on the way.
    auto Repeat = [](const std::string& sUnit, size_t nTimes) {
        std::string s;
        s.reserve(sUnit.size() * nTimes);
        for (size_t i = 0; i < nTimes; ++i)
            s += sUnit;
        return s;
    };
    // clang-format off
    const struct {
        // Stands for the row in failure messages, because the texts themselves are far too long to
        // print.
        const char* pszName;
        std::string sText;
        std::string sOld;
        std::string sNew;
    } aCases[] = {
        {"question marks", std::string(4 << 20, '?'), "???", ""},
        {"question marks, one over", std::string((3 << 20) + 1, '?'), "???", ""},
        {"breaks", Repeat("<br/>", 800000), "<br/>", "\n"},
        {"breaks between letters", Repeat("a<br/>", 700000), "<br/>", "\n"},
        {"breaks cut by markers", Repeat("<br???" "/>", 500000), "???", ""},
        {"removal joins new occurrences", Repeat("a", 1 << 20) + Repeat("b", 1 << 20), "ab", ""},
        {"grows", Repeat("xa", 1 << 20), "a", "aaa"},
        {"grows into itself", std::string(1 << 20, 'a'), "a", "aa"},
        {"same length", Repeat("abcab", 400000), "ab", "ba"},
        {"overlapping candidates", std::string(3 << 20, 'a'), "aa", "b"},
        {"near misses", Repeat("<br/<br/>", 400000), "<br/>", ""},
    };
    // clang-format on
    for (const auto& Case : aCases) {
        SCOPED_TRACE(Case.pszName);
        // The table holds no results. Each one comes from the reference, which is given the same
        // three strings.
        const std::string sExpected = ornref::ReplaceAllRef(Case.sText, Case.sOld, Case.sNew);
        std::string sText = Case.sText;
        const int nCount = ReplaceString(sText, Case.sOld, Case.sNew);
        // The texts are compared inside EXPECT_TRUE because EXPECT_EQ would print both of them,
        // megabytes each, on a mismatch. The sizes are enough to tell a text cut short from one
        // with wrong bytes.
        EXPECT_TRUE(sText == sExpected) << "sizes " << sText.size() << " and " << sExpected.size();
        // Each replacement changes the length by the same amount, or none does.
        if (Case.sOld.size() != Case.sNew.size()) {
            // The sizes are made signed before the subtraction, as a growing text gives negative
            // differences. In "grows", 2097152 bytes become 4194304, so nDiff is -2097152; divided
            // by 1 - 3 = -2 that is 1048576, the number of "a" in the text. With equal lengths the
            // divisor would be zero, hence the condition above.
            const long long nDiff =
                static_cast<long long>(Case.sText.size()) - static_cast<long long>(sExpected.size());
            EXPECT_EQ(nCount,
                      nDiff / (static_cast<long long>(Case.sOld.size()) - static_cast<long long>(Case.sNew.size())));
        }
    }
}

// Random texts over a small alphabet, so that occurrences crowd, touch and overlap,
// with patterns and replacements of every length relation.
TEST(StringUtils, ReplaceStringRandomTexts)
{
    // A fixed seed makes every run test the same texts: the standard fixes the output of mt19937,
    // and the code takes remainders of it rather than using a library distribution, whose results
    // may differ between implementations.
    std::mt19937 Random(20240611);
    // The array also holds the terminating zero, which the remainder by 4 below never picks.
    const char RANDOM_ALPHABET[] = "ab?<";
    auto Text = [&](size_t nMax) {
        // The remainder by nMax + 1 allows every length from 0 to nMax, the empty text included.
        std::string s(Random() % (nMax + 1), ' ');
        for (char& c : s)
            c = RANDOM_ALPHABET[Random() % 4];
        return s;
    };
    for (int i = 0; i < 20000; ++i) {
        const std::string sText = Text(40);
        // An empty pattern must not reach the counting loop below: find would return the same
        // position again and again, and the loop would not end. The table above covers the empty
        // pattern.
        std::string sOld = Text(4);
        if (sOld.empty())
            sOld = "a";
        const std::string sNew = Text(6);
        SCOPED_TRACE("'" + sText + "' '" + sOld + "' -> '" + sNew + "'");
        // The count by the reference: occurrences left to right, without overlap.
        int nExpected = 0;
        // The search resumes behind the whole occurrence, not one byte further. For "aa" in "aaa"
        // it finds position 0, goes on from 2 and finds nothing, so the count is 1.
        for (size_t nAt = sText.find(sOld); nAt != std::string::npos; nAt = sText.find(sOld, nAt + sOld.size()))
            ++nExpected;
        std::string s = sText;
        // ASSERT ends the test at the first mismatch, so a broken rule does not report thousands
        // of rounds.
        ASSERT_EQ(ReplaceString(s, sOld, sNew), nExpected);
        ASSERT_EQ(s, ornref::ReplaceAllRef(sText, sOld, sNew));
    }
}

// One text and what FromString makes of it. Leading white space and one sign are accepted, and
// reading stops at the first byte that is no digit, so "12 34" gives 12 and "0x1F" gives 0. A
// value outside the range of int is refused, not clamped.
struct FromCase {
    std::string sText;
    bool bOk;
    int nVal;  // the value read; unused when bOk is false
};

// clang-format off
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
// clang-format on

// A value that no case reads, so that a write where none belongs shows.
const int FROM_UNTOUCHED = 13579;

TEST(StringUtils, FromString)
{
    for (const FromCase& Case : s_aFromCases) {
        SCOPED_TRACE("'" + Case.sText + "'");
        int nVal = FROM_UNTOUCHED;
        EXPECT_EQ(FromString(Case.sText, nVal), Case.bOk);
        // A refused text must leave the variable alone: after "2147483648" it still holds 13579.
        EXPECT_EQ(nVal, Case.bOk ? Case.nVal : FROM_UNTOUCHED);
    }
}

// ReadNumberParts reads every text as FromString does, and its parts are what they
// say: white space, at most one sign, digits, then a byte that is no digit.
TEST(StringUtils, ReadNumberPartsReadsAsFromString)
{
    // Plain comparisons depend on no locale and, unlike isspace, are well defined for a negative
    // char. Bytes above 0x7F fail both tests whether char is signed or not.
    auto IsSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    auto IsDigit = [](char c) { return c >= '0' && c <= '9'; };
    for (const FromCase& Case : s_aFromCases) {
        SCOPED_TRACE("'" + Case.sText + "'");
        int nVal = FROM_UNTOUCHED;
        const NumberParts Parts = ReadNumberParts(Case.sText, nVal);
        EXPECT_EQ(Parts.nFault == NUMFAULT_NONE, Case.bOk);
        EXPECT_EQ(nVal, Case.bOk ? Case.nVal : FROM_UNTOUCHED);
        // Without digits there are no parts to point at, so all three offsets must be 0. The
        // checks further down need at least one digit, hence the continue.
        if (Parts.nFault == NUMFAULT_EMPTY || Parts.nFault == NUMFAULT_NO_DIGITS) {
            EXPECT_EQ(Parts.nFault == NUMFAULT_EMPTY, Case.sText.empty());
            EXPECT_EQ(Parts.nSign + Parts.nDigits + Parts.nDigitsEnd, 0u);
            continue;
        }
        // This order must hold before the next line subtracts, as the unsigned difference would
        // wrap. These four are ASSERTs because the loops below use the offsets as indexes into the
        // text.
        ASSERT_LE(Parts.nSign, Parts.nDigits);
        ASSERT_LE(Parts.nDigits - Parts.nSign, 1u);  // one sign at most
        ASSERT_LT(Parts.nDigits, Parts.nDigitsEnd);
        ASSERT_LE(Parts.nDigitsEnd, Case.sText.size());
        // Everything in front of nSign is white space. Without a sign, nSign equals nDigits and
        // both point at the first digit.
        for (size_t i = 0; i < Parts.nSign; ++i)
            EXPECT_TRUE(IsSpace(Case.sText[i])) << i;
        if (Parts.nSign < Parts.nDigits) {
            EXPECT_TRUE(Case.sText[Parts.nSign] == '-' || Case.sText[Parts.nSign] == '+');
        }
        for (size_t i = Parts.nDigits; i < Parts.nDigitsEnd; ++i)
            EXPECT_TRUE(IsDigit(Case.sText[i])) << i;
        // The run of digits must be reported to its end even when the value overflows early: for
        // "99999999999999999999" nDigitsEnd is 20.
        if (Parts.nDigitsEnd < Case.sText.size()) {
            EXPECT_FALSE(IsDigit(Case.sText[Parts.nDigitsEnd]));
        }
        const bool bMinus = Parts.nSign < Parts.nDigits && Case.sText[Parts.nSign] == '-';
        // The faults without digits have left the loop above, so a refused text here is out of
        // range, and its sign tells on which side.
        if (!Case.bOk) {
            EXPECT_EQ(Parts.nFault, bMinus ? NUMFAULT_TOO_SMALL : NUMFAULT_TOO_LARGE);
        }
    }
}

TEST(StringUtils, ReadNumberPartsTable)
{
    // clang-format off
    const struct {
        std::string sText;
        NumberFault nFault;
        // Offsets into sText. In " \t+007x" the sign stands at 2, the digits start at 3 and end
        // just before 6, where the "x" is.
        size_t nSign, nDigits, nDigitsEnd;
    } aCases[] = {
        {"42", NUMFAULT_NONE, 0, 0, 2},
        {" \t+007x", NUMFAULT_NONE, 2, 3, 6},
        {"-0", NUMFAULT_NONE, 0, 1, 2},
        {"12 34", NUMFAULT_NONE, 0, 0, 2},
        {"-0000000000000000000000002147483648", NUMFAULT_NONE, 0, 1, 35},
        {"", NUMFAULT_EMPTY, 0, 0, 0},
        {"   ", NUMFAULT_NO_DIGITS, 0, 0, 0},
        {"-", NUMFAULT_NO_DIGITS, 0, 0, 0},
        {"- 4", NUMFAULT_NO_DIGITS, 0, 0, 0},
        {"x1", NUMFAULT_NO_DIGITS, 0, 0, 0},
        {"\xEF\xBB\xBF" "1", NUMFAULT_NO_DIGITS, 0, 0, 0},
        {"2147483648", NUMFAULT_TOO_LARGE, 0, 0, 10},
        {" -2147483649=", NUMFAULT_TOO_SMALL, 1, 2, 12},
        {"+99999999999999999999a", NUMFAULT_TOO_LARGE, 0, 1, 21},
        {"\n-000099999999999", NUMFAULT_TOO_SMALL, 1, 2, 17},
    };
    // clang-format on
    for (const auto& Case : aCases) {
        SCOPED_TRACE("'" + Case.sText + "'");
        int nVal = 0;
        const NumberParts Parts = ReadNumberParts(Case.sText, nVal);
        EXPECT_EQ(Parts.nFault, Case.nFault);
        EXPECT_EQ(Parts.nSign, Case.nSign);
        EXPECT_EQ(Parts.nDigits, Case.nDigits);
        EXPECT_EQ(Parts.nDigitsEnd, Case.nDigitsEnd);
    }
}

struct ToCase {
    int nVal;
    // A minimum, not a limit: 12345 with a minimum of 3 keeps its five digits. Zero and negative
    // values add no padding.
    int nMinLen;
    int nBase;
    std::string sResult;
};

// clang-format off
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
// clang-format on

TEST(StringUtils, ToString)
{
    for (const ToCase& Case : s_aToCases) {
        SCOPED_TRACE(std::to_string(Case.nVal) + " min " + std::to_string(Case.nMinLen) + " base " +
                     std::to_string(Case.nBase));
        // Starts at a value other than 0, so that the check below proves that success writes the
        // 0.
        int nErr = -1;
        EXPECT_EQ(ToString(Case.nVal, Case.nMinLen, Case.nBase, &nErr), Case.sResult);
        EXPECT_EQ(nErr, 0);
        EXPECT_EQ(ToString(Case.nVal, Case.nMinLen, Case.nBase, nullptr), Case.sResult);
    }
}

// Digits by repeated division of the magnitude, independent of std::to_chars.
std::string ByDivision(int nVal, int nBase)
{
    const char* pszDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
    // Widened before the sign is removed, because the magnitude of INT_MIN, 2147483648, does not
    // fit an int.
    int64_t nMag = nVal;
    const bool bNeg = nMag < 0;
    if (bNeg)
        nMag = -nMag;
    std::string sRev;
    // The body runs once even for 0, which gives "0" rather than an empty text.
    do {
        sRev += pszDigits[nMag % nBase];
        nMag /= nBase;
    } while (nMag != 0);
    if (bNeg)
        sRev += '-';
    // Digits come out lowest first and the sign last, so the text is turned round: -36 in base 36
    // collects "01-" and returns "-10".
    return std::string(sRev.rbegin(), sRev.rend());
}

TEST(StringUtils, ToStringEveryBase)
{
    // 35, 36, 1295 and 1296 lie where base 36 gains a digit: "z", "10", "zz" and "100".
    const int aValues[] = {0,    1,    -1,        2,          7,       35,          36,      -36,        100,
                           1295, 1296, 123456789, -987654321, INT_MAX, INT_MAX - 1, INT_MIN, INT_MIN + 1};
    for (int nBase = 2; nBase <= 36; ++nBase) {
        for (int nVal : aValues) {
            SCOPED_TRACE(std::to_string(nVal) + " base " + std::to_string(nBase));
            int nErr = -1;
            EXPECT_EQ(ToString(nVal, 1, nBase, &nErr), ByDivision(nVal, nBase));
            EXPECT_EQ(nErr, 0);
        }
    }
}

// The line counts of the loader pass 32 bits; their text is that of the value.
TEST(StringUtils, ToStringOfLongLong)
{
    const struct {
        // The second and third rows lie just outside the range of int, so a value narrowed on its
        // way to the digits would show. LLONG_MIN in base 2 needs a sign and 64 digits.
        long long nVal;
        int nBase;
        const char* pszResult;
    } aCases[] = {
        {0, 10, "0"},
        {2147483648LL, 10, "2147483648"},
        {-2147483649LL, 10, "-2147483649"},
        {LLONG_MAX, 10, "9223372036854775807"},
        {LLONG_MIN, 10, "-9223372036854775808"},
        {LLONG_MIN, 2, "-1000000000000000000000000000000000000000000000000000000000000000"},
        {LLONG_MAX, 36, "1y2p0ij32e8e7"},
    };
    for (const auto& Case : aCases) {
        SCOPED_TRACE(Case.pszResult);
        int nErr = -1;
        EXPECT_EQ(ToString(Case.nVal, 1, Case.nBase, &nErr), Case.pszResult);
        EXPECT_EQ(nErr, 0);
    }
    EXPECT_EQ(ToString(7LL, 3, 10, nullptr), "007");
    EXPECT_EQ(ToString(7LL, 1, 1, nullptr), "#Error");
}

TEST(StringUtils, ToStringBaseOutOfRange)
{
    // 1 and 37 are the nearest neighbours of the valid range, 2 to 36.
    for (int nBase : {INT_MIN, -10, -1, 0, 1, 37, 64, INT_MAX}) {
        SCOPED_TRACE(nBase);
        // Starts at the success value, so EINVAL can come from the call alone.
        int nErr = 0;
        EXPECT_EQ(ToString(42, 1, nBase, &nErr), "#Error");
        EXPECT_EQ(nErr, EINVAL);
        // A null error pointer must be accepted on the failing path too, where there is a code to
        // report.
        EXPECT_EQ(ToString(42, 5, nBase, nullptr), "#Error");
    }
}

}  // namespace
