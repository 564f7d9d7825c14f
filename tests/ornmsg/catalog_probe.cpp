// A host for the ornmsg tests: loads the built library as a host does and reports
// what it hands out, so that the tests can compare message files by what a host
// receives. Reads a request file with one line per message file, "PATH<TAB>N,N,...";
// for each it calls OrnLoadMessages(PATH), prints "PATH<TAB>load<TAB>RESULT", then
// for each number OrnGetMsg(N) as "PATH<TAB>N<TAB>UNITS", the UTF-16 units in hex,
// four digits each. Paths are ASCII. Exit status 0, or 2 when it cannot run.
#include "OrnHost.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int nArgs, char** ppszArgs)
{
    if (nArgs != 2) {
        std::fprintf(stderr, "usage: catalog_probe REQUESTS\n");
        return 2;
    }
    OrnHost Host;
    Host.LoadOrExit(2);
    std::ifstream Requests(ppszArgs[1], std::ios::binary);
    if (!Requests) {
        std::fprintf(stderr, "catalog_probe: cannot read %s\n", ppszArgs[1]);
        return 2;
    }
    std::string sLine;
    std::string sOut;
    while (std::getline(Requests, sLine)) {
        const size_t nTab = sLine.find('\t');
        const std::string sPath = sLine.substr(0, nTab);
        if (sPath.empty())
            continue;
        const OrnWString sWidePath(sPath.begin(), sPath.end());
        sOut += sPath + "\tload\t" + std::to_string(Host.LoadMessages()(sWidePath.c_str())) + "\n";
        std::istringstream Nums(nTab == std::string::npos ? std::string() : sLine.substr(nTab + 1));
        std::string sNum;
        while (std::getline(Nums, sNum, ',')) {
            if (sNum.empty())
                continue;
            const OrnChar16* pszText = Host.GetMsg()(std::stoi(sNum));
            sOut += sPath + "\t" + sNum + "\t";
            char szUnit[8];
            for (const OrnChar16* p = pszText; p && *p; ++p) {
                std::snprintf(szUnit, sizeof(szUnit), "%04x", static_cast<unsigned>(*p));
                sOut += szUnit;
            }
            sOut += "\n";
        }
    }
    std::fwrite(sOut.data(), 1, sOut.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 2;
}
