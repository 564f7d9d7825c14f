// The logging interface that the rest of the library calls. A call becomes one
// line of 8-bit text: the items that the flag word selects, then the message.
#ifndef ORN_ILOGGER_H
#define ORN_ILOGGER_H

#include <cstdint>

// Levels: higher is more severe; a sink writes a call whose level reaches its minimum.
constexpr int32_t LOG_DBG = 1;
constexpr int32_t LOG_INF = 2;
constexpr int32_t LOG_WRN = 3;
constexpr int32_t LOG_ERR = 4;

// Items written in front of the message. The line order is fixed by the logger and
// has nothing to do with the bit values; other bits are ignored.
constexpr uint32_t LOGF_TEXT1 = 0x01;     // szText1
constexpr uint32_t LOGF_NUMBER = 0x02;    // nNumber, in decimal
constexpr uint32_t LOGF_TEXT2 = 0x04;     // szText2
constexpr uint32_t LOGF_DATETIME = 0x08;  // local date and time
constexpr uint32_t LOGF_THREADID = 0x10;  // calling thread's id, in decimal
constexpr uint32_t LOGF_NAME = 0x20;      // the logger's name
constexpr uint32_t LOGF_LEVEL = 0x40;     // three-letter level tag

// Texts are zero-terminated 8-bit strings, read during the call only. A null text
// is written as an empty one.
class ILogger {
public:
    virtual void Log(int32_t nLevel, uint32_t nFlags, const char* szText1, int32_t nNumber, const char* szText2,
                     const char* szMsg) = 0;
    // As above, with the logger's own flag word.
    virtual void Log(int32_t nLevel, const char* szText1, int32_t nNumber, const char* szText2, const char* szMsg) = 0;

protected:
    // Not part of the interface: a logger is destroyed through its own type only.
    ~ILogger() = default;
};

#endif  // ORN_ILOGGER_H
