// A logger that writes each call as one line to every sink whose minimum level the
// call reaches, in the order the sinks were added.
#ifndef ORN_LOGGER_H
#define ORN_LOGGER_H

#include "ILogger.h"
#include "OptionalCriticalSection.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace ornlogger {

class Logger final : public ILogger {
public:
    // szName (not null) is copied. With bThreadSafe, lines of concurrent callers
    // never interleave, on any sink. nFlags is the flag word of the five-argument Log.
    Logger(int32_t nLevel, const char* szName, bool bThreadSafe, uint32_t nFlags);
    // Destroys the owned streams, in the order of addition; the others stay open.
    ~Logger();

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Adds a sink with the logger's default minimum level. Neither form checks its
    // arguments: a null stream is kept and skipped, a stream added twice gets every
    // line twice. Not locked: add all sinks before the logger is shared. May throw
    // std::bad_alloc, and then the stream is not added (and not destroyed).
    void AddStream(std::ostream* pStream, bool bOwned);
    void AddStream(std::ostream* pStream, bool bOwned, int32_t nMinLevel);

    // No heap allocation of its own. Stream errors stay in the stream's state; a
    // stream set to throw ends the call with its exception, the lock released and
    // the later sinks without the line.
    void Log(int32_t nLevel, uint32_t nFlags, const char* szText1, int32_t nNumber, const char* szText2,
             const char* szMsg) override;
    void Log(int32_t nLevel, const char* szText1, int32_t nNumber, const char* szText2, const char* szMsg) override;

private:
    struct StreamInfo {
        std::ostream* pStream;  // may be null
        bool bOwned;            // destroyed with the logger
        int32_t nMinLevel;      // lowest level written
    };

    void WriteLine(std::ostream& Stream, int32_t nLevel, uint32_t nFlags, const char* szText1, int32_t nNumber,
                   const char* szText2, const char* szMsg) const;

    // Members are destroyed in reverse: the lock goes before the sink storage.
    const uint32_t m_nFlags;             // flag word of the five-argument Log
    const int32_t m_nLevel;              // minimum level of sinks added without one
    const std::string m_sName;           // item of LOGF_NAME
    std::vector<StreamInfo> m_vStreams;  // sinks in the order of addition
    OptionalCriticalSection m_Lock;      // held for a whole line across all sinks
};

}  // namespace ornlogger

#endif  // ORN_LOGGER_H
