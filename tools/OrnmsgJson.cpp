/*
 * Writes JSON documents and file names so that bytes outside UTF-8 raise no error: replaced in the
 * one, escaped in the other.
 */
#include "OrnmsgJson.h"

#include "OrnmsgText.h"
#include "OrnUtf8.h"

std::string JsonText(const OrderedJson& Doc)
{
    return Doc.dump(2, ' ', false, OrderedJson::error_handler_t::replace) + "\n";
}

std::string JsonFileName(const std::string& sName)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(sName.data());
    std::string sOut;
    size_t i = 0;
    while (i < sName.size()) {
        uint32_t nCp = 0;
        const int nLen = ornconv::ReadUtf8(p + i, sName.size() - i, nCp);
        // A name holding the four characters \x41 comes out as \x5cx41, distinct from an escaped
        // byte.
        const bool bEscapeLike = p[i] == '\\' && i + 1 < sName.size() && p[i + 1] == 'x';
        if (nLen > 0 && !bEscapeLike) {
            sOut.append(sName, i, static_cast<size_t>(nLen));
            i += static_cast<size_t>(nLen);
        } else {
            AppendHexByte(sOut, p[i]);
            ++i;
        }
    }
    return sOut;
}
