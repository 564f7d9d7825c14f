// LoadMessageFile on real files: what the table holds afterwards and which problems
// the callback hears, in order, with every field that the checker tool shows.
#include "MessageLoader.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <string_view>
#include <unordered_map>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using orncatalog::LoadMessageFile;
using orncatalog::MessageTable;
using orncatalog::MsgAccepted;
using orncatalog::MSGCTRLZ_BYTE;
using orncatalog::MSGCTRLZ_ENDS;
using orncatalog::MsgCtrlZRule;
using orncatalog::MSGEOL_CRLF;
using orncatalog::MSGEOL_CTRLZ;
using orncatalog::MSGEOL_END;
using orncatalog::MSGEOL_LF;
using orncatalog::MsgLine;
using orncatalog::MsgLineEnd;
using orncatalog::MsgLineNum;
using orncatalog::MSGLOAD_COMPLETE;
using orncatalog::MSGLOAD_NOT_OPENED;
using orncatalog::MSGLOAD_STOPPED;
using orncatalog::MsgLoadResult;
using orncatalog::MsgLoadSetup;
using orncatalog::MsgNumHash;
using orncatalog::MSGPROB_MALFORMED;
using orncatalog::MSGPROB_OUT_OF_ORDER;
using orncatalog::MsgProblem;
using orncatalog::MsgProblemKind;
using orncatalog::MsgRecord;
using orncatalog::MSGRECORD_HEAD;
using orncatalog::MSGRECORD_LONG;
using orncatalog::MSGSTOP_COUNT_LINES;
using orncatalog::MSGSTOP_RETURN;
using orncatalog::MsgStopRule;
using orncatalog::MSGTABLE_FIRST_BITS;

namespace {

struct Problem {
    MsgProblemKind nKind;
    MsgLineNum nLineNum;
    std::string sLine;
    std::string sNum;
    int nNum;
    int nPrevNum;
    MsgLineNum nPrevLineNum;

    bool operator==(const Problem& Other) const
    {
        return nKind == Other.nKind && nLineNum == Other.nLineNum && sLine == Other.sLine && sNum == Other.sNum &&
               nNum == Other.nNum && nPrevNum == Other.nPrevNum && nPrevLineNum == Other.nPrevLineNum;
    }

    // The number part, and for an out-of-order line the number it reads as.
    Problem& Num(const std::string& sPart, int nValue = 0)
    {
        sNum = sPart;
        nNum = nValue;
        return *this;
    }
    // The last number accepted before the line, and its line.
    Problem& After(int nNumBefore, MsgLineNum nLineBefore)
    {
        nPrevNum = nNumBefore;
        nPrevLineNum = nLineBefore;
        return *this;
    }
};

// An expected problem, built by name: the kind, the line number and the line as
// read, then Num and, unless no number was accepted before it, After.
Problem Malformed(MsgLineNum nLineNum, const std::string& sLine)
{
    return Problem{MSGPROB_MALFORMED, nLineNum, sLine, "", 0, -1, 0};
}

Problem OutOfOrder(MsgLineNum nLineNum, const std::string& sLine)
{
    return Problem{MSGPROB_OUT_OF_ORDER, nLineNum, sLine, "", 0, -1, 0};
}

void PrintTo(const Problem& P, std::ostream* pOut)
{
    *pOut << (P.nKind == MSGPROB_MALFORMED ? "malformed" : "out of order") << " line " << P.nLineNum << " '" << P.sLine
          << "' num '" << P.sNum << "' " << P.nNum << " prev " << P.nPrevNum << " at " << P.nPrevLineNum;
}

// What the callbacks heard.
struct Heard {
    const MessageTable* pMap = nullptr;
    int nOpened = 0;                // calls of the opened callback
    bool bEmptyWhenOpened = false;  // the table was empty at that call
    int nProblemsBeforeOpened = 0;
    std::vector<Problem> vProblems;
};

void OnOpened(void* pContext)
{
    Heard& H = *static_cast<Heard*>(pContext);
    ++H.nOpened;
    H.bEmptyWhenOpened = H.pMap->empty();
    H.nProblemsBeforeOpened = static_cast<int>(H.vProblems.size());
}

void OnProblem(const MsgProblem& P, void* pContext)
{
    Heard& H = *static_cast<Heard*>(pContext);
    H.vProblems.push_back({P.nKind, P.nLineNum, *P.pLine, *P.pNum, P.nNum, P.nPrevNum, P.nPrevLineNum});
}

// The hooks that fill H.
MsgLoadSetup HooksOf(Heard& H)
{
    MsgLoadSetup Setup;
    Setup.pfnProblem = OnProblem;
    Setup.pfnOpened = OnOpened;
    Setup.pContext = &H;
    return Setup;
}

typedef std::map<int, std::string> Sorted;

Sorted SortedOf(const MessageTable& mapMsg)
{
    Sorted mapSorted;
    mapMsg.ForEach([&](int nNum, std::string_view sText) { mapSorted.emplace(nNum, std::string(sText)); });
    return mapSorted;
}

// A table that holds mapMsgs, as a load of before left it.
MessageTable TableOf(const Sorted& mapMsgs)
{
    MessageTable mapMsg;
    for (const auto& Msg : mapMsgs)
        mapMsg.emplace(Msg.first, Msg.second);
    return mapMsg;
}

// The text under nNum, or "(none)".
std::string TextOf(const MessageTable& mapMsg, int nNum)
{
    size_t nLen = 0;
    const char* pText = mapMsg.Find(nNum, nLen);
    return pText ? std::string(pText, nLen) : std::string("(none)");
}

struct LoaderCase {
    const char* pszName;
    std::string sFile;
    MsgLoadResult nResult;
    Sorted mapMsgs;
    std::vector<Problem> vProblems;
};

// clang-format off
const LoaderCase s_aCases[] = {
    {"empty", "", MSGLOAD_COMPLETE, {}, {}},
    {"gaps", "12=Hello\n15=World\n", MSGLOAD_COMPLETE, {{12, "Hello"}, {15, "World"}}, {}},
    {"zero first", "0=zero\n1=one", MSGLOAD_COMPLETE, {{0, "zero"}, {1, "one"}}, {}},
    {"spaces round the sign", "12 = Hello\n", MSGLOAD_COMPLETE, {{12, " Hello"}}, {}},
    {"white space before", "\t5=A\n \v\f6=B\n", MSGLOAD_COMPLETE, {{5, "A"}, {6, "B"}}, {}},
    {"trailing bytes in number", "12abc=Hello\n", MSGLOAD_COMPLETE, {{12, "Hello"}}, {}},
    {"hex is a zero", "0x1A=Hello\n", MSGLOAD_COMPLETE, {{0, "Hello"}}, {}},
    {"no separator", "12\n13 Hello\n", MSGLOAD_COMPLETE, {{12, ""}, {13, ""}}, {}},
    {"empty texts", "12=\n13=???\n", MSGLOAD_COMPLETE, {{12, ""}, {13, ""}}, {}},
    {"first separator cuts", "a=b=c\n7=a=b\n", MSGLOAD_COMPLETE, {{7, "a=b"}}, {Malformed(1, "a=b=c").Num("a")}},
    {"blank line", "1=A\n2=B\n\n4=D\n", MSGLOAD_COMPLETE, {{1, "A"}, {2, "B"}, {4, "D"}},
     {Malformed(3, "").Num("").After(2, 2)}},
    {"separator first", "=A\n1=B\n", MSGLOAD_COMPLETE, {{1, "B"}}, {Malformed(1, "=A").Num("")}},
    {"repeat after malformed", "5=A\nx=B\n5=C\n6=D\n", MSGLOAD_STOPPED, {{5, "A"}},
     {Malformed(2, "x=B").Num("x").After(5, 1), OutOfOrder(3, "5=C").Num("5", 5).After(5, 1)}},
    {"falling", "1=A\nzz\n3=C\n2=D\n9=E\n", MSGLOAD_STOPPED, {{1, "A"}, {3, "C"}},
     {Malformed(2, "zz").Num("zz").After(1, 1), OutOfOrder(4, "2=D").Num("2", 2).After(3, 3)}},
    {"negative first", "-1=A\n2=B\n", MSGLOAD_STOPPED, {}, {OutOfOrder(1, "-1=A").Num("-1", -1)}},
    {"negative later", "3=A\n -7 =B\n", MSGLOAD_STOPPED, {{3, "A"}},
     {OutOfOrder(2, " -7 =B").Num(" -7 ", -7).After(3, 1)}},
    {"plus and zeros", "+007=A\n 0008=B\n", MSGLOAD_COMPLETE, {{7, "A"}, {8, "B"}}, {}},
    {"range", "1=A\n2147483648=B\n99999999999=C\n2147483647=D\n", MSGLOAD_COMPLETE,
     {{1, "A"}, {INT_MAX, "D"}},
     {Malformed(2, "2147483648=B").Num("2147483648").After(1, 1),
      Malformed(3, "99999999999=C").Num("99999999999").After(1, 1)}},
    {"nothing after the largest", "2147483647=A\n2147483647=B\n", MSGLOAD_STOPPED, {{INT_MAX, "A"}},
     {OutOfOrder(2, "2147483647=B").Num("2147483647", INT_MAX).After(INT_MAX, 1)}},
    {"byte order mark", "\xEF\xBB\xBF" "1=A\n2=B\n", MSGLOAD_COMPLETE, {{2, "B"}},
     {Malformed(1, "\xEF\xBB\xBF" "1=A").Num("\xEF\xBB\xBF" "1")}},
    {"all malformed", "x\ny=1\n\n", MSGLOAD_COMPLETE, {},
     {Malformed(1, "x").Num("x"), Malformed(2, "y=1").Num("y"), Malformed(3, "").Num("")}},
    {"cr lf", "1=A\r\n2=B\r\nq\r\n3=C\r\n", MSGLOAD_COMPLETE, {{1, "A"}, {2, "B"}, {3, "C"}},
     {Malformed(3, "q").Num("q").After(2, 2)}},
    {"other carriage returns stay", "1=A\r\r\n2=B\rC\n3=\rD\n4=E\r", MSGLOAD_COMPLETE,
     {{1, "A\r"}, {2, "B\rC"}, {3, "\rD"}, {4, "E\r"}}, {}},
    {"lone carriage return line", "\r\n1=A\n", MSGLOAD_COMPLETE, {{1, "A"}}, {Malformed(1, "").Num("")}},
    {"no final line feed", "1=A\n2=B", MSGLOAD_COMPLETE, {{1, "A"}, {2, "B"}}, {}},
    {"markup", "1=Line1<br/>Line2\n2=a<br???" "/>b\n3=x????y\n4=x??????y\n5=<BR/><br /><br/?\n6=<br/><br/>\n",
     MSGLOAD_COMPLETE,
     {{1, "Line1\nLine2"}, {2, "a<br/>b"}, {3, "x?y"}, {4, "xy"}, {5, "<BR/><br /><br/?"}, {6, "\n\n"}}, {}},
    {"markup in reports stays", "1=A\nx<br/>???" "=B\n1=C<br/>\n", MSGLOAD_STOPPED, {{1, "A"}},
     {Malformed(2, "x<br/>???" "=B").Num("x<br/>???").After(1, 1),
      OutOfOrder(3, "1=C<br/>").Num("1", 1).After(1, 1)}},
    {"bytes as they stand", "1=caf\xC3\xA9\n2=caf\xE9\n3=\x80\x81\xFF\n", MSGLOAD_COMPLETE,
     {{1, "caf\xC3\xA9"}, {2, "caf\xE9"}, {3, "\x80\x81\xFF"}}, {}},
    {"nul bytes", std::string("1=a\0b\n\0" "2=c\n3=\0\n", 15), MSGLOAD_COMPLETE,
     {{1, std::string("a\0b", 3)}, {3, std::string("\0", 1)}},
     {Malformed(2, std::string("\0" "2=c", 4)).Num(std::string("\0" "2", 2)).After(1, 1)}},
#ifdef _WIN32
    // Text mode ends the input at 0x1A.
    {"control z", "1=A\n\x1A" "2=B\n", MSGLOAD_COMPLETE, {{1, "A"}}, {}},
    {"control z inside", "1=A\x1A" "B\n2=C\n", MSGLOAD_COMPLETE, {{1, "A"}}, {}},
    {"control z after cr", "1=A\r\x1A\n2=C\n", MSGLOAD_COMPLETE, {{1, "A\r"}}, {}},
#else
    {"control z", "1=A\n\x1A" "2=B\n", MSGLOAD_COMPLETE, {{1, "A"}},
     {Malformed(2, "\x1A" "2=B").Num("\x1A" "2").After(1, 1)}},
    {"control z inside", "1=A\x1A" "B\n2=C\n", MSGLOAD_COMPLETE, {{1, "A\x1A" "B"}, {2, "C"}}, {}},
    {"control z after cr", "1=A\r\x1A\n2=C\n", MSGLOAD_COMPLETE, {{1, "A\r\x1A"}, {2, "C"}}, {}},
#endif
};
// clang-format on

TEST(MessageLoader, Table)
{
    for (const LoaderCase& Case : s_aCases) {
        SCOPED_TRACE(Case.pszName);
        const OrnWString sPath = Widen("loader_case.txt");
        ASSERT_TRUE(WriteFile(sPath, Case.sFile));
        MessageTable mapMsg = TableOf({{99, "from before"}, {100, "also"}});
        Heard H;
        H.pMap = &mapMsg;
        EXPECT_EQ(LoadMessageFile(sPath.c_str(), mapMsg, HooksOf(H)), Case.nResult);
        EXPECT_EQ(SortedOf(mapMsg), Case.mapMsgs);
        EXPECT_EQ(H.vProblems, Case.vProblems);
        EXPECT_EQ(H.nOpened, 1);
        EXPECT_TRUE(H.bEmptyWhenOpened);
        EXPECT_EQ(H.nProblemsBeforeOpened, 0);
        RemoveFile(sPath);
    }
}

// Bytes handed over instead of a file go through the same reading: every case of the
// table gives the same table and problems, and nothing is opened by the path.
TEST(MessageLoader, BytesHandedOverReadAsTheFile)
{
    const OrnWString sMissing = Widen("loader_never_opened.txt");
    RemoveFile(sMissing);
    for (const LoaderCase& Case : s_aCases) {
        SCOPED_TRACE(Case.pszName);
        MessageTable mapMsg = TableOf({{99, "from before"}});
        Heard H;
        H.pMap = &mapMsg;
        MsgLoadSetup Setup = HooksOf(H);
        Setup.pData = Case.sFile.data();
        Setup.nData = Case.sFile.size();
        EXPECT_EQ(LoadMessageFile(sMissing.c_str(), mapMsg, Setup), Case.nResult);
        EXPECT_EQ(SortedOf(mapMsg), Case.mapMsgs);
        EXPECT_EQ(H.vProblems, Case.vProblems);
        EXPECT_EQ(H.nOpened, 1);
    }
    // No path at all is fine when the bytes are given; longer than a chunk of the reader.
    std::string sBig;
    for (int i = 0; i < 30000; ++i)
        sBig += std::to_string(i) + "=text of message " + std::to_string(i) + "\n";
    MessageTable mapMsg;
    MsgLoadSetup Setup;
    Setup.pData = sBig.data();
    Setup.nData = sBig.size();
    EXPECT_EQ(LoadMessageFile(nullptr, mapMsg, Setup), MSGLOAD_COMPLETE);
    ASSERT_EQ(mapMsg.size(), 30000u);
    EXPECT_EQ(TextOf(mapMsg, 29999), "text of message 29999");
}

// Either platform's 0x1A rule on demand, whichever platform runs the test, from a file
// and from bytes handed over alike.
TEST(MessageLoader, ControlZRuleOnDemand)
{
    struct Row {
        std::string sFile;
        Sorted mapEnds;  // Windows reading
        Sorted mapByte;  // POSIX reading
        size_t nByteProblems;
    };
    // clang-format off
    const Row aRows[] = {
        {"1=A\n\x1A" "2=B\n", {{1, "A"}}, {{1, "A"}}, 1},
        {"1=A\x1A" "B\n2=C\n", {{1, "A"}}, {{1, "A\x1A" "B"}, {2, "C"}}, 0},
        {"1=A\r\x1A\n2=C\n", {{1, "A\r"}}, {{1, "A\r\x1A"}, {2, "C"}}, 0},
        {"\x1A", {}, {}, 1},
    };
    // clang-format on
    const OrnWString sPath = Widen("loader_ctrl_z.txt");
    for (const Row& R : aRows) {
        SCOPED_TRACE(R.sFile);
        ASSERT_TRUE(WriteFile(sPath, R.sFile));
        for (const bool bHanded : {false, true}) {
            for (const MsgCtrlZRule nRule : {MSGCTRLZ_ENDS, MSGCTRLZ_BYTE}) {
                MessageTable mapMsg;
                Heard H;
                H.pMap = &mapMsg;
                MsgLoadSetup Setup = HooksOf(H);
                Setup.nCtrlZ = nRule;
                Setup.pData = bHanded ? R.sFile.data() : nullptr;
                Setup.nData = bHanded ? R.sFile.size() : 0;
                EXPECT_EQ(LoadMessageFile(sPath.c_str(), mapMsg, Setup), MSGLOAD_COMPLETE);
                EXPECT_EQ(SortedOf(mapMsg), nRule == MSGCTRLZ_ENDS ? R.mapEnds : R.mapByte);
                EXPECT_EQ(H.vProblems.size(), nRule == MSGCTRLZ_ENDS ? 0u : R.nByteProblems);
            }
        }
    }
    RemoveFile(sPath);
}

// What the callbacks are told of each line's number part: why a malformed one gave
// no number, where white space, sign and digits lie, whether the line has an "=".
// And the stop rule: the same table and reports either way, with the lines after
// the stop counted only when asked for.
TEST(MessageLoader, ReasonsAndPartsOfNumbers)
{
    struct Told {
        bool bAccepted;  // else a problem
        MsgLineNum nLineNum;
        std::string sNum;
        NumberFault nFault;
        size_t nSign, nDigits, nDigitsEnd;
        bool bSeparator;  // accepted only

        Told& Sign(size_t nAt)
        {
            nSign = nAt;
            return *this;
        }
        Told& Digits(size_t nFrom, size_t nEnd)
        {
            nDigits = nFrom;
            nDigitsEnd = nEnd;
            return *this;
        }
        Told& Separator()
        {
            bSeparator = true;
            return *this;
        }
    };
    // An expected report, built by name: accepted or a problem, its line and number
    // part, then where the sign and the digits lie (0 unless given) and whether the
    // line holds an "=".
    const auto Accepted = [](MsgLineNum nLineNum, const std::string& sNum) {
        return Told{true, nLineNum, sNum, NUMFAULT_NONE, 0, 0, 0, false};
    };
    const auto ProblemOf = [](MsgLineNum nLineNum, const std::string& sNum, NumberFault nFault) {
        return Told{false, nLineNum, sNum, nFault, 0, 0, 0, false};
    };
    const std::string sFile = "1=a\n 2x\n+3=b\n\n=c\nq=d\n2147483648=e\n-2147483649\n004 = f\n3=g\n5=h\nmore\n";
    const std::vector<Told> vExpected = {
        Accepted(1, "1").Digits(0, 1).Separator(),
        Accepted(2, " 2x").Sign(1).Digits(1, 2),
        Accepted(3, "+3").Digits(1, 2).Separator(),
        ProblemOf(4, "", NUMFAULT_EMPTY),
        ProblemOf(5, "", NUMFAULT_EMPTY),
        ProblemOf(6, "q", NUMFAULT_NO_DIGITS),
        ProblemOf(7, "2147483648", NUMFAULT_TOO_LARGE).Digits(0, 10),
        ProblemOf(8, "-2147483649", NUMFAULT_TOO_SMALL).Digits(1, 11),
        Accepted(9, "004 ").Digits(0, 3).Separator(),
        ProblemOf(10, "3", NUMFAULT_NONE).Digits(0, 1),
    };
    for (const MsgStopRule nStop : {MSGSTOP_RETURN, MSGSTOP_COUNT_LINES}) {
        SCOPED_TRACE(nStop == MSGSTOP_RETURN ? "return at the stop" : "count lines after the stop");
        std::vector<Told> vTold;
        MsgLoadSetup Setup;
        Setup.pfnProblem = [](const MsgProblem& P, void* pContext) {
            const NumberParts& N = P.Number;
            static_cast<std::vector<Told>*>(pContext)->push_back(
                {false, P.nLineNum, *P.pNum, N.nFault, N.nSign, N.nDigits, N.nDigitsEnd, false});
        };
        Setup.pfnAccepted = [](const MsgAccepted& M, void* pContext) {
            const NumberParts& N = M.Number;
            static_cast<std::vector<Told>*>(pContext)->push_back(
                {true, M.nLineNum, *M.pNum, N.nFault, N.nSign, N.nDigits, N.nDigitsEnd, M.bSeparator});
        };
        Setup.pContext = &vTold;
        Setup.nStop = nStop;
        Setup.pData = sFile.data();
        Setup.nData = sFile.size();
        MessageTable mapMsg;
        MsgLineNum nLineCount = -1;
        EXPECT_EQ(LoadMessageFile(nullptr, mapMsg, Setup, &nLineCount), MSGLOAD_STOPPED);
        EXPECT_EQ(SortedOf(mapMsg), (Sorted{{1, "a"}, {2, ""}, {3, "b"}, {4, " f"}}));
        EXPECT_EQ(nLineCount, nStop == MSGSTOP_RETURN ? 10 : 12);
        ASSERT_EQ(vTold.size(), vExpected.size());
        for (size_t i = 0; i < vTold.size(); ++i) {
            SCOPED_TRACE("report " + std::to_string(i));
            const Told& A = vTold[i];
            const Told& E = vExpected[i];
            EXPECT_EQ(A.bAccepted, E.bAccepted);
            EXPECT_EQ(A.nLineNum, E.nLineNum);
            EXPECT_EQ(A.sNum, E.sNum);
            EXPECT_EQ(A.nFault, E.nFault);
            EXPECT_EQ(A.nSign, E.nSign);
            EXPECT_EQ(A.nDigits, E.nDigits);
            EXPECT_EQ(A.nDigitsEnd, E.nDigitsEnd);
            EXPECT_EQ(A.bSeparator, E.bSeparator);
        }
    }
    // A complete load counts every line in either rule, also without a final line feed.
    const std::string sWhole = "1=a\nx\n2=b";
    for (const MsgStopRule nStop : {MSGSTOP_RETURN, MSGSTOP_COUNT_LINES}) {
        MsgLoadSetup Setup;
        Setup.nStop = nStop;
        Setup.pData = sWhole.data();
        Setup.nData = sWhole.size();
        MessageTable mapMsg;
        MsgLineNum nLineCount = -1;
        EXPECT_EQ(LoadMessageFile(nullptr, mapMsg, Setup, &nLineCount), MSGLOAD_COMPLETE);
        EXPECT_EQ(nLineCount, 3);
    }
}

// What the line callback is told: each line's bytes as the file holds them, where
// it stops, and its place, before the line's problem or message; by either 0x1A
// rule, from a file and from bytes handed over alike, also for the lines after a
// stop that are only counted.
TEST(MessageLoader, LinesAsTheyStand)
{
    struct Line {
        MsgLineNum nLineNum;
        std::string sBytes;
        MsgLineEnd nEnd;
    };
    struct Row {
        const char* pszName;
        std::string sFile;
        std::vector<Line> vEnds;  // Windows reading; empty: the same as the POSIX one
        std::vector<Line> vByte;  // POSIX reading
    };
    // clang-format off
    const Row aRows[] = {
        {"empty", "", {}, {}},
        {"line feeds", "1=a\n\nx\n", {}, {{1, "1=a", MSGEOL_LF}, {2, "", MSGEOL_LF}, {3, "x", MSGEOL_LF}}},
        {"no final line feed", "1=a\n2=b", {}, {{1, "1=a", MSGEOL_LF}, {2, "2=b", MSGEOL_END}}},
        {"cr lf and lone carriage returns", "1=a\r\n2=\rb\r\r\n3=c\r",
         {}, {{1, "1=a", MSGEOL_CRLF}, {2, "2=\rb\r", MSGEOL_CRLF}, {3, "3=c\r", MSGEOL_END}}},
        {"a byte order mark and markup stay", "\xEF\xBB\xBF" "1=a<br/>???\n",
         {}, {{1, "\xEF\xBB\xBF" "1=a<br/>???", MSGEOL_LF}}},
        {"lines after a stop", "2=a\n1=b\nq\n", {}, {{1, "2=a", MSGEOL_LF}, {2, "1=b", MSGEOL_LF}, {3, "q", MSGEOL_LF}}},
        {"control z inside a line", "1=a\n2=b\x1A" "c\r\n3=d\n",
         {{1, "1=a", MSGEOL_LF}, {2, "2=b", MSGEOL_CTRLZ}},
         {{1, "1=a", MSGEOL_LF}, {2, "2=b\x1A" "c", MSGEOL_CRLF}, {3, "3=d", MSGEOL_LF}}},
        {"control z after a carriage return", "1=a\r\x1A\n", {{1, "1=a\r", MSGEOL_CTRLZ}},
         {{1, "1=a\r\x1A", MSGEOL_LF}}},
        {"control z at the start of a line", "1=a\n\x1A" "2=b", {{1, "1=a", MSGEOL_LF}},
         {{1, "1=a", MSGEOL_LF}, {2, "\x1A" "2=b", MSGEOL_END}}},
    };
    // clang-format on
    struct Heard {
        std::vector<Line> vLines;
    };
    const OrnWString sPath = Widen("loader_lines.txt");
    for (const Row& R : aRows) {
        SCOPED_TRACE(R.pszName);
        ASSERT_TRUE(WriteFile(sPath, R.sFile));
        for (const bool bHanded : {false, true}) {
            for (const MsgCtrlZRule nRule : {MSGCTRLZ_ENDS, MSGCTRLZ_BYTE}) {
                Heard H;
                MsgLoadSetup Setup;
                Setup.pfnLine = [](const MsgLine& L, void* pContext) {
                    static_cast<Heard*>(pContext)->vLines.push_back({L.nLineNum, std::string(L.sBytes), L.nEnd});
                };
                Setup.pfnProblem = [](const MsgProblem& P, void* pContext) {
                    EXPECT_EQ(static_cast<MsgLineNum>(static_cast<Heard*>(pContext)->vLines.size()), P.nLineNum);
                };
                Setup.pfnAccepted = [](const MsgAccepted& M, void* pContext) {
                    EXPECT_EQ(static_cast<MsgLineNum>(static_cast<Heard*>(pContext)->vLines.size()), M.nLineNum);
                };
                Setup.pContext = &H;
                Setup.nCtrlZ = nRule;
                Setup.nStop = MSGSTOP_COUNT_LINES;
                Setup.pData = bHanded ? R.sFile.data() : nullptr;
                Setup.nData = bHanded ? R.sFile.size() : 0;
                MessageTable mapMsg;
                LoadMessageFile(sPath.c_str(), mapMsg, Setup);
                const bool bEnds = nRule == MSGCTRLZ_ENDS && R.sFile.find('\x1A') != std::string::npos;
                const std::vector<Line>& vWant = bEnds ? R.vEnds : R.vByte;
                ASSERT_EQ(H.vLines.size(), vWant.size());
                for (size_t i = 0; i < vWant.size(); ++i) {
                    SCOPED_TRACE("line " + std::to_string(i + 1));
                    EXPECT_EQ(H.vLines[i].nLineNum, vWant[i].nLineNum);
                    EXPECT_EQ(H.vLines[i].sBytes, vWant[i].sBytes);
                    EXPECT_EQ(H.vLines[i].nEnd, vWant[i].nEnd);
                }
            }
        }
    }
    RemoveFile(sPath);
}

TEST(MessageLoader, UnopenedFileChangesNothing)
{
    const OrnWString sMissing = Widen("loader_no_such_file.txt");
    RemoveFile(sMissing);
    const OrnWString sInMissingFolder = Widen("loader_no_such_folder/a.txt");
    const OrnWString sFolder = Widen(".");  // a folder is no message file
    for (const WCHAR* pszPath :
         {sMissing.c_str(), sInMissingFolder.c_str(), sFolder.c_str(), static_cast<const WCHAR*>(nullptr)}) {
        MessageTable mapMsg = TableOf({{5, "kept"}});
        size_t nLen = 0;
        const char* pKept = mapMsg.Find(5, nLen);
        const size_t nBuckets = mapMsg.bucket_count();
        const size_t nHeap = mapMsg.HeapBytes();
        Heard H;
        H.pMap = &mapMsg;
        EXPECT_EQ(LoadMessageFile(pszPath, mapMsg, HooksOf(H)), MSGLOAD_NOT_OPENED);
        EXPECT_EQ(SortedOf(mapMsg), (Sorted{{5, "kept"}}));
        // The very table of before: its text where it was, its buckets and memory.
        EXPECT_EQ(mapMsg.Find(5, nLen), pKept);
        EXPECT_EQ(mapMsg.bucket_count(), nBuckets);
        EXPECT_EQ(mapMsg.HeapBytes(), nHeap);
        EXPECT_EQ(H.nOpened, 0);
        EXPECT_TRUE(H.vProblems.empty());
    }
}

TEST(MessageLoader, CallbacksMayBeNull)
{
    const OrnWString sPath = Widen("loader_null_callbacks.txt");
    ASSERT_TRUE(WriteFile(sPath, "1=A\nbad\n0=B\n"));
    MessageTable mapMsg = TableOf({{7, "old"}});
    EXPECT_EQ(LoadMessageFile(sPath.c_str(), mapMsg, MsgLoadSetup()), MSGLOAD_STOPPED);
    EXPECT_EQ(SortedOf(mapMsg), (Sorted{{1, "A"}}));
    RemoveFile(sPath);
}

// Loaded over a table of before or over none, and filled message by message as the
// checker tool fills its own: prepared alike.
TEST(MessageLoader, TableIsPreparedForFourThousand)
{
    const OrnWString sPath = Widen("loader_prepared.txt");
    ASSERT_TRUE(WriteFile(sPath, "1=A\n"));
    MessageTable mapMsg;
    EXPECT_EQ(mapMsg.HeapBytes(), 0u);
    for (int nRound = 0; nRound < 2; ++nRound) {
        EXPECT_EQ(LoadMessageFile(sPath.c_str(), mapMsg, MsgLoadSetup()), MSGLOAD_COMPLETE);
        EXPECT_EQ(mapMsg.max_load_factor(), 1.0f);
        EXPECT_GE(mapMsg.bucket_count(), 4000u);
    }
    MessageTable mapAdded;
    EXPECT_TRUE(mapAdded.emplace(1, "A"));
    EXPECT_FALSE(mapAdded.emplace(1, "B"));
    EXPECT_EQ(TextOf(mapAdded, 1), "A");
    EXPECT_EQ(mapAdded.max_load_factor(), 1.0f);
    EXPECT_GE(mapAdded.bucket_count(), 4000u);
    RemoveFile(sPath);
}

// Past 4000 messages, with lines of every length from 0 to 299 bytes of text, so
// that line ends, and carriage returns apart from their line feeds, fall on every
// offset of whatever the reader's chunks are; one line far longer than any chunk.
TEST(MessageLoader, ManyAndLongLines)
{
    const OrnWString sPath = Widen("loader_many.txt");
    Sorted mapExpected;
    std::string sFile;
    int nNum = 0;
    for (int nRound = 0; nRound < 30; ++nRound) {
        for (int nLen = 0; nLen < 300; ++nLen, nNum += 3) {
            std::string sText(static_cast<size_t>(nLen), static_cast<char>('a' + nNum % 26));
            mapExpected[nNum] = sText;
            sFile += std::to_string(nNum) + "=" + sText + (nNum % 2 ? "\r\n" : "\n");
        }
    }
    const std::string sLong(300000, 'L');
    mapExpected[nNum] = sLong + "\n" + sLong;
    sFile += std::to_string(nNum) + "=" + sLong + "<br/>" + sLong + "\r\n";
    mapExpected[nNum + 1] = "end";
    sFile += std::to_string(nNum + 1) + "=end";
    ASSERT_TRUE(WriteFile(sPath, sFile));

    MessageTable mapMsg;
    Heard H;
    H.pMap = &mapMsg;
    EXPECT_EQ(LoadMessageFile(sPath.c_str(), mapMsg, HooksOf(H)), MSGLOAD_COMPLETE);
    EXPECT_GT(mapMsg.size(), 4000u);
    EXPECT_TRUE(SortedOf(mapMsg) == mapExpected);
    EXPECT_TRUE(H.vProblems.empty());
    RemoveFile(sPath);
}

// A long malformed line is reported whole, and the line count goes on right.
TEST(MessageLoader, LongMalformedLine)
{
    const OrnWString sPath = Widen("loader_long_bad.txt");
    const std::string sBad = "x" + std::string(200000, '=');
    ASSERT_TRUE(WriteFile(sPath, "1=A\n" + sBad + "\r\n2=B\n"));
    MessageTable mapMsg;
    Heard H;
    H.pMap = &mapMsg;
    EXPECT_EQ(LoadMessageFile(sPath.c_str(), mapMsg, HooksOf(H)), MSGLOAD_COMPLETE);
    EXPECT_EQ(SortedOf(mapMsg), (Sorted{{1, "A"}, {2, "B"}}));
    ASSERT_EQ(H.vProblems.size(), 1u);
    EXPECT_EQ(H.vProblems[0].nLineNum, 2);
    EXPECT_TRUE(H.vProblems[0].sLine == sBad);
    EXPECT_EQ(H.vProblems[0].sNum, "x");
    RemoveFile(sPath);
}

// A load makes its table afresh: nothing of the table before shows, a load that
// stops keeps only the new file's first messages, and the records' block keeps no
// room for the text of the line that stopped the load (1 MiB here, never stored).
TEST(MessageLoader, ReloadStartsAfresh)
{
    const OrnWString sFirst = Widen("loader_reload_first.txt");
    const OrnWString sSecond = Widen("loader_reload_second.txt");
    Sorted mapFirst, mapSecond;
    size_t nFirstBytes = 0;  // its texts with their zero bytes
    std::string sFile;
    for (int n = 0; n < 5000; ++n) {
        const std::string sText(n % 7 == 0 ? 3000 : static_cast<size_t>(n % 50), static_cast<char>('a' + n % 26));
        mapFirst[2 * n] = sText;
        nFirstBytes += sText.size() + 1;
        sFile += std::to_string(2 * n) + "=" + sText + "\n";
    }
    sFile += "1=" + std::string(1 << 20, 'h') + "\n";  // stops the load; the line's text is never stored
    ASSERT_TRUE(WriteFile(sFirst, sFile));
    sFile.clear();
    for (int n = 0; n < 3000; ++n) {
        const std::string sText = "second " + std::to_string(n);
        mapSecond[3 * n + 1] = sText;
        sFile += std::to_string(3 * n + 1) + "=" + sText + "\n";
    }
    sFile += "5=out of order\n7=never\n";
    ASSERT_TRUE(WriteFile(sSecond, sFile));

    MessageTable mapMsg;
    for (int nRound = 0; nRound < 2; ++nRound) {
        EXPECT_EQ(LoadMessageFile(sFirst.c_str(), mapMsg, MsgLoadSetup()), MSGLOAD_STOPPED);
        EXPECT_TRUE(SortedOf(mapMsg) == mapFirst);
        // The texts, a record's head and at most 3 bytes of alignment per entry, the
        // buckets of 8 bytes.
        EXPECT_LE(mapMsg.HeapBytes(),
                  nFirstBytes + (MSGRECORD_HEAD + 3) * mapFirst.size() + 2 * sizeof(uint32_t) * mapMsg.bucket_count());
        EXPECT_EQ(LoadMessageFile(sSecond.c_str(), mapMsg, MsgLoadSetup()), MSGLOAD_STOPPED);
        EXPECT_TRUE(SortedOf(mapMsg) == mapSecond);
    }
    RemoveFile(sFirst);
    RemoveFile(sSecond);
}

// Loads over loads: the memory that the table holds after a load of a file is the
// same however often it was loaded before, and whatever was loaded in between; so
// is the heap of the whole program (where the C library tells it) from one round of
// loads to the next. The heap is first read after two rounds, when the test's own
// trace has its memory, and glibc has settled its caches of freed blocks and the
// size from which it maps a block by itself, which it raises when such a block is
// freed: the first round's large records were mapped, and the later ones not.
TEST(MessageLoader, MemoryDoesNotGrowAcrossLoads)
{
    const OrnWString sLarge = Widen("loader_memory_large.txt");
    const OrnWString sSmall = Widen("loader_memory_small.txt");
    std::string sFile;
    for (int n = 0; n < 20000; ++n)
        sFile += std::to_string(n) + "=" + std::string(static_cast<size_t>(n % 90), 'm') + "<br/>\n";
    ASSERT_TRUE(WriteFile(sLarge, sFile));
    ASSERT_TRUE(WriteFile(sSmall, "1=one\n2=two\n"));

    MessageTable mapMsg;
    ASSERT_EQ(LoadMessageFile(sLarge.c_str(), mapMsg, MsgLoadSetup()), MSGLOAD_COMPLETE);
    const size_t nLarge = mapMsg.HeapBytes();
    ASSERT_EQ(LoadMessageFile(sSmall.c_str(), mapMsg, MsgLoadSetup()), MSGLOAD_COMPLETE);
    const size_t nSmall = mapMsg.HeapBytes();
    EXPECT_LT(nSmall, nLarge / 10);
#ifdef __GLIBC__
    size_t nHeapSettled = 0;
#endif
    for (int nRound = 0; nRound < 6; ++nRound) {
        SCOPED_TRACE("round " + std::to_string(nRound));
        ASSERT_EQ(LoadMessageFile(sLarge.c_str(), mapMsg, MsgLoadSetup()), MSGLOAD_COMPLETE);
        EXPECT_EQ(mapMsg.HeapBytes(), nLarge);
        ASSERT_EQ(LoadMessageFile(sLarge.c_str(), mapMsg, MsgLoadSetup()), MSGLOAD_COMPLETE);
        EXPECT_EQ(mapMsg.HeapBytes(), nLarge);
        ASSERT_EQ(LoadMessageFile(sSmall.c_str(), mapMsg, MsgLoadSetup()), MSGLOAD_COMPLETE);
        EXPECT_EQ(mapMsg.HeapBytes(), nSmall);
#ifdef __GLIBC__
        const struct mallinfo2 Info = mallinfo2();
        if (nRound == 1) {
            nHeapSettled = Info.uordblks + Info.hblkhd;
        } else if (nRound > 1) {
            EXPECT_EQ(Info.uordblks + Info.hblkhd, nHeapSettled);
        }
#endif
    }
    RemoveFile(sLarge);
    RemoveFile(sSmall);
}

// The standard hash (the number itself) puts multiples of the bucket count all in
// one bucket; the table's own must spread them, and every other regular pattern a
// file may hold, as it spreads random numbers. Checked by the bucket each number
// lands in, not by a time.
TEST(MsgNumHash, RegularNumbersSpreadOverTheBuckets)
{
    const OrnWString sPath = Widen("loader_spread.txt");
    const long long SPREAD_COUNT = 32000;
    auto LoadNumbers = [&](long long nFirst, long long nStep, MessageTable& mapMsg) {
        std::string sFile;
        for (long long i = 0; i < SPREAD_COUNT; ++i)
            sFile += std::to_string(nFirst + i * nStep) + "=x\n";
        EXPECT_TRUE(WriteFile(sPath, sFile));
        return LoadMessageFile(sPath.c_str(), mapMsg, MsgLoadSetup());
    };
    // The bucket count after SPREAD_COUNT messages, which the numbers do not change.
    MessageTable mapFirst;
    ASSERT_EQ(LoadNumbers(0, 1, mapFirst), MSGLOAD_COMPLETE);
    const long long nBuckets = static_cast<long long>(mapFirst.bucket_count());
    ASSERT_GE(nBuckets, SPREAD_COUNT);

    std::vector<std::pair<std::string, long long>> vSteps = {{"step 1", 1},
                                                             {"step 2", 2},
                                                             {"step 3", 3},
                                                             {"step 7", 7},
                                                             {"step 100", 100},
                                                             {"step 255", 255},
                                                             {"step 257", 257},
                                                             {"step 1000", 1000},
                                                             {"step 4001", 4001},
                                                             {"step 65535", 65535},
                                                             {"multiples of the bucket count", nBuckets},
                                                             {"one below the bucket count", nBuckets - 1},
                                                             {"one above the bucket count", nBuckets + 1},
                                                             {"twice the bucket count", 2 * nBuckets},
                                                             {"half the bucket count", nBuckets / 2}};
    for (int k = 1; k <= 16; ++k)
        vSteps.push_back({"multiples of 2^" + std::to_string(k), 1LL << k});
    for (const auto& Step : vSteps) {
        SCOPED_TRACE(Step.first);
        ASSERT_LE((SPREAD_COUNT - 1) * Step.second + 7, static_cast<long long>(INT_MAX));
        MessageTable mapMsg;
        ASSERT_EQ(LoadNumbers(7, Step.second, mapMsg), MSGLOAD_COMPLETE);
        ASSERT_EQ(static_cast<long long>(mapMsg.size()), SPREAD_COUNT);
        ASSERT_EQ(static_cast<long long>(mapMsg.bucket_count()), nBuckets);
        size_t nLargest = 0, nUsed = 0;
        for (size_t b = 0; b < mapMsg.bucket_count(); ++b) {
            nLargest = std::max(nLargest, mapMsg.bucket_size(b));
            nUsed += mapMsg.bucket_size(b) ? 1 : 0;
        }
        // Random numbers: about 63% of the buckets used, none with more than 8.
        EXPECT_LE(nLargest, 10u);
        EXPECT_GE(static_cast<double>(nUsed), 0.5 * static_cast<double>(SPREAD_COUNT));
    }
    RemoveFile(sPath);
}

// A catalogue numbered as most are, from near 0 up with small gaps, shares buckets
// no more than the standard hash lets it (the number itself as the bucket, in as
// many buckets: each number a bucket of its own until the numbers wrap round the
// bucket count) while its numbers stay below 16384, and beyond that no more than
// random numbers would. Random buckets shared about half as many again below.
TEST(MsgNumHash, CatalogueNumbersShareFewBuckets)
{
    const OrnWString sPath = Widen("loader_shared.txt");
    for (const int nCount : {3000, 8000, 40000}) {
        SCOPED_TRACE(std::to_string(nCount) + " messages");
        std::string sFile;
        std::vector<int> vNums;
        unsigned nRandom = 12345;
        for (int i = 0, nNum = 0; i < nCount; ++i) {
            nRandom = nRandom * 1103515245u + 12345u;
            nNum += 1 + static_cast<int>((nRandom >> 16) % 3);
            sFile += std::to_string(nNum) + "=x\n";
            vNums.push_back(nNum);
        }
        ASSERT_TRUE(WriteFile(sPath, sFile));
        MessageTable mapMsg;
        ASSERT_EQ(LoadMessageFile(sPath.c_str(), mapMsg, MsgLoadSetup()), MSGLOAD_COMPLETE);
        const size_t nBuckets = mapMsg.bucket_count();
        ASSERT_EQ(nBuckets & (nBuckets - 1), 0u);
        std::vector<size_t> vStandard(nBuckets);
        for (const int nNum : vNums)
            ++vStandard[static_cast<size_t>(nNum) & (nBuckets - 1)];
        size_t nShared = 0, nStandardShared = 0;
        for (size_t b = 0; b < nBuckets; ++b) {
            nShared += mapMsg.bucket_size(b) > 1 ? mapMsg.bucket_size(b) : 0;
            nStandardShared += vStandard[b] > 1 ? vStandard[b] : 0;
        }
        const double nLoad = static_cast<double>(nCount) / static_cast<double>(nBuckets);
        const double nRandomShared = (1.0 - std::exp(-nLoad)) * nCount;
        EXPECT_LE(static_cast<double>(nShared),
                  nCount < 8192 ? static_cast<double>(nStandardShared) + 0.05 * nCount : nRandomShared + 0.05 * nCount);
    }
    RemoveFile(sPath);
}

// The records keep no hash code: a record's head is the number, the link and the
// length. The hash is cheap and deterministic, and it lays out every aligned block
// of as many numbers as there are buckets over all the buckets, one number to each,
// the blocks moved against each other.
TEST(MsgNumHash, TableKeepsNoHashCodes)
{
    static_assert(MSGRECORD_HEAD == sizeof(MsgRecord::nNum) + sizeof(MsgRecord::nNext) + sizeof(MSGRECORD_LONG),
                  "a record holds a hash code");
    static_assert(noexcept(MsgNumHash()(0, MSGTABLE_FIRST_BITS)), "the hash may throw");
    const MsgNumHash Hash;
    for (const unsigned nBits : {MSGTABLE_FIRST_BITS, 15u, 20u}) {
        SCOPED_TRACE(std::to_string(nBits) + " bits of buckets");
        const long long nBuckets = 1LL << nBits;
        EXPECT_EQ(Hash(12345, nBits), Hash(12345, nBits));
        for (const long long nBlock : {0LL, 1LL, 2LL, 0x48DLL, (static_cast<long long>(INT_MAX) >> nBits)}) {
            SCOPED_TRACE("block " + std::to_string(nBlock));
            std::vector<bool> vTaken(static_cast<size_t>(nBuckets));
            size_t nTaken = 0;
            const long long nFirst = nBlock << nBits;
            for (long long n = nFirst; n < nFirst + nBuckets; ++n) {
                const size_t nBucket = Hash(static_cast<int>(n), nBits);
                ASSERT_LT(nBucket, static_cast<size_t>(nBuckets));
                nTaken += vTaken[nBucket] ? 0 : 1;
                vTaken[nBucket] = true;
            }
            EXPECT_EQ(nTaken, static_cast<size_t>(nBuckets));
            if (nBlock != 0) {
                EXPECT_NE(Hash(static_cast<int>(nFirst), nBits), Hash(0, nBits)) << "the block did not move";
            }
        }
    }
}

TEST(MessageLoader, PathOutsideAscii)
{
    const OrnWString sPath = ORN_W("loader_\u00e9t\u00e9_\u65e5\u672c.txt");
    ASSERT_TRUE(WriteFile(sPath, "3=\xC3\xA9t\xC3\xA9\n"));
    MessageTable mapMsg;
    EXPECT_EQ(LoadMessageFile(sPath.c_str(), mapMsg, MsgLoadSetup()), MSGLOAD_COMPLETE);
    EXPECT_EQ(SortedOf(mapMsg), (Sorted{{3, "\xC3\xA9t\xC3\xA9"}}));
    RemoveFile(sPath);
}

}  // namespace
