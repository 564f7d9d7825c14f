// A host that holds its texts as UTF-8; Ornlib.hpp converts them for the library.
#include <Ornlib.hpp>

#include <cstdio>
#include <string>

int main()
{
    ornlib::InitLogger(0, "Protokoll-äöü.log");
    if (!ornlib::LoadMessages("messages.txt"))
        ornlib::OutLog("messages.txt did not load completely", 0);
    const std::string sTitle = ornlib::GetMsg(1);
    const std::string sBody = ornlib::GetMsg(2);  // a copy each: sTitle stays valid
    std::printf("%s\n%s\n%s\n", sTitle.c_str(), sBody.c_str(), ornlib::GetMsg(3).c_str());
    ornlib::OutLog("Grüße aus Köln", 0);
    ornlib::OutLog("caf\xE9 is not UTF-8", 0);  // one U+FFFD in place of the E9
    return 0;
}
