// Loads a message file through the exports, with a logger, and compares all that a
// host can see with the fuzz targets' independent reading of the same bytes: the
// result, the text of every message, the fallback of the numbers around them, and
// the log. For tests that build files of many lines, through the built library or
// through the exports compiled into the test program.
#ifndef ORN_LOAD_CHECK_H
#define ORN_LOAD_CHECK_H

#include "OrnReference.h"
#include "Ornlib.h"
#include "TestFiles.h"

#include <climits>
#include <set>
#include <string>

// The three exports a load needs.
struct LoadExports {
    int(ORN_CALL* pfnInitLogger)(int, const OrnChar16*);
    int(ORN_CALL* pfnLoadMessages)(const OrnChar16*);
    const OrnChar16*(ORN_CALL* pfnGetMsg)(int);
};

// Loads the file at MsgPath, whose bytes a read gives as sBytes, with a new log at
// LogPath and returns the first disagreement with the reference in words, or an
// empty text. The logger is closed again at the end.
inline std::string CheckLoadOfFile(const LoadExports& Fns, const fs::path& MsgPath, const fs::path& LogPath,
                                   const std::string& sBytes)
{
    if (Fns.pfnInitLogger(0, HostPath(LogPath).c_str()) != 1)
        return "no logger";
    const ornref::MessageFileRef Ref = ornref::ReadMessageFileRef(sBytes, MsgPath.u8string(), TEST_CTRLZ_ENDS);
    const int nResult = Fns.pfnLoadMessages(HostPath(MsgPath).c_str());
    std::string sError;
    if (nResult != Ref.nResult)
        sError = "result " + std::to_string(nResult) + ", the reference says " + std::to_string(Ref.nResult);
    auto Units = [](const OrnChar16* psz) {
        ornref::Units s;
        for (; psz && *psz; ++psz)
            s.push_back(static_cast<char16_t>(*psz));
        return s;
    };
    std::set<int> setNums;
    for (const auto& Msg : Ref.vMsgs) {
        setNums.insert(Msg.first);
        if (sError.empty() && Units(Fns.pfnGetMsg(Msg.first)) != ornref::NarrowToWideRef(Msg.second))
            sError = "message " + std::to_string(Msg.first) + " differs from the reference";
    }
    auto CheckAbsent = [&](int nNum) {
        if (setNums.count(nNum) || !sError.empty())
            return;
        const std::string sFallback = "Msg" + std::to_string(nNum);
        if (Units(Fns.pfnGetMsg(nNum)) != ornref::Units(sFallback.begin(), sFallback.end()))
            sError = "absent message " + std::to_string(nNum) + " is no fallback";
    };
    for (int nNum : setNums) {
        if (nNum > INT_MIN)
            CheckAbsent(nNum - 1);
        if (nNum < INT_MAX)
            CheckAbsent(nNum + 1);
    }
    Fns.pfnInitLogger(0, nullptr);  // closes the log, so that it can be read whole
    std::string sExpectedLog;
    for (const std::string& sLine : Ref.vLog)
        sExpectedLog += sLine + TEST_EOL;
    const std::string sLog = ReadFile(LogPath, "(no log)");
    if (sError.empty() && sLog != sExpectedLog)
        sError = "the log differs from the reference's reports:\n" + sLog.substr(0, 2000) + "\nexpected:\n" +
                 sExpectedLog.substr(0, 2000);
    return sError;
}

// Writes sBytes to MsgPath and checks their load as CheckLoadOfFile does.
inline std::string CheckLoadAgainstReference(const LoadExports& Fns, const fs::path& MsgPath, const fs::path& LogPath,
                                             const std::string& sBytes)
{
    if (!WriteFile(MsgPath, sBytes))
        return "cannot write " + MsgPath.string();
    return CheckLoadOfFile(Fns, MsgPath, LogPath, sBytes);
}

#endif  // ORN_LOAD_CHECK_H
