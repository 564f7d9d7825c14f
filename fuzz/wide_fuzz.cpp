// WideToUtf8 of any UTF-16, unpaired surrogates included, against the reference
// encoder, and well-formed text back through NarrowToWide; and the code-page call
// under it on the same text from each of the first 8 units (every offset of its
// blocks), asked for the size, into the exact size, one byte short and with room to
// spare. The input is a text of 16-bit units, little-endian; a zero unit ends it
// (an odd last byte is dropped).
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

    for (size_t nFrom = 0; nFrom < 8 && nFrom <= sUnits.size(); ++nFrom) {
        const std::string sWhole = ornref::EncodeUtf8(sUnits.substr(nFrom)) + '\0';
        const WCHAR* pszFrom = sText.c_str() + nFrom;
        const int nSrc = static_cast<int>(sUnits.size() - nFrom) + 1;
        const int nNeed = static_cast<int>(sWhole.size());
        ORN_FUZZ_CHECK(WideCharToMultiByte(CP_UTF8, 0, pszFrom, nSrc, nullptr, 0, nullptr, nullptr) == nNeed,
                       "WideCharToMultiByte's size query disagrees with the reference encoder");
        for (const int nDst : {nNeed, nNeed - 1, nNeed + 32}) {
            if (nDst == 0)
                continue;  // a size query, asked above
            std::string sOut(static_cast<size_t>(nNeed) + 32, '\x5A');
            const int nDone = WideCharToMultiByte(CP_UTF8, 0, pszFrom, nSrc, &sOut[0], nDst, nullptr, nullptr);
            if (nDst < nNeed) {
                ORN_FUZZ_CHECK(nDone == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER,
                               "WideCharToMultiByte into too small a destination did not fail as such");
            } else {
                ORN_FUZZ_CHECK(nDone == nNeed && sOut.compare(0, sWhole.size(), sWhole) == 0,
                               "WideCharToMultiByte disagrees with the reference encoder");
            }
            ORN_FUZZ_CHECK(sOut.find_first_not_of('\x5A', static_cast<size_t>(nDst)) == std::string::npos,
                           "WideCharToMultiByte wrote past its destination");
        }
    }

    if (ornref::IsWellFormedUtf16(sUnits)) {
        NarrowToWide Back(Utf8);
        ORN_FUZZ_CHECK(static_cast<WCHAR*>(Back) != nullptr, "NarrowToWide gave no text");
        ORN_FUZZ_CHECK(std::basic_string<WCHAR>(Back) == sText, "well-formed UTF-16 does not survive the round trip");
    }
    return 0;
}
