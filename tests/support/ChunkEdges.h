// Message files that put each event a reader meets at a given byte offset, for the
// edges of the loader's read chunks: a carriage return, a CR LF pair, a line feed,
// a 0x1A, the separating "=", markup, a zero byte, a malformed line; and files that
// end at a given size with LF, CR, CR LF, "=" or nothing. No GoogleTest here.
#ifndef ORN_CHUNK_EDGES_H
#define ORN_CHUNK_EDGES_H

#include <cstddef>
#include <string>
#include <vector>

struct EdgeFile {
    std::string sName;   // the event and where it stands
    std::string sBytes;  // the file
};

namespace edges {

// Appends lines "NUM=text" with rising numbers from nNum until fewer than 100 bytes
// are left before nOffset: long ones far from it, then short ones. Their lengths
// vary, so that no two files line up alike.
inline void FillUpTo(std::string& sFile, size_t nOffset, int& nNum)
{
    while (sFile.size() + 100 < nOffset) {
        const bool bFar = sFile.size() + 3000 < nOffset;
        const std::string sHead = std::to_string(nNum) + "=";
        const size_t nText = (bFar ? 900 : 20) + static_cast<size_t>(nNum * 7) % 61;
        sFile += sHead + std::string(nText, static_cast<char>('a' + nNum % 26)) + "\n";
        nNum += 1 + nNum % 3;
    }
}

// A few ordinary lines after the event, the last without a line feed.
inline void AddTail(std::string& sFile, int& nNum)
{
    for (int i = 0; i < 4; ++i, nNum += 2)
        sFile += std::to_string(nNum) + "=after " + std::to_string(i) + (i < 3 ? "\n" : "");
}

}  // namespace edges

// The events at every offset from 3 before to 3 after the edges at nEdge and
// 2 * nEdge (nEdge at least 120), and files that end at those edges.
inline std::vector<EdgeFile> ChunkEdgeFiles(size_t nEdge)
{
    struct Event {
        const char* pszName;
        bool bNumberPart;   // the event ends a number part (it is the "=") or a malformed line
        const char* pszAt;  // the bytes from the offset on
        size_t nAt;         // their count
    };
    // clang-format off
    static const Event s_aEvents[] = {
        {"cr", false, "\rmid\n", 5},
        {"cr lf", false, "\r\n", 2},
        {"lf", false, "\n", 1},
        {"control z", false, "\x1A" "z\n", 3},
        {"equals", true, "=text\n", 6},
        {"break", false, "<br/>br\n", 8},
        {"markers", false, "???q\n", 5},
        {"markers cut short", false, "??" "\n", 3},
        {"nul", false, "\0nul\n", 5},
        {"malformed line end", true, "\n", 1},
        {"nul in malformed line", true, "\0bad\n", 5},
    };
    // clang-format on
    std::vector<EdgeFile> vFiles;
    for (size_t nWhich = 1; nWhich <= 2; ++nWhich) {
        const size_t nEdgeAt = nWhich * nEdge;
        for (const Event& Ev : s_aEvents) {
            for (int nDelta = -3; nDelta <= 3; ++nDelta) {
                const size_t nOffset = nEdgeAt + static_cast<size_t>(static_cast<long>(nDelta));
                std::string sFile;
                int nNum = 1;
                edges::FillUpTo(sFile, nOffset, nNum);
                // The event line: a head, letters up to the offset, the event.
                std::string sHead;
                if (!Ev.bNumberPart)
                    sHead = std::to_string(nNum) + "=";
                else if (Ev.pszAt[0] == '=')
                    sHead = std::to_string(nNum);
                else
                    sHead = "bad";
                nNum += 3;
                sFile += sHead;
                sFile.append(nOffset - sFile.size(), Ev.bNumberPart ? 'x' : 'p');
                sFile.append(Ev.pszAt, Ev.nAt);
                edges::AddTail(sFile, nNum);
                vFiles.push_back({std::string(Ev.pszName) + " at edge " + std::to_string(nWhich) + " " +
                                      (nDelta < 0 ? "" : "+") + std::to_string(nDelta),
                                  sFile});
            }
        }
        // Files that end right at the edge.
        static const char* const s_apszEnds[] = {"\n", "\r", "\r\n", "=", ""};
        for (const char* pszEnd : s_apszEnds) {
            std::string sFile;
            int nNum = 1;
            edges::FillUpTo(sFile, nEdgeAt, nNum);
            const std::string sEnd = pszEnd;
            sFile += std::to_string(nNum) + (sEnd == "=" ? "" : "=");
            sFile.append(nEdgeAt - sEnd.size() - sFile.size(), sEnd == "=" ? 'x' : 'e');
            sFile += sEnd;
            const char* pszWhat = sEnd == "\n"     ? "lf"
                                  : sEnd == "\r"   ? "cr"
                                  : sEnd == "\r\n" ? "cr lf"
                                  : sEnd == "="    ? "equals"
                                                   : "nothing";
            vFiles.push_back({std::string("ends with ") + pszWhat + " at edge " + std::to_string(nWhich), sFile});
        }
    }
    return vFiles;
}

#endif  // ORN_CHUNK_EDGES_H
