// IsValidUtf8 and NarrowToWide against the reference decoder and Windows-1252
// table, and valid UTF-8 back through WideToUtf8. The input is one 8-bit text; a
// zero byte ends it, as it ends every text the converters see.
#include "FuzzCheck.h"
#include "OrnReference.h"
#include "OrnStringConverter.h"

extern "C" int LLVMFuzzerInitialize(int* /*pArgc*/, char*** /*pArgv*/)
{
    CheckReferencesFirst();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string sBytes(reinterpret_cast<const char*>(pData), nSize);
    const std::string sText = sBytes.substr(0, sBytes.find('\0'));

    const bool bValid = ornref::DecodeUtf8(sText, nullptr);
    ORN_FUZZ_CHECK(IsValidUtf8(sText.c_str()) == bValid, "IsValidUtf8 disagrees with the reference");

    NarrowToWide Wide(sText.c_str());
    ORN_FUZZ_CHECK(static_cast<WCHAR*>(Wide) != nullptr, "NarrowToWide gave no text");
    ORN_FUZZ_CHECK(ToUnits(Wide) == ornref::NarrowToWideRef(sText), "NarrowToWide disagrees with the reference");

    if (bValid) {
        WideToUtf8 Back(Wide);
        ORN_FUZZ_CHECK(static_cast<char*>(Back) != nullptr, "WideToUtf8 gave no text for valid UTF-8");
        ORN_FUZZ_CHECK(std::string(Back) == sText, "valid UTF-8 does not survive the round trip");
    }
    return 0;
}
