// What the builds load from a file's bytes. The loading itself is the library's own
// loader, told which 0x1A rule to follow; this file only prepares its input (a 16- or
// 32-bit file decoded, for fix and the PO commands) and compares what comes out.
#include "OrnmsgReading.h"

#include "OrnmsgFiles.h"
#include "OrnmsgText.h"

#include <algorithm>
#include <climits>
#include <cstring>

using orncatalog::HandOutMessage;
using orncatalog::LoadMessageFile;
using orncatalog::MsgAccepted;
using orncatalog::MSGCTRLZ_BYTE;
using orncatalog::MSGCTRLZ_ENDS;
using orncatalog::MSGCTRLZ_PLATFORM;
using orncatalog::MsgCtrlZRule;
using orncatalog::MsgHandOut;
using orncatalog::MsgLine;
using orncatalog::MsgLineNum;
using orncatalog::MSGLOAD_STOPPED;
using orncatalog::MsgLoadSetup;
using orncatalog::MSGPROB_MALFORMED;
using orncatalog::MSGPROB_OUT_OF_ORDER;
using orncatalog::MsgProblem;
using orncatalog::MSGSTOP_COUNT_LINES;

namespace {

unsigned char Byte(const std::string& s, size_t i)
{
    return static_cast<unsigned char>(s[i]);
}

const unsigned long REPLACEMENT_CHAR = 0xFFFD;

// A text up to its first zero byte, which is what a host gets.
std::string UpToNul(const char* pText, size_t nLen)
{
    const void* pNul = std::memchr(pText, 0, nLen);
    return std::string(pText, pNul ? static_cast<size_t>(static_cast<const char*>(pNul) - pText) : nLen);
}

// Looks like 32-bit units of one byte order: every unit below 0x110000, and nearly
// every one a character other than U+0000.
bool LooksLikeUtf32(const std::string& s, bool bBigEndian)
{
    if (s.size() < 4 || s.size() % 4 != 0)
        return false;
    size_t nChars = 0;
    const size_t nUnits = s.size() / 4;
    for (size_t k = 0; k < nUnits; ++k) {
        const size_t i = 4 * k;
        const unsigned char b0 = Byte(s, i + (bBigEndian ? 3 : 0));  // least significant
        const unsigned char b1 = Byte(s, i + (bBigEndian ? 2 : 1));
        const unsigned char b2 = Byte(s, i + (bBigEndian ? 1 : 2));
        const unsigned char b3 = Byte(s, i + (bBigEndian ? 0 : 3));  // most significant
        if (b3 != 0 || b2 > 0x10)
            return false;
        if (b0 | b1 | b2)
            ++nChars;
    }
    return nChars * 10 >= nUnits * 9;
}

// Looks like 16-bit units: many units with a zero high byte (the digits, "=" and line
// ends of every message file among them), hardly any the other way round.
bool LooksLikeUtf16(const std::string& s, bool bBigEndian)
{
    if (s.size() < 2 || s.size() % 2 != 0)
        return false;
    size_t nThisWay = 0;
    size_t nOtherWay = 0;
    const size_t nUnits = s.size() / 2;
    for (size_t k = 0; k < nUnits; ++k) {
        const unsigned char bLow = Byte(s, 2 * k + (bBigEndian ? 1 : 0));
        const unsigned char bHigh = Byte(s, 2 * k + (bBigEndian ? 0 : 1));
        if (bHigh == 0 && bLow != 0)
            ++nThisWay;
        else if (bLow == 0 && bHigh != 0)
            ++nOtherWay;
    }
    return nThisWay * 10 >= nUnits * 4 && nOtherWay * 10 <= nThisWay;
}

// A reading being made, and the hooks that hear it.
struct ReadContext {
    Reading& Read;
    ReadingHooks* pHooks;  // or null
};

void OnLine(const MsgLine& Line, void* pContext)
{
    ReadContext& Context = *static_cast<ReadContext*>(pContext);
    if (Context.Read.nCtrlZLine == 0 && std::memchr(Line.sBytes.data(), 0x1A, Line.sBytes.size()))
        Context.Read.nCtrlZLine = LineOf(Line.nLineNum);
    if (Context.pHooks)
        Context.pHooks->OnLine(Line);
}

void OnProblem(const MsgProblem& Problem, void* pContext)
{
    ReadContext& Context = *static_cast<ReadContext*>(pContext);
    if (Problem.nKind == MSGPROB_MALFORMED)
        ++Context.Read.nSkipped;
    else if (Problem.nKind == MSGPROB_OUT_OF_ORDER)
        Context.Read.Stop =
            LoadStop{LineOf(Problem.nLineNum), Problem.nNum, Problem.nPrevNum, LineOf(Problem.nPrevLineNum)};
    else
        return;  // bytes handed over are never a read error; the tool read the file itself
    if (Context.pHooks)
        Context.pHooks->OnProblem(Problem);
}

void OnAccepted(const MsgAccepted& Msg, void* pContext)
{
    ReadContext& Context = *static_cast<ReadContext*>(pContext);
    Context.Read.vMessages.push_back(MessageAt{Msg.nNum, LineOf(Msg.nLineNum)});
    if (Context.pHooks)
        Context.pHooks->OnAccepted(Msg);
}

}  // namespace

WideEncoding DetectWide(const std::string& s)
{
    WideEncoding Enc;
    Enc.bBom = true;
    if (s.size() >= 4 && s.compare(0, 4, std::string("\xFF\xFE\0\0", 4)) == 0)
        Enc.nKind = WIDE_UTF32LE;
    else if (s.size() >= 4 && s.compare(0, 4, std::string("\0\0\xFE\xFF", 4)) == 0)
        Enc.nKind = WIDE_UTF32BE;
    else if (s.size() >= 2 && s.compare(0, 2, "\xFF\xFE") == 0)
        Enc.nKind = WIDE_UTF16LE;
    else if (s.size() >= 2 && s.compare(0, 2, "\xFE\xFF") == 0)
        Enc.nKind = WIDE_UTF16BE;
    if (Enc.nKind != WIDE_NONE)
        return Enc;
    Enc.bBom = false;
    // An 8-bit message file holds no zero byte, or hardly any.
    if (s.find('\0') == std::string::npos)
        return Enc;
    if (LooksLikeUtf32(s, false))
        Enc.nKind = WIDE_UTF32LE;
    else if (LooksLikeUtf32(s, true))
        Enc.nKind = WIDE_UTF32BE;
    else if (LooksLikeUtf16(s, false))
        Enc.nKind = WIDE_UTF16LE;
    else if (LooksLikeUtf16(s, true))
        Enc.nKind = WIDE_UTF16BE;
    return Enc;
}

std::string DescribeWide(const WideEncoding& Enc)
{
    const bool b32 = Enc.nKind == WIDE_UTF32LE || Enc.nKind == WIDE_UTF32BE;
    const bool bBig = Enc.nKind == WIDE_UTF16BE || Enc.nKind == WIDE_UTF32BE;
    return std::string(b32 ? "UTF-32" : "UTF-16") + " (" + (bBig ? "big" : "little") + "-endian, " +
           (Enc.bBom ? "with a byte order mark" : "told by its zero bytes") + ")";
}

std::string DecodeWide(const std::string& s, const WideEncoding& Enc, int& nReplaced)
{
    nReplaced = 0;
    std::string sOut;
    const bool bBig = Enc.nKind == WIDE_UTF16BE || Enc.nKind == WIDE_UTF32BE;
    const bool b32 = Enc.nKind == WIDE_UTF32LE || Enc.nKind == WIDE_UTF32BE;
    const size_t nUnit = b32 ? 4 : 2;  // bytes of a unit
    auto Unit = [&](size_t i) -> unsigned long {
        unsigned long nCode = 0;
        for (size_t k = 0; k < nUnit; ++k)
            nCode |= static_cast<unsigned long>(Byte(s, i + (bBig ? nUnit - 1 - k : k))) << (8 * k);
        return nCode;
    };
    size_t i = Enc.bBom ? nUnit : 0;
    while (i + nUnit <= s.size()) {
        unsigned long nCode = Unit(i);
        i += nUnit;
        // A surrogate pair is one character in UTF-16 alone; anything else that is no
        // scalar value becomes U+FFFD.
        if (!b32 && nCode >= 0xD800 && nCode <= 0xDBFF && i + nUnit <= s.size() && Unit(i) >= 0xDC00 &&
            Unit(i) <= 0xDFFF) {
            nCode = 0x10000 + ((nCode - 0xD800) << 10) + (Unit(i) - 0xDC00);
            i += nUnit;
        } else if (nCode > 0x10FFFF || (nCode >= 0xD800 && nCode <= 0xDFFF)) {
            nCode = REPLACEMENT_CHAR;
            ++nReplaced;
        }
        AppendUtf8(sOut, nCode);
    }
    // A last unit cut short.
    if (i < s.size()) {
        AppendUtf8(sOut, REPLACEMENT_CHAR);
        ++nReplaced;
    }
    return sOut;
}

bool HasUtf8Bom(const std::string& sBytes)
{
    return sBytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
}

int LineOf(MsgLineNum nLineNum)
{
    return nLineNum < INT_MAX ? static_cast<int>(nLineNum) : INT_MAX;
}

std::string Reading::HandedOutBytes(int nNum) const
{
    size_t nLen = 0;
    const char* pText = mapMsg.Find(nNum, nLen);
    return pText ? UpToNul(pText, nLen) : std::string();
}

std::string Reading::HandedOutText(int nNum) const
{
    return HandedOutUtf8(HandedOutBytes(nNum), nCodePage);
}

namespace {

// Loads the file at pszPath, or the bytes of Setup when it holds them, into Read.
void Load(const WCHAR* pszPath, MsgLoadSetup& Setup, MsgCtrlZRule nRule, unsigned nCodePage, ReadingHooks* pHooks,
          Reading& Read)
{
    Read.nCodePage = nCodePage;
    ReadContext Context{Read, pHooks};
    Setup.pfnProblem = OnProblem;
    Setup.pfnAccepted = OnAccepted;
    Setup.pfnLine = OnLine;
    Setup.pContext = &Context;
    Setup.nCtrlZ = nRule;
    // A file's lines are all counted, also those after a stop, for the diagnostics.
    Setup.nStop = MSGSTOP_COUNT_LINES;
    MsgLineNum nLineCount = 0;
    Read.nResult = LoadMessageFile(pszPath, Read.mapMsg, Setup, &nLineCount);
    Read.nLineCount = LineOf(nLineCount);
}

}  // namespace

Reading ReadMessages(std::string_view sBytes, MsgCtrlZRule nRule, unsigned nCodePage, ReadingHooks* pHooks)
{
    Reading Read;
    MsgLoadSetup Setup;
    Setup.pData = sBytes.data();
    Setup.nData = sBytes.size();
    Load(nullptr, Setup, nRule, nCodePage, pHooks, Read);
    return Read;
}

bool ReadMessageFile(const WCHAR* pszPath, MsgCtrlZRule nRule, unsigned nCodePage, Reading& Read)
{
    MsgLoadSetup Setup;
    Load(pszPath, Setup, nRule, nCodePage, nullptr, Read);
    return Read.nResult != orncatalog::MSGLOAD_NOT_OPENED && Read.nResult != orncatalog::MSGLOAD_READ_ERROR;
}

std::vector<std::string> LinesOf(const std::string& sBytes)
{
    struct LineList : ReadingHooks {
        std::vector<std::string> vLines;
        void OnLine(const MsgLine& Line) override { vLines.emplace_back(Line.sBytes); }
    } Lines;
    ReadMessages(sBytes, MSGCTRLZ_BYTE, 1252, &Lines);
    return std::move(Lines.vLines);
}

StopCause DescribeStopCause(const Reading& Read)
{
    const LoadStop& Stop = Read.Stop;
    const std::string sNum = "message number " + Dec(Stop.nNum);
    // Before any message every number that stops the load is negative.
    if (Stop.nPrevNum < 0)
        return StopCause{RULE_NEGATIVE, sNum + " is negative", 0};
    StopCause Cause{Stop.nNum < 0 ? RULE_NEGATIVE : RULE_OUT_OF_ORDER,
                    sNum + " is not above " + Dec(Stop.nPrevNum) + " on line " + Dec(Stop.nPrevLineNum), 0};
    // The messages are in number order.
    const auto It = std::lower_bound(Read.vMessages.begin(), Read.vMessages.end(), Stop.nNum,
                                     [](const MessageAt& Msg, int nNum) { return Msg.nNum < nNum; });
    if (It != Read.vMessages.end() && It->nNum == Stop.nNum) {
        Cause.nRule = RULE_DUPLICATE;
        Cause.nFirstLine = It->nLineNum;
    }
    return Cause;
}

std::vector<int> Disagreements(const Reading& A, const Reading& B)
{
    // What matters is what a host gets: the texts up to their first zero byte.
    std::vector<int> vNums;
    size_t nLen = 0;
    for (const MessageAt& Msg : A.vMessages)
        if (!B.mapMsg.Find(Msg.nNum, nLen) || A.HandedOutBytes(Msg.nNum) != B.HandedOutBytes(Msg.nNum))
            vNums.push_back(Msg.nNum);
    for (const MessageAt& Msg : B.vMessages)
        if (!A.mapMsg.Find(Msg.nNum, nLen))
            vNums.push_back(Msg.nNum);
    std::sort(vNums.begin(), vNums.end());
    return vNums;
}

std::string DescribeCtrlZ(const std::vector<int>& vDisputed)
{
    const std::string sWhere = "a byte 0x1A ends the file here for the Windows build, but the POSIX builds read on";
    if (vDisputed.empty())
        return sWhere + "; both load the same messages";
    return sWhere + ", so they disagree on " + (vDisputed.size() == 1 ? "message " : "messages ") +
           ListNumbers(vDisputed, 10);
}

ChosenReading ChooseReading(std::string sFileBytes, ReadingChoice nChoice, unsigned nCodePage)
{
    ChosenReading Chosen;
    Chosen.Wide = DetectWide(sFileBytes);
    if (Chosen.Wide.nKind != WIDE_NONE)
        sFileBytes = DecodeWide(sFileBytes, Chosen.Wide, Chosen.nReplaced);
    std::string_view sBytes = sFileBytes;
    if (HasUtf8Bom(sFileBytes)) {
        Chosen.bUtf8Bom = true;
        sBytes.remove_prefix(3);
    }
    Chosen.bPosix = nChoice == CHOICE_POSIX;
    Reading Posix = ReadMessages(sBytes, MSGCTRLZ_BYTE, nCodePage);
    Chosen.nCtrlZLine = Posix.nCtrlZLine;
    if (Chosen.nCtrlZLine == 0) {
        Chosen.Read = std::move(Posix);
        return Chosen;
    }
    Reading Windows = ReadMessages(sBytes, MSGCTRLZ_ENDS, nCodePage);
    Chosen.vDisputed = Disagreements(Windows, Posix);
    Chosen.Read = Chosen.bPosix ? std::move(Posix) : std::move(Windows);
    return Chosen;
}

MsgCtrlZRule ReadingRule(ReadingChoice nChoice)
{
    return nChoice == CHOICE_WINDOWS ? MSGCTRLZ_ENDS : nChoice == CHOICE_POSIX ? MSGCTRLZ_BYTE : MSGCTRLZ_PLATFORM;
}

HandedOut HandOut(const Reading& Read, int nNum)
{
    OrnWString sWide;
    const MsgHandOut How = HandOutMessage(Read.mapMsg, nNum, sWide);
    HandedOut Out{How.bFound, How.nCodePage != CP_UTF8, std::string()};
    // The rule tells UTF-8 from the ANSI code page; the one of Read is not always
    // that of this system.
    Out.sText = Out.bAnsi ? Read.HandedOutText(nNum) : Utf8Of(sWide);
    return Out;
}

int LoadForShow(const Argument& Arg, MsgCtrlZRule nRule, unsigned nCodePage, Reading& Read)
{
    InputFile File;
    std::string sReason;
    if (!ReadInput(Arg, File, sReason)) {
        CannotRead(File.sName, sReason);
        return EXIT_TROUBLE;
    }
    Read = ReadMessages(File.sBytes, nRule, nCodePage);
    if (Read.nResult != MSGLOAD_STOPPED)
        return EXIT_CLEAN;
    PrintErr("ornmsg: " + File.sName + ":" + Dec(Read.Stop.nLineNum) +
             ": a message number out of order stops the load here; the messages after it are missing (see ornmsg "
             "check)\n");
    return EXIT_FOUND;
}
