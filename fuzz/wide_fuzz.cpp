// WideToUtf8 of any UTF-16, unpaired surrogates included, against the reference
// encoder, and well-formed text back through NarrowToWide. The input is a text of
// 16-bit units, little-endian; a zero unit ends it (an odd last byte is dropped).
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
    ornref::Units sUnits;
    std::basic_string<WCHAR> sText;
    for (size_t i = 0; i + 1 < nSize; i += 2) {
        const char16_t c = static_cast<char16_t>(pData[i] | (pData[i + 1] << 8));
        if (c == 0)
            break;
        sUnits.push_back(c);
        sText.push_back(static_cast<WCHAR>(c));
    }

    WideToUtf8 Utf8(sText.c_str());
    ORN_FUZZ_CHECK(static_cast<char*>(Utf8) != nullptr, "WideToUtf8 gave no text");
    const std::string sExpected = ornref::EncodeUtf8(sUnits);
    ORN_FUZZ_CHECK(std::string(Utf8) == sExpected, "WideToUtf8 disagrees with the reference encoder");

    if (ornref::IsWellFormedUtf16(sUnits)) {
        NarrowToWide Back(Utf8);
        ORN_FUZZ_CHECK(static_cast<WCHAR*>(Back) != nullptr, "NarrowToWide gave no text");
        ORN_FUZZ_CHECK(std::basic_string<WCHAR>(Back) == sText, "well-formed UTF-16 does not survive the round trip");
    }
    return 0;
}
