// The message catalogue: its table, the last-message buffer and the two exports.
#include "GlobalLogger.h"
#include "MessageLoader.h"
#include "MessageTable.h"
#include "OrnPlatform.h"
#include "OrnStringConverter.h"
#include "OrnStringUtils.h"
#include "Ornlib.h"

#include <string>

using orncatalog::HandOutMessage;
using orncatalog::LoadMessageFile;
using orncatalog::MessageTable;
using orncatalog::MSGLOAD_COMPLETE;
using orncatalog::MsgLoadSetup;
using orncatalog::MSGPROB_MALFORMED;
using orncatalog::MSGPROB_READ_ERROR;
using orncatalog::MsgProblem;
using orncatalog::MsgWideText;

namespace {

// Constructed in this order before the load hook runs, destroyed after the unload
// hook in reverse. Plain globals: the host never runs two catalogue calls at once.
MessageTable s_mapMsg ORN_INIT_FIRST;   // message number to its 8-bit text
MsgWideText s_sLastMsg ORN_INIT_FIRST;  // the text OrnGetMsg handed out last

// Turns the loader's problems into the library's log lines.
struct LoadReport {
    const std::string* pMsgFilePath;  // UTF-8 text of the host's path, as given
    std::string sOut;                 // the report line, reused
};

void OnFileOpened(void* /*pContext*/)
{
    // Any pointer handed out before is void from here on.
    s_sLastMsg.Reset(128);
}

void OnProblem(const MsgProblem& Problem, void* pContext)
{
    ILogger* pLogger = GetLogger();
    if (!pLogger)
        return;
    LoadReport& Report = *static_cast<LoadReport*>(pContext);
    std::string& sOut = Report.sOut;
    if (Problem.nKind == MSGPROB_MALFORMED) {
        sOut.assign("Problem in ");
        sOut.append(*Report.pMsgFilePath);
        sOut.append(" at line ");
        sOut.append(ToString(Problem.nLineNum, 1, 10, nullptr));
    } else if (Problem.nKind == MSGPROB_READ_ERROR) {
        // No line to show: the place is the last line read whole.
        sOut.assign("Error in ");
        sOut.append(*Report.pMsgFilePath);
        sOut.append(" after line ");
        sOut.append(ToString(Problem.nLineNum, 1, 10, nullptr));
        sOut.append(" : read error");
        pLogger->Log(LOG_ERR, 0, nullptr, 0, nullptr, sOut.c_str());
        return;
    } else {
        sOut.assign("Error in ");
        sOut.append(*Report.pMsgFilePath);
        sOut.append(" at message ");
        sOut.append(*Problem.pNum);
    }
    sOut.append(" : ");
    sOut.append(*Problem.pLine);
    pLogger->Log(Problem.nKind == MSGPROB_MALFORMED ? LOG_WRN : LOG_ERR, 0, nullptr, 0, nullptr, sOut.c_str());
}

}  // namespace

extern "C" ORN_API int ORN_CALL OrnLoadMessages(const OrnChar16* pszMsgFilePath)
{
    // Opening and reading the file, and logging, are cancellation points.
    const OrnCancelGuard NoCancel;
    try {
        WideToUtf8 Path(pszMsgFilePath);
        if (!Path)
            return 0;
        const std::string sMsgFilePath(Path);
        LoadReport Report{&sMsgFilePath, std::string()};
        MsgLoadSetup Setup;
        Setup.pfnProblem = OnProblem;
        Setup.pfnOpened = OnFileOpened;
        Setup.pContext = &Report;
        return LoadMessageFile(pszMsgFilePath, s_mapMsg, Setup) == MSGLOAD_COMPLETE ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

extern "C" ORN_API const OrnChar16* ORN_CALL OrnGetMsg(int nMsgNum)
{
    try {
        HandOutMessage(s_mapMsg, nMsgNum, s_sLastMsg);
    } catch (...) {
        s_sLastMsg.clear();
    }
    return s_sLastMsg.c_str();
}
