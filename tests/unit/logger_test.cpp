// ornlogger::Logger against in-memory sinks: line layout per flag word, level
// filtering, sink order, ownership, the lock.
#include "Logger.h"
#include "OrnPlatform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <ctime>
#include <future>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using ornlogger::Logger;

namespace {

// The local time of nTime in the log's pattern.
std::string FormatLocal(time_t nTime)
{
    // ExpectLine compares this text with what the logger wrote, so the pattern here and the
    // logger's must stay the same.
    struct tm Tm;
#ifdef _WIN32
    // The two calls take their arguments in opposite order: the Windows one has the result first,
    // the POSIX one the time first.
    localtime_s(&Tm, &nTime);
#else
    localtime_r(&nTime, &Tm);
#endif
    // The pattern gives 19 characters, as in "2001/02/03 04:05:06", plus the terminator.
    // ExpectLine cuts the date out by that length, so a change of pattern must change the 19 there
    // too.
    char szBuff[32];
    strftime(szBuff, sizeof(szBuff), "%Y/%m/%d %H:%M:%S", &Tm);
    return szBuff;
}

// The id is that of the thread that calls this, so the line under test must have been logged by
// the same thread. The cast makes the expected text signed: an id above INT32_MAX is expected as a
// negative number.
std::string ThreadIdText()
{
    return std::to_string(static_cast<int32_t>(GetCurrentThreadId()));
}

// Checks sLine against sPattern, where "{TID}" stands for the calling thread's id
// and "{DT}" for a local date and time between nBefore and nAfter.
void ExpectLine(const std::string& sLine, std::string sPattern, time_t nBefore, time_t nAfter)
{
    // This comes before the search for "{DT}" because the real id differs in length from its
    // placeholder, and the offsets below are taken from the finished pattern. The loop ends
    // because an id holds no braces.
    for (size_t nPos; (nPos = sPattern.find("{TID}")) != std::string::npos;)
        sPattern.replace(nPos, 5, ThreadIdText());
    // One "{DT}" is handled, the first. A second in a pattern would be compared as plain text.
    const size_t nDt = sPattern.find("{DT}");
    if (nDt == std::string::npos) {
        EXPECT_EQ(sLine, sPattern);
        return;
    }
    // 4 is the length of "{DT}" in the pattern; the 19 below is the length of the date and time
    // that replace it in the line.
    const std::string sTail = sPattern.substr(nDt + 4);
    // For "{DT} m\n" the tail is " m\n", so the line must be 0 + 19 + 3 = 22 characters. The
    // length is asserted first because substr throws when its start lies past the end of a short
    // line. A failed ASSERT leaves this helper, not the test that called it.
    ASSERT_EQ(sLine.size(), nDt + 19 + sTail.size()) << sLine;
    EXPECT_EQ(sLine.substr(0, nDt), sPattern.substr(0, nDt)) << sLine;
    EXPECT_EQ(sLine.substr(nDt + 19), sTail) << sLine;
    const std::string sDateTime = sLine.substr(nDt, 19);
    bool bInRange = false;
    // The clock may tick between the two readings around the call, so any second from nBefore to
    // nAfter is accepted.
    for (time_t n = nBefore; n <= nAfter && !bInRange; ++n)
        bInRange = sDateTime == FormatLocal(n);
    EXPECT_TRUE(bInRange) << sDateTime << " is not the local time of the call";
}

// One call of the six-argument Log and the exact line it must give. The texts may be null, which
// the logger has to treat as empty.
struct LayoutCase {
    uint32_t nFlags;
    int32_t nLevel;
    const char* szText1;
    int32_t nNumber;
    const char* szText2;
    const char* szMsg;
    const char* szExpected;  // the line; {DT} date and time, {TID} thread id
};

// The fields have a fixed order whatever the flags: date and time, thread id, name, level, second
// text, first text, number, message. A field that is switched on keeps its space even when its
// text is empty or null, so both texts null give "  m". Bits above 0x7F change nothing: 0xFFFFFFFF
// prints the same fields as 0x7F, and 0xFFFFFF80 leaves the bare message.
const LayoutCase s_aLayoutCases[] = {
    {0, LOG_INF, "a", 5, "b", "msg", "msg\n"},
    {0, LOG_DBG, nullptr, 0, nullptr, "plain", "plain\n"},
    {0, LOG_INF, "a", 5, "b", "", "\n"},
    {0, LOG_INF, nullptr, 0, nullptr, nullptr, "\n"},
    {0x6E, LOG_WRN, "a", 12, "b", "msg", "{DT} Ornlib WRN b 12 msg\n"},
    {0x7F, LOG_DBG, "a", -7, "b", "m", "{DT} {TID} Ornlib DBG b a -7 m\n"},
    {0xFFFFFFFF, LOG_ERR, "a", 0, "b", "m", "{DT} {TID} Ornlib ERR b a 0 m\n"},
    {0xFFFFFF80, LOG_ERR, "a", 1, "b", "m", "m\n"},
    {LOGF_TEXT2, LOG_INF, "a", 1, "", "x", " x\n"},
    {LOGF_LEVEL, LOG_ERR, "a", 1, "b", "", "ERR \n"},
    {LOGF_TEXT1, LOG_INF, "t1", 1, "t2", "m", "t1 m\n"},
    {LOGF_TEXT2, LOG_INF, "t1", 1, "t2", "m", "t2 m\n"},
    {LOGF_TEXT1 | LOGF_TEXT2, LOG_INF, nullptr, 1, nullptr, "m", "  m\n"},
    {LOGF_TEXT1 | LOGF_NUMBER, LOG_INF, "", 3, "", nullptr, " 3 \n"},
    {LOGF_NUMBER, LOG_INF, "a", INT_MIN, "b", "m", "-2147483648 m\n"},
    {LOGF_NUMBER, LOG_INF, "a", INT_MAX, "b", "m", "2147483647 m\n"},
    {LOGF_NAME, LOG_INF, "a", 1, "b", "m", "Ornlib m\n"},
    {LOGF_THREADID, LOG_INF, "a", 1, "b", "m", "{TID} m\n"},
    {LOGF_DATETIME, LOG_INF, "a", 1, "b", "m", "{DT} m\n"},
    {LOGF_DATETIME | LOGF_NAME, LOG_INF, "a", 1, "b", "", "{DT} Ornlib \n"},
    {LOGF_LEVEL, LOG_DBG, "a", 1, "b", "m", "DBG m\n"},
    {LOGF_LEVEL, LOG_INF, "a", 1, "b", "m", "INF m\n"},
    {LOGF_LEVEL, LOG_WRN, "a", 1, "b", "m", "WRN m\n"},
    // Levels without a tag of their own share one.
    {LOGF_LEVEL, 0, "a", 1, "b", "m", "UNK m\n"},
    {LOGF_LEVEL, 5, "a", 1, "b", "m", "UNK m\n"},
    {LOGF_LEVEL, -1, "a", 1, "b", "m", "UNK m\n"},
    {LOGF_LEVEL, INT_MIN, "a", 1, "b", "m", "UNK m\n"},
    {LOGF_LEVEL | LOGF_TEXT1, INT_MAX, "a", 1, "b", "m", "UNK a m\n"},
    // Texts go out byte for byte: line feeds, UTF-8, other bytes.
    {0, LOG_INF, "a", 1, "b", "one\ntwo\n", "one\ntwo\n\n"},
    {LOGF_TEXT1, LOG_INF, "caf\xC3\xA9", 1, "b", "\xE2\x82\xAC \xE9\xFF", "caf\xC3\xA9 \xE2\x82\xAC \xE9\xFF\n"},
};

TEST(LoggerLayout, FlagWordsAndLevelsGiveExactLines)
{
    // A new sink and logger for each row, so the sink holds exactly one line and no row depends on
    // the one before.
    for (const LayoutCase& Case : s_aLayoutCases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << Case.nFlags << std::dec << " level " << Case.nLevel
                                        << " expected " << Case.szExpected);
        std::ostringstream Sink;
        Logger Log(LOG_DBG, "Ornlib", true, 0);
        // The lowest minimum there is lets the rows with negative levels through, INT_MIN
        // included. The logger's own default, LOG_DBG, would drop the INT_MIN row and leave the
        // sink empty.
        Log.AddStream(&Sink, false, INT_MIN);
        // The readings must enclose the call closely: they are the range of seconds that
        // ExpectLine accepts.
        const time_t nBefore = time(nullptr);
        Log.Log(Case.nLevel, Case.nFlags, Case.szText1, Case.nNumber, Case.szText2, Case.szMsg);
        const time_t nAfter = time(nullptr);
        ExpectLine(Sink.str(), Case.szExpected, nBefore, nAfter);
    }
}

TEST(LoggerLayout, FiveArgumentLogUsesTheLoggersFlagWord)
{
    const struct {
        uint32_t nFlags;
        const char* szExpected;
    } aCases[] = {
        {0, "m\n"},
        {0x6E, "{DT} Ornlib INF b 42 m\n"},
        {LOGF_TEXT1 | LOGF_THREADID, "{TID} a m\n"},
    };
    for (const auto& Case : aCases) {
        SCOPED_TRACE(Case.szExpected);
        std::ostringstream Sink;
        // The flag word goes to the constructor here, since the five-argument Log takes none. In
        // the table above the constructor's word is 0 and the call's word decides.
        Logger Log(LOG_DBG, "Ornlib", false, Case.nFlags);
        Log.AddStream(&Sink, false);
        // The call goes through the interface, the way a caller that knows nothing but ILogger
        // makes it, so the test covers the override and not just the class's own method.
        ILogger& Interface = Log;
        const time_t nBefore = time(nullptr);
        Interface.Log(LOG_INF, "a", 42, "b", "m");
        const time_t nAfter = time(nullptr);
        ExpectLine(Sink.str(), Case.szExpected, nBefore, nAfter);
    }
}

TEST(LoggerLayout, StreamFormattingStateIsTheStreams)
{
    // The logger neither sets nor resets a stream's formatting.
    std::ostringstream Sink;
    // std::hex stays set until something changes it, so it still holds when the logger writes its
    // number.
    Sink << std::hex;
    Logger Log(LOG_DBG, "n", false, LOGF_NUMBER);
    Log.AddStream(&Sink, false);
    Log.Log(LOG_INF, nullptr, 255, nullptr, "m");
    // 255 comes out as "ff". A logger that formatted the number by itself, or reset the stream
    // first, would give "255".
    EXPECT_EQ(Sink.str(), "ff m\n");
}

TEST(LoggerSinks, EachSinkWritesLevelsFromItsMinimumUp)
{
    // The minimum is inclusive: a sink at 3 gets 3, 4 and 5. The minimum of 6 lies above all
    // levels logged below, so that sink must stay empty.
    const struct {
        int32_t nMinLevel;  // INT_MIN: added without a level
        const char* szExpected;
    } aSinks[] = {
        {1, "1\n2\n3\n4\n5\n"},
        {3, "3\n4\n5\n"},
        {INT_MIN, "2\n3\n4\n5\n"},  // the logger's default, LOG_INF
        {0, "0\n1\n2\n3\n4\n5\n"},
        {-1, "-1\n0\n1\n2\n3\n4\n5\n"},
        {6, ""},
    };
    std::ostringstream vSinks[sizeof(aSinks) / sizeof(aSinks[0])];
    Logger Log(LOG_INF, "n", true, 0);
    for (size_t i = 0; i < sizeof(aSinks) / sizeof(aSinks[0]); ++i) {
        // INT_MIN is a mark in this table and is not passed on: it selects the AddStream call
        // without a level, which must fall back to the logger's LOG_INF.
        if (aSinks[i].nMinLevel == INT_MIN)
            Log.AddStream(&vSinks[i], false);
        else
            Log.AddStream(&vSinks[i], false, aSinks[i].nMinLevel);
    }
    // The message is the level itself, so a sink's text lists the levels that reached it, in the
    // order they were logged.
    for (int32_t nLevel = -1; nLevel <= 5; ++nLevel)
        Log.Log(nLevel, 0, nullptr, 0, nullptr, std::to_string(nLevel).c_str());
    for (size_t i = 0; i < sizeof(aSinks) / sizeof(aSinks[0]); ++i)
        EXPECT_EQ(vSinks[i].str(), aSinks[i].szExpected) << "sink " << i;
}

// Records into a shared journal every character and, at each flush, its tag.
class JournalBuf : public std::streambuf {
public:
    // The journal is held by reference and shared between buffers, which is what shows the order
    // across sinks. It must outlive them.
    JournalBuf(std::string& sJournal, char cTag)
        : m_sJournal(sJournal),
          m_cTag(cTag)
    {}

protected:
    // The buffer sets up no put area, so characters arrive here one by one and are recorded at
    // once, not at the next flush.
    int_type overflow(int_type c) override
    {
        // An eof argument carries no character, so nothing is recorded for it. The return value
        // must differ from eof, because eof would tell the stream that the write failed.
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            m_sJournal += traits_type::to_char_type(c);
        return traits_type::not_eof(c);
    }
    // A flush of the stream ends here. The tag in the journal therefore tells both that a flush
    // happened and which sink it was.
    int sync() override
    {
        m_sJournal += '<';
        m_sJournal += m_cTag;
        m_sJournal += '>';
        return 0;
    }

private:
    std::string& m_sJournal;
    char m_cTag;
};

TEST(LoggerSinks, SinksGetTheLineInOrderOfAdditionEachFlushed)
{
    // The journal comes first, then the buffers, the streams and the logger, so that at the end of
    // the test nothing is destroyed while something declared later still refers to it.
    std::string sJournal;
    JournalBuf BufA(sJournal, 'A'), BufB(sJournal, 'B');
    std::ostream StreamA(&BufA), StreamB(&BufB);
    std::ostringstream Plain;
    Logger Log(LOG_DBG, "n", true, LOGF_NAME);
    // B goes in before A, so that the order of addition cannot be mistaken for the order of
    // declaration. The null streams in between must be skipped without disturbing the others.
    Log.AddStream(&StreamB, false);
    Log.AddStream(nullptr, false);
    Log.AddStream(&StreamA, false);
    Log.AddStream(nullptr, true, INT_MIN);
    Log.AddStream(&StreamB, false);  // twice: every line twice
    Log.AddStream(&Plain, false, LOG_WRN);
    // The call's own word of 0 overrides the logger's LOGF_NAME, so no "n" appears in the lines.
    Log.Log(LOG_INF, 0, nullptr, 0, nullptr, "x");
    Log.Log(LOG_ERR, 0, nullptr, 0, nullptr, "y");
    // For "x" the sinks B, A and B again each take the whole line and are flushed before the next
    // one starts; then the same for "y". Plain, with its minimum of LOG_WRN, gets "y" alone.
    EXPECT_EQ(sJournal, "x\n<B>x\n<A>x\n<B>y\n<B>y\n<A>y\n<B>");
    EXPECT_EQ(Plain.str(), "y\n");
}

TEST(LoggerSinks, LoggerWithoutUsableSinksReturns)
{
    // There is no output to compare for the first two loggers: the test is that the calls return.
    Logger Empty(LOG_DBG, "n", true, 0x7F);
    Empty.Log(LOG_ERR, 0x7F, "a", 1, "b", "m");
    Logger OnlyNull(LOG_DBG, "n", true, 0x7F);
    // Null together with ownership is the case to watch, as the logger has nothing to write to and
    // nothing to delete.
    OnlyNull.AddStream(nullptr, true);
    OnlyNull.AddStream(nullptr, false, INT_MIN);
    OnlyNull.Log(LOG_ERR, "a", 1, "b", "m");
    // A failed stream discards the line; the next sink still gets it.
    std::ostringstream Failed, Good;
    // With badbit set beforehand, and no exceptions asked for, the stream drops its output
    // silently.
    Failed.setstate(std::ios::badbit);
    Logger WithFailed(LOG_DBG, "n", true, 0);
    WithFailed.AddStream(&Failed, false);
    WithFailed.AddStream(&Good, false);
    WithFailed.Log(LOG_ERR, "a", 1, "b", "m");
    EXPECT_EQ(Failed.str(), "");
    EXPECT_EQ(Good.str(), "m\n");
}

// What a FaultBuf's buffer does wrong.
enum BufFault {
    BUF_OK,           // nothing
    BUF_SYNC_FAILS,   // sync returns -1
    BUF_SYNC_THROWS,  // sync throws std::runtime_error
    BUF_PUT_FAILS,    // takes no character
    BUF_TEXT_FAILS,   // takes the line feed only
    BUF_LF_FAILS,     // takes every character but the line feed
    BUF_LF_THROWS     // throws std::runtime_error at the line feed
};

// Records into a shared journal every character it takes and, at each sync, its tag;
// fails as told.
class FaultBuf : public std::streambuf {
public:
    FaultBuf(std::string& sJournal, char cTag, BufFault nFault)
        : m_sJournal(sJournal),
          m_cTag(cTag),
          m_nFault(nFault)
    {}

protected:
    int_type overflow(int_type c) override
    {
        // As in JournalBuf, eof brings no character and counts as success whatever the fault.
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        // Refusals are decided before anything is recorded, so the journal holds just the
        // characters that were taken. Under BUF_TEXT_FAILS that can be a lone line feed.
        if (m_nFault == BUF_PUT_FAILS || (m_nFault == BUF_TEXT_FAILS && ch != '\n') ||
            (m_nFault == BUF_LF_FAILS && ch == '\n'))
            return traits_type::eof();
        if (m_nFault == BUF_LF_THROWS && ch == '\n')
            throw std::runtime_error("put");
        m_sJournal += ch;
        return c;
    }
    int sync() override
    {
        // The tag is written before the fault strikes, so the journal shows that a flush was tried
        // even when it fails or throws.
        m_sJournal += '<';
        m_sJournal += m_cTag;
        m_sJournal += '>';
        if (m_nFault == BUF_SYNC_THROWS)
            throw std::runtime_error("sync");
        return m_nFault == BUF_SYNC_FAILS ? -1 : 0;
    }

private:
    std::string& m_sJournal;
    char m_cTag;
    BufFault m_nFault;
};

// A stream as a case sets it up before the line.
struct StreamSetup {
    const char* pszName;
    BufFault nFault;                                    // what its buffer does wrong
    std::ios::iostate nState = std::ios::goodbit;       // its state
    bool bUnitbuf = false;                              // flushed after every output
    bool bTied = false;                                 // another stream is tied to it, flushed before its output
    std::ios::iostate nExceptions = std::ios::goodbit;  // the states it throws on
    std::streamsize nWidth = 0;                         // its field width

    StreamSetup& State(std::ios::iostate nBits)
    {
        nState = nBits;
        return *this;
    }
    StreamSetup& Unitbuf()
    {
        bUnitbuf = true;
        return *this;
    }
    StreamSetup& Tied()
    {
        bTied = true;
        return *this;
    }
    StreamSetup& ThrowsOn(std::ios::iostate nBits)
    {
        nExceptions = nBits;
        return *this;
    }
    StreamSetup& Width(std::streamsize nChars)
    {
        nWidth = nChars;
        return *this;
    }
};

// A case built by name: a good stream over a buffer with nFault, then what else is
// set on it.
StreamSetup StreamCase(const char* pszName, BufFault nFault)
{
    return StreamSetup{pszName, nFault};
}

// What writing the message and the line end did: the journal of the stream and its
// tied one, the state and width afterwards and the exception that came out.
struct LineOutcome {
    std::string sJournal;
    std::ios::iostate nState;
    std::streamsize nWidth;
    std::string sThrown;  // "", "failure" (the stream's own) or the buffer's what()
};

// Builds the stream a setup describes, lets WriteLine write to it and reports what happened. The
// stream is new on each call, so the logger and the std::endl reference start from the same state.
template <typename Write>
LineOutcome WriteSetUp(const StreamSetup& Setup, Write WriteLine)
{
    // Declared before the buffers because both keep a reference to its journal. Sharing one
    // journal shows whether the tied stream was flushed before or after the output.
    LineOutcome Out{"", std::ios::goodbit, 0, ""};
    FaultBuf Buf(Out.sJournal, 'S', Setup.nFault), TiedBuf(Out.sJournal, 'T', BUF_OK);
    std::ostream Stream(&Buf), Tied(&TiedBuf);
    // The state is set while the stream still throws on nothing; with the mask in place setstate
    // itself could throw.
    Stream.setstate(Setup.nState);
    if (Setup.bUnitbuf)
        Stream.setf(std::ios::unitbuf);
    if (Setup.bTied)
        Stream.tie(&Tied);
    Stream.width(Setup.nWidth);
    // This call throws at once if the stream is already in a state of the mask, and it stands
    // outside the try block. A setup must therefore not combine an earlier state with a mask that
    // contains it.
    Stream.exceptions(Setup.nExceptions);
    try {
        WriteLine(Stream);
    } catch (const std::ios_base::failure&) {
        // The failure handler has to come first, since std::ios_base::failure derives from
        // std::exception and its what() text varies between libraries.
        Out.sThrown = "failure";
    } catch (const std::exception& Thrown) {
        Out.sThrown = Thrown.what();
    }
    Out.nState = Stream.rdstate();
    // A formatted output uses up the width and sets it back to 0, so a width left over shows that
    // no such output took place.
    Out.nWidth = Stream.width();
    return Out;
}

TEST(LoggerSinks, LineIsWrittenAndEndedAsByStdEndlOnEveryKindOfStream)
{
    const std::ios::iostate BAD = std::ios::badbit;
    const StreamSetup aSetups[] = {
        StreamCase("good", BUF_OK),
        StreamCase("sync fails", BUF_SYNC_FAILS),
        StreamCase("sync throws", BUF_SYNC_THROWS),
        StreamCase("sync fails, throws on badbit", BUF_SYNC_FAILS).ThrowsOn(BAD),
        StreamCase("sync throws, throws on badbit", BUF_SYNC_THROWS).ThrowsOn(BAD),
        StreamCase("takes nothing", BUF_PUT_FAILS),
        StreamCase("takes nothing, throws on badbit", BUF_PUT_FAILS).ThrowsOn(BAD),
        StreamCase("takes the line feed only", BUF_TEXT_FAILS),
        StreamCase("refuses the line feed", BUF_LF_FAILS),
        StreamCase("throws at the line feed", BUF_LF_THROWS),
        StreamCase("throws at the line feed, throws on badbit", BUF_LF_THROWS).ThrowsOn(BAD),
        StreamCase("unitbuf", BUF_OK).Unitbuf(),
        StreamCase("unitbuf, sync fails", BUF_SYNC_FAILS).Unitbuf(),
        StreamCase("tied", BUF_OK).Tied(),
        StreamCase("field width", BUF_OK).Width(4),
        StreamCase("failed before", BUF_OK).State(std::ios::failbit),
        StreamCase("at its end before", BUF_OK).State(std::ios::eofbit),
        StreamCase("bad before, tied", BUF_OK).State(BAD).Tied(),
    };
    for (const char* pszMsg : {"m", ""}) {
        for (const StreamSetup& Setup : aSetups) {
            const LineOutcome Logged = WriteSetUp(Setup, [pszMsg](std::ostream& Stream) {
                Logger Log(LOG_DBG, "n", true, 0);
                Log.AddStream(&Stream, false);
                Log.Log(LOG_INF, 0, nullptr, 0, nullptr, pszMsg);
            });
            const LineOutcome Endl =
                WriteSetUp(Setup, [pszMsg](std::ostream& Stream) { Stream << pszMsg << std::endl; });
            const std::string sCase = std::string(Setup.pszName) + ", message \"" + pszMsg + "\"";
            EXPECT_EQ(Logged.sJournal, Endl.sJournal) << sCase;
            EXPECT_EQ(Logged.nState, Endl.nState) << sCase;
            EXPECT_EQ(Logged.nWidth, Endl.nWidth) << sCase;
            EXPECT_EQ(Logged.sThrown, Endl.sThrown) << sCase;
        }
    }
    // The reference itself, for the plain stream, a failing sync and a field width.
    const auto Endl = [](std::ostream& Stream) { Stream << "m" << std::endl; };
    EXPECT_EQ(WriteSetUp(aSetups[0], Endl).sJournal, "m\n<S>");
    EXPECT_EQ(WriteSetUp(aSetups[1], Endl).nState, BAD);
    EXPECT_EQ(WriteSetUp(aSetups[14], Endl).sJournal, "   m\n<S>");
}

// A string stream that notes its destruction.
class TrackedStream : public std::ostringstream {
public:
    TrackedStream(std::vector<int>& vDestroyed, int nId)
        : m_vDestroyed(vDestroyed),
          m_nId(nId)
    {}
    // The id goes into a vector held by reference, so the vector must outlive the stream.
    ~TrackedStream() override { m_vDestroyed.push_back(m_nId); }

private:
    std::vector<int>& m_vDestroyed;
    int m_nId;
};

TEST(LoggerOwnership, OwnedStreamsGoWithTheLoggerOthersStay)
{
    std::vector<int> vDestroyed;
    // Declared after the vector, so that its own destructor at the end of the test still finds the
    // vector alive.
    TrackedStream Kept(vDestroyed, 2);
    {
        Logger Log(LOG_DBG, "n", true, 0);
        // With true the logger takes over the pointer and deletes the stream. The ids 3, 2, 1 run
        // against the order of addition, so sorted ids cannot pass for the right order.
        Log.AddStream(new TrackedStream(vDestroyed, 3), true);
        Log.AddStream(&Kept, false);
        Log.AddStream(nullptr, true);
        Log.AddStream(new TrackedStream(vDestroyed, 1), true);
        Log.Log(LOG_INF, 0, nullptr, 0, nullptr, "m");
        // Writing a line must not release anything; owned streams live as long as the logger.
        EXPECT_TRUE(vDestroyed.empty());
    }
    // The owned streams go in the order they were added. The 2 of Kept is absent, as it was added
    // without ownership.
    EXPECT_EQ(vDestroyed, (std::vector<int>{3, 1}));
    EXPECT_EQ(Kept.str(), "m\n");
    Kept << "still usable";
    EXPECT_TRUE(Kept.good());
    EXPECT_EQ(Kept.str(), "m\nstill usable");
}

// A stream whose every write fails and that is set to throw on it.
class ThrowingStream : public std::ostream {
public:
    ThrowingStream()
        : std::ostream(&m_Buf)
    {
        // The buffer refuses every character, which puts the stream into badbit; with badbit in
        // the mask that becomes an exception of type std::ios_base::failure.
        exceptions(std::ios::badbit);
    }

private:
    struct FailingBuf : std::streambuf {
        int_type overflow(int_type) override { return traits_type::eof(); }
    } m_Buf;
};

TEST(LoggerLock, ThrowingStreamLeavesTheLockFree)
{
    ThrowingStream Throwing;
    std::ostringstream Before;
    Logger* pLog = new Logger(LOG_DBG, "n", true, 0);  // leaked if the lock stays held
    Logger& Log = *pLog;
    // The working sink comes first, so its text proves that the line was under way when the next
    // sink threw.
    Log.AddStream(&Before, false);
    Log.AddStream(&Throwing, false);
    EXPECT_THROW(Log.Log(LOG_INF, 0, nullptr, 0, nullptr, "m"), std::ios_base::failure);
    EXPECT_EQ(Before.str(), "m\n");

    // The lock is recursive, so only another thread can tell whether it was left.
    std::promise<void> Done;
    std::future<void> Future = Done.get_future();
    std::thread Other([&] {
        // This level writes to neither sink, so the throwing stream is not touched again. An
        // exception that left the thread's function would end the whole program.
        Log.Log(LOG_DBG - 1, 0, nullptr, 0, nullptr, "below every sink");
        Done.set_value();
    });
    // The wait has a limit so that a lock still held shows up as a failed test and not as a hang.
    if (Future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Joining would block for ever here, and destroying a thread that is neither joined nor
        // detached ends the program. FAIL then leaves the test before the delete, since the thread
        // still uses the logger.
        Other.detach();
        FAIL() << "the logger's lock stayed held after the exception";
    }
    Other.join();
    // Deleted after the join, when no other thread can be inside the logger.
    delete pLog;
}

TEST(LoggerLock, ConcurrentLinesReachAllSinksWholeAndInOneOrder)
{
    constexpr int LOGGER_THREADS = 8;
    constexpr int LOGGER_LINES = 1000;
    std::ostringstream SinkA, SinkB;
    Logger Log(LOG_DBG, "n", true, LOGF_TEXT1 | LOGF_NUMBER);
    Log.AddStream(&SinkA, false);
    Log.AddStream(&SinkB, false);
    // The payload has no blanks, so sscanf reads it below as one word, and its 60 characters fit
    // szRest.
    const std::string sPayload(60, '#');
    std::vector<std::thread> vThreads;
    for (int t = 0; t < LOGGER_THREADS; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        vThreads.emplace_back([&, t] {
            const std::string sName = "t" + std::to_string(t);
            for (int i = 0; i < LOGGER_LINES; ++i)
                Log.Log(LOG_INF, sName.c_str(), i, nullptr, sPayload.c_str());
        });
    }
    // The sinks are read without the logger's lock from here on, so all writers must have
    // finished.
    for (std::thread& Thread : vThreads)
        Thread.join();

    // Both sinks saw the lines in the same order, so no line started between a
    // call's first and last sink.
    EXPECT_EQ(SinkA.str(), SinkB.str());
    std::istringstream Lines(SinkA.str());
    std::vector<int> vNext(LOGGER_THREADS, 0);
    std::string sLine;
    int nCount = 0;
    while (std::getline(Lines, sLine)) {
        ++nCount;
        int t = -1, i = -1;
        char szRest[80] = {};
        // A line such as "t3 17 ###" gives t = 3, i = 17 and the payload. The 79 leaves room for
        // the terminator in the 80 characters of szRest.
        ASSERT_EQ(sscanf(sLine.c_str(), "t%d %d %79s", &t, &i, szRest), 3) << sLine;
        // Asserted, not just expected, because t is used as an index into vNext.
        ASSERT_TRUE(t >= 0 && t < LOGGER_THREADS) << sLine;
        // Putting the line together again catches what sscanf lets pass, such as extra blanks or
        // text after the payload.
        EXPECT_EQ(sLine, "t" + std::to_string(t) + " " + std::to_string(i) + " " + sPayload);
        EXPECT_EQ(i, vNext[t]) << "thread " << t << " out of order";
        // Counting on from the number found, not from the one expected, keeps a single lost line
        // from failing all the later ones of that thread.
        vNext[t] = i + 1;
    }
    EXPECT_EQ(nCount, LOGGER_THREADS * LOGGER_LINES);
    // The total of 8 * 1000 = 8000 lines could still be right if one thread lost a line and
    // another wrote one twice, so each thread's count is checked as well.
    for (int t = 0; t < LOGGER_THREADS; ++t)
        EXPECT_EQ(vNext[t], LOGGER_LINES) << "thread " << t;
}

}  // namespace
