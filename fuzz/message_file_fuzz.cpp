// Any bytes as a message file, loaded through OrnLoadMessages with a logger: the
// result, every accepted message, some absent numbers and the log lines must match
// the reference's own reading, line by line. Lookups are never null.
#include "FuzzCheck.h"
#include "OrnReference.h"
#include "Ornlib.h"
#include "TestFiles.h"

#ifdef ORN_LOADER_SEAMS
#include "MessageLoader.h"
#endif

#include <climits>
#include <set>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

fs::path s_MsgPath;  // the message file, rewritten for every input
fs::path s_LogPath;  // the log, truncated by every OrnInitLogger

ornref::Units Fallback(int nNum)
{
    const std::string s = "Msg" + std::to_string(nNum);
    return ornref::Units(s.begin(), s.end());
}

void RemoveFiles()
{
    OrnInitLogger(0, nullptr);  // closes the log, so that it can go
    RemoveFile(s_MsgPath);
    RemoveFile(s_LogPath);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*pArgc*/, char*** /*pArgv*/)
{
    CheckReferencesFirst();
#ifdef _WIN32
    const std::string sId = std::to_string(GetCurrentProcessId());
#else
    const std::string sId = std::to_string(getpid());
#endif
    s_MsgPath = fs::temp_directory_path() / ("ornlib-fuzz-" + sId + ".msg");
    s_LogPath = fs::temp_directory_path() / ("ornlib-fuzz-" + sId + ".log");
    std::atexit(RemoveFiles);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string sBytes(reinterpret_cast<const char*>(pData), nSize);
    ORN_FUZZ_CHECK(WriteFile(s_MsgPath, sBytes), "cannot write the message file");
    ORN_FUZZ_CHECK(OrnInitLogger(0, HostPath(s_LogPath).c_str()) == 1, "no logger");

#ifdef ORN_LOADER_SEAMS
    // Read chunks of a few bytes up to the normal 64 KiB, by the size of the input,
    // so that line ends, carriage returns, markup and the rest fall on chunk edges
    // everywhere, as they do only every 64 KiB in real files.
    static const size_t s_aChunkBytes[] = {0, 1, 2, 3, 4, 5, 7, 8, 13, 16, 31, 64};
    orncatalog::SetLoaderSeams(s_aChunkBytes[nSize % (sizeof(s_aChunkBytes) / sizeof(s_aChunkBytes[0]))], 0);
#endif
    const ornref::MessageFileRef Ref = ornref::ReadMessageFileRef(sBytes, s_MsgPath.u8string(), TEST_CTRLZ_ENDS);
    const int nResult = OrnLoadMessages(HostPath(s_MsgPath).c_str());
    ORN_FUZZ_CHECK(nResult == 0 || nResult == 1, "result " + std::to_string(nResult));
    ORN_FUZZ_CHECK(nResult == Ref.nResult,
                   "result " + std::to_string(nResult) + ", the reference says " + std::to_string(Ref.nResult));

    std::set<int> setNums;
    for (const auto& Msg : Ref.vMsgs) {
        setNums.insert(Msg.first);
        const OrnChar16* pszText = OrnGetMsg(Msg.first);
        ORN_FUZZ_CHECK(pszText != nullptr, "null text for message " + std::to_string(Msg.first));
        ORN_FUZZ_CHECK(ToUnits(pszText) == ornref::NarrowToWideRef(Msg.second),
                       "message " + std::to_string(Msg.first) + " differs from the reference");
    }
    std::set<int> setAbsent = {INT_MIN, -1, 0, 1, INT_MAX};
    for (int nNum : setNums) {
        if (nNum > INT_MIN)
            setAbsent.insert(nNum - 1);
        if (nNum < INT_MAX)
            setAbsent.insert(nNum + 1);
    }
    for (int nNum : setAbsent) {
        if (setNums.count(nNum))
            continue;
        const OrnChar16* pszText = OrnGetMsg(nNum);
        ORN_FUZZ_CHECK(pszText != nullptr, "null text for absent message " + std::to_string(nNum));
        ORN_FUZZ_CHECK(ToUnits(pszText) == Fallback(nNum),
                       "absent message " + std::to_string(nNum) + " is no fallback");
    }

    std::string sExpectedLog;
    for (const std::string& sLine : Ref.vLog)
        sExpectedLog += sLine + TEST_EOL;
    ORN_FUZZ_CHECK(ReadFile(s_LogPath) == sExpectedLog, "the log differs from the reference's reports");
    return 0;
}
