// The global logger and the two logging exports.
#include "GlobalLogger.h"

#include "Logger.h"
#include "OrnCompiler.h"
#include "OrnFile.h"
#include "OrnStringConverter.h"
#include "OrnPlatform.h"
#include "Ornlib.h"

#include <new>

// LeakSanitizer builds: the logger outlives an unloaded library by design. Once the
// library is unmapped the frames of its allocation cannot be named, so no
// suppression can match them; the object is marked as meant to stay instead,
// which also covers its stream, buffers and sink array, reached through it.
#ifdef ORN_LSAN
#include <sanitizer/lsan_interface.h>
#define ORN_KEEP_ALIVE(p) __lsan_ignore_object(p)
#else
#define ORN_KEEP_ALIVE(p) ((void)0)
#endif

namespace {

// Plain globals, zero before any code runs; the host serialises OrnInitLogger
// against every other call that logs. The logger is never destroyed at unload:
// its file, flushed after every line, stays open until the process ends.
ornlogger::Logger* s_pLogger = nullptr;  // owned; null until a logger exists
int s_nDebugLevel = 0;                   // debug lines up to this level are kept; never negative

constexpr uint32_t GLOBAL_LOG_FLAGS = LOGF_NUMBER | LOGF_TEXT2 | LOGF_DATETIME | LOGF_NAME | LOGF_LEVEL;

}  // namespace

ILogger* GetLogger()
{
    return s_pLogger;
}

extern "C" ORN_API int ORN_CALL OrnInitLogger(int nLevel, const OrnChar16* pszPath)
{
    // Closing the old file and opening the new one are cancellation points.
    const OrnCancelGuard NoCancel;
    try {
        // The old file is closed before the new one opens, so the same path starts anew.
        delete s_pLogger;
        s_pLogger = nullptr;
        s_nDebugLevel = nLevel > 0 ? nLevel : 0;
        s_pLogger = new (std::nothrow)
            ornlogger::Logger(s_nDebugLevel > 0 ? LOG_DBG : LOG_INF, "Ornlib", true, GLOBAL_LOG_FLAGS);
        if (!s_pLogger)
            return 0;
        ORN_KEEP_ALIVE(s_pLogger);
        std::ostream* pStream = ornfile::OpenLogFileStream(pszPath);
        try {
            s_pLogger->AddStream(pStream, true);
        } catch (...) {
            delete pStream;  // a logger without a sink still counts as made
        }
        return 1;
    } catch (...) {
        return s_pLogger ? 1 : 0;
    }
}

// The line's whole path is inlined here, down to the write, so that after the system
// call only this function returns to the host, as the C library's write would: every
// frame still open across the call costs a mispredicted return after it. What only a
// waiting or failing line runs is kept out (ORN_NOINLINE where it is).
extern "C" ORN_API ORN_FLATTEN int ORN_CALL OrnOutLog(const OrnChar16* pszText, int nLevel)
{
    if (!s_pLogger)
        return 0;
    int nLogLevel;
    if (nLevel == 0)
        nLogLevel = LOG_INF;
    else if (s_nDebugLevel >= nLevel)
        nLogLevel = LOG_DBG;
    else
        return 1;  // too verbose: neither converted nor passed on
    // The write, and a wait for the lock or the file, are cancellation points.
    const OrnCancelGuard NoCancel;
    try {
        WideToUtf8 Text(pszText);
        const char* pszUtf8 = Text;
        // A null or unconvertible text still marks the place with an empty line.
        s_pLogger->Log(nLogLevel, 0, nullptr, 0, nullptr, pszUtf8 ? pszUtf8 : "");
    } catch (...) {
        // The result never says whether the line reached the file.
    }
    return 1;
}
