// FromString against the strtol reference of the message number grammar, and
// ToString, in every base, read back by strtol. The whole input is the text for
// FromString; its first bytes also give the value, minimum length and a base.
#include "FuzzCheck.h"
#include "OrnReference.h"
#include "OrnStringUtils.h"

#include <cstring>

namespace {

bool IsDigitOf(char c, int nBase)
{
    int nDigit;
    if (c >= '0' && c <= '9')
        nDigit = c - '0';
    else if (c >= 'a' && c <= 'z')
        nDigit = c - 'a' + 10;
    else
        return false;
    return nDigit < nBase;
}

void CheckToString(int nVal, int nMinLen, int nBase)
{
    const std::string sWhere = " (value " + std::to_string(nVal) + ", base " + std::to_string(nBase) + ")";
    int nErr = -1;
    const std::string sText = ToString(nVal, 1, nBase, &nErr);
    ORN_FUZZ_CHECK(nErr == 0, "ToString reports an error" + sWhere);
    const size_t nSign = nVal < 0 ? 1 : 0;
    ORN_FUZZ_CHECK(sText.size() > nSign, "ToString gave no digits" + sWhere);
    ORN_FUZZ_CHECK(nSign == 0 || sText[0] == '-', "ToString lost the sign" + sWhere);
    for (size_t i = nSign; i < sText.size(); ++i)
        ORN_FUZZ_CHECK(IsDigitOf(sText[i], nBase), "ToString wrote a foreign digit" + sWhere);
    ORN_FUZZ_CHECK(sText[nSign] != '0' || sText.size() == 1, "ToString padded without being asked" + sWhere);
    errno = 0;
    char* pEnd = nullptr;
    const long nBack = std::strtol(sText.c_str(), &pEnd, nBase);
    ORN_FUZZ_CHECK(errno == 0 && *pEnd == '\0' && nBack == nVal, "strtol reads back another value: " + sText + sWhere);

    // Padding adds zeros only, never cuts; where the sign of a padded negative
    // value goes is the header's choice, so both places are accepted.
    const std::string sPadded = ToString(nVal, nMinLen, nBase, nullptr);
    if (nMinLen <= static_cast<int>(sText.size())) {
        ORN_FUZZ_CHECK(sPadded == sText, "ToString padded a long enough text" + sWhere);
    } else {
        const std::string sZeros(static_cast<size_t>(nMinLen) - sText.size(), '0');
        const bool bOk = nSign ? (sPadded == "-" + sZeros + sText.substr(1) || sPadded == sZeros + sText)
                               : sPadded == sZeros + sText;
        ORN_FUZZ_CHECK(bOk, "ToString padded wrongly: " + sPadded + sWhere);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*pArgc*/, char*** /*pArgv*/)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string sText(reinterpret_cast<const char*>(pData), nSize);

    const int nKept = 0x5EED;
    int nVal = nKept, nRef = nKept;
    const bool bRead = FromString(sText, nVal);
    const bool bRef = ornref::FromStringRef(sText, &nRef);
    ORN_FUZZ_CHECK(bRead == bRef, "FromString accepts differently from the reference");
    ORN_FUZZ_CHECK(nVal == nRef, "FromString reads another value than the reference");
    if (bRead) {
        int nAgain = nKept;
        ORN_FUZZ_CHECK(FromString(ToString(nVal, 1, 10, nullptr), nAgain) && nAgain == nVal,
                       "a decimal ToString does not read back");
    }

    uint32_t nBits = 0;
    std::memcpy(&nBits, pData, nSize < 4 ? nSize : 4);
    int nValue;
    std::memcpy(&nValue, &nBits, sizeof(nValue));
    const int nMinLen = nSize > 4 ? static_cast<int>(pData[4] % 48) - 8 : 1;
    for (int nBase = 2; nBase <= 36; ++nBase)
        CheckToString(nValue, nMinLen, nBase);
    if (bRead)
        CheckToString(nVal, nMinLen, 10);

    // A base out of range is no conversion.
    int nBadBase = 0;
    if (nSize > 8)
        std::memcpy(&nBadBase, pData + 5, sizeof(nBadBase));
    if (nBadBase < 2 || nBadBase > 36) {
        int nErr = 0;
        ORN_FUZZ_CHECK(ToString(nValue, nMinLen, nBadBase, &nErr) == "#Error" && nErr != 0,
                       "ToString converted in base " + std::to_string(nBadBase));
    }
    return 0;
}
