// Ornlib.hpp as C++ hosts compile it: the build compiles this file as C++17 and
// C++20 against the installed header folder alone, so a warning in the header, or a
// header it needs and does not include, fails the build.
#include <Ornlib.hpp>
#include <Ornlib.hpp>  // twice: the guard holds

#include <string>
#include <string_view>

bool OrnHppLog(std::string_view sUtf8Text)
{
    return ornlib::InitLogger(1, "header_hpp.log") && ornlib::OutLog(sUtf8Text, 0);
}

std::string OrnHppMessage(int nMsgNum)
{
    if (!ornlib::LoadMessages(std::string("messages ") + "\xE2\x82\xAC.txt"))
        return std::string();
    return ornlib::GetMsg(nMsgNum);
}

// The C interface is there too.
int OrnHppFree(void* pMem)
{
    return OrnFreeMemory(pMem);
}
