// The message table and the hand-out rule from inside: every kind of text handed
// out as the reference reads it, by the short way and the long one alike, and the
// storage of the handed-out text, which is kept from one text to the next.
#include "MessageTable.h"
#include "OrnReference.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

using orncatalog::HandOutMessage;
using orncatalog::MessageTable;
using orncatalog::MsgHandOut;
using orncatalog::MsgWideText;

namespace {

ornref::Units UnitsOf(const WCHAR* pszText)
{
    ornref::Units sUnits;
    for (; *pszText; ++pszText)
        sUnits.push_back(static_cast<char16_t>(*pszText));
    return sUnits;
}

// Every text of a table is handed out as the reference reads it, and read in the
// code page it names; the table keeps each text whole, a zero byte behind it.
TEST(MessageTable, HandOutReadsEachTextAsTheReference)
{
    std::vector<std::string> vTexts = {"",
                                       "a",
                                       std::string(1, '\0'),
                                       "\x7F",
                                       "caf\xC3\xA9",
                                       "caf\xE9",
                                       "\xE2\x82\xAC",
                                       "\xE2\x82",
                                       "\xEF\xBB\xBF"
                                       "bom"};
    // Plain ASCII of lengths around the blocks and past the room of a load, each also
    // with a zero byte, a byte above 0x7F and valid UTF-8 at its start, middle and end.
    for (size_t nLen : {1, 3, 4, 5, 15, 16, 17, 31, 32, 33, 127, 128, 129, 300}) {
        std::string sAscii(nLen, ' ');
        for (size_t i = 0; i < nLen; ++i)
            sAscii[i] = static_cast<char>('!' + (i * 11 + nLen) % 94);
        vTexts.push_back(sAscii);
        for (const std::string& sKind : {std::string(1, '\0'), std::string("\xE9"), std::string("\xC3\xA9")})
            for (size_t nAt : {static_cast<size_t>(0), nLen / 2, nLen})
                vTexts.push_back(sAscii.substr(0, nAt) + sKind + sAscii.substr(nAt));
    }
    MessageTable mapMsg;
    for (size_t i = 0; i < vTexts.size(); ++i)
        ASSERT_TRUE(mapMsg.emplace(static_cast<int>(i), vTexts[i]));
    ASSERT_EQ(mapMsg.size(), vTexts.size());

    MsgWideText Out;
    Out.Reset(128);
    // Forwards and backwards, so that every text follows longer and shorter ones.
    std::vector<size_t> vOrder;
    for (size_t i = 0; i < vTexts.size(); ++i)
        vOrder.push_back(i);
    for (size_t i = vTexts.size(); i-- > 0;)
        vOrder.push_back(i);
    for (size_t i : vOrder) {
        const std::string& sText = vTexts[i];
        SCOPED_TRACE("text " + std::to_string(i) + ", " + std::to_string(sText.size()) + " bytes");
        size_t nLen = 0;
        const char* pText = mapMsg.Find(static_cast<int>(i), nLen);
        ASSERT_NE(pText, nullptr);
        EXPECT_EQ(std::string(pText, nLen), sText);
        EXPECT_EQ(pText[nLen], '\0');
        const MsgHandOut How = HandOutMessage(mapMsg, static_cast<int>(i), Out);
        EXPECT_TRUE(How.bFound);
        EXPECT_TRUE(UnitsOf(Out.c_str()) == ornref::NarrowToWideRef(sText));
        const std::string sUpToZero = sText.substr(0, sText.find('\0'));
        EXPECT_EQ(How.nCodePage, ornref::DecodeUtf8(sUpToZero, nullptr) ? static_cast<UINT>(CP_UTF8) : CP_ACP);
        OrnWString sOut(5, 'x');
        const MsgHandOut HowInto = HandOutMessage(mapMsg, static_cast<int>(i), sOut);
        EXPECT_TRUE(OrnWString(Out.c_str()) == sOut);
        EXPECT_EQ(HowInto.nCodePage, How.nCodePage);
    }
    for (const int nAbsent : {-5, INT_MIN, static_cast<int>(vTexts.size())}) {
        const MsgHandOut How = HandOutMessage(mapMsg, nAbsent, Out);
        EXPECT_FALSE(How.bFound);
        EXPECT_TRUE(OrnWString(Out.c_str()) == Widen("Msg" + std::to_string(nAbsent)));
    }
    // An empty table holds nothing, not even memory, and hands out fallbacks.
    const MessageTable mapEmpty;
    size_t nLen = 0;
    EXPECT_EQ(mapEmpty.Find(0, nLen), nullptr);
    EXPECT_EQ(mapEmpty.HeapBytes(), 0u);
    EXPECT_FALSE(HandOutMessage(mapEmpty, 0, Out).bFound);
    EXPECT_TRUE(OrnWString(Out.c_str()) == Widen("Msg0"));
}

// A table filled as the loader fills it (AddNew, then Link) and one filled message by
// message (Add) hold the same texts, byte for byte and each with a zero byte behind:
// short and long texts side by side, on both sides of the length from which a
// record keeps it in 32 bits, and across the growth of the buckets. Before Link
// the records that wait for it are found too, and counted in their buckets.
TEST(MessageTable, RecordsKeepTheirTextsAsLoadedAndAsAdded)
{
    std::vector<std::string> vTexts;
    for (size_t nLen : {0, 1, 9, 10, 11, 12, 13, 65533, 65534, 65535, 65536, 65537, 200000})
        for (char c : {'a', 'b'})
            vTexts.push_back(std::string(nLen, c) + (nLen > 2 ? "\xE9" : ""));
    // Past the first buckets, so that the buckets grow while records wait.
    for (int i = 0; i < 5000; ++i)
        vTexts.push_back("text " + std::to_string(i));
    MessageTable mapAdded;
    MessageTable mapLoaded;
    mapLoaded.Start(SIZE_MAX);
    for (size_t i = 0; i < vTexts.size(); ++i) {
        const int nNum = static_cast<int>(3 * i + 1);
        ASSERT_TRUE(mapAdded.Add(nNum, vTexts[i].data(), vTexts[i].size()));
        mapLoaded.AddNew(nNum, vTexts[i].data(), vTexts[i].size());
    }
    // Waiting for Link: found one by one, and in their buckets' counts.
    for (const size_t i : {static_cast<size_t>(0), static_cast<size_t>(17), vTexts.size() - 1}) {
        size_t nLen = 0;
        const char* pText = mapLoaded.Find(static_cast<int>(3 * i + 1), nLen);
        ASSERT_NE(pText, nullptr);
        EXPECT_EQ(std::string(pText, nLen), vTexts[i]);
    }
    size_t nInBuckets = 0;
    for (size_t b = 0; b < mapLoaded.bucket_count(); ++b)
        nInBuckets += mapLoaded.bucket_size(b);
    EXPECT_EQ(nInBuckets, vTexts.size());
    mapLoaded.Link();
    EXPECT_EQ(mapLoaded.bucket_count(), mapAdded.bucket_count());
    EXPECT_GE(mapLoaded.bucket_count(), vTexts.size());
    for (const MessageTable* pTable : {&mapAdded, &mapLoaded}) {
        ASSERT_EQ(pTable->size(), vTexts.size());
        for (size_t i = 0; i < vTexts.size(); ++i) {
            SCOPED_TRACE("text " + std::to_string(i) + ", " + std::to_string(vTexts[i].size()) + " bytes");
            size_t nLen = 0;
            const char* pText = pTable->Find(static_cast<int>(3 * i + 1), nLen);
            ASSERT_NE(pText, nullptr);
            EXPECT_EQ(std::string(pText, nLen), vTexts[i]);
            EXPECT_EQ(pText[nLen], '\0');
            EXPECT_EQ(pTable->Find(static_cast<int>(3 * i + 2), nLen), nullptr);
        }
        size_t nNext = 0;
        pTable->ForEach([&](int nNum, std::string_view sText) {
            ASSERT_LT(nNext, vTexts.size());
            EXPECT_EQ(nNum, static_cast<int>(3 * nNext + 1));
            EXPECT_TRUE(sText == vTexts[nNext]);
            ++nNext;
        });
        EXPECT_EQ(nNext, vTexts.size());
        EXPECT_EQ(pTable->HeapBytes(), mapAdded.HeapBytes());
    }
}

// A message that the table cannot take (here a text past the 4 GiB that its records
// may hold, refused before any byte of it is read) leaves the table with the
// messages it held, found as before and by the next messages' lookups too: with
// the buckets as they were, and with the buckets grown for it, the message after
// 4096 in a table filled message by message or as the loader fills it.
TEST(MessageTable, MessageRefusedLeavesTheMessagesBefore)
{
    const char szAny[] = "x";
    const size_t nTooLong = static_cast<size_t>(UINT32_MAX);
    for (const bool bAsLoaded : {false, true}) {
        for (const int nBefore : {100, 4096}) {
            SCOPED_TRACE(std::to_string(nBefore) + (bAsLoaded ? " messages as loaded" : " messages added"));
            MessageTable mapMsg;
            if (bAsLoaded)
                mapMsg.Start(SIZE_MAX);
            for (int n = 0; n < nBefore; ++n) {
                const std::string sText = "text " + std::to_string(n);
                if (bAsLoaded)
                    mapMsg.AddNew(2 * n, sText.data(), sText.size());
                else
                    ASSERT_TRUE(mapMsg.Add(2 * n, sText.data(), sText.size()));
            }
            bool bRefused = false;
            try {
                if (bAsLoaded)
                    mapMsg.AddNew(2 * nBefore, szAny, nTooLong);
                else
                    mapMsg.Add(2 * nBefore, szAny, nTooLong);
            } catch (const std::bad_alloc&) {
                bRefused = true;
            }
            ASSERT_TRUE(bRefused);
            EXPECT_EQ(mapMsg.size(), static_cast<size_t>(nBefore));
            if (bAsLoaded)
                mapMsg.Trim();
            for (int n = 0; n < nBefore; ++n) {
                size_t nLen = 0;
                const char* pText = mapMsg.Find(2 * n, nLen);
                ASSERT_NE(pText, nullptr) << n;
                EXPECT_EQ(std::string(pText, nLen), "text " + std::to_string(n));
                EXPECT_EQ(mapMsg.Find(2 * n + 1, nLen), nullptr);
            }
            size_t nLen = 0;
            EXPECT_EQ(mapMsg.Find(2 * nBefore, nLen), nullptr);
            ASSERT_TRUE(mapMsg.emplace(2 * nBefore, "next"));
            for (const int n : {0, nBefore}) {
                const char* pText = mapMsg.Find(2 * n, nLen);
                ASSERT_NE(pText, nullptr) << n;
                EXPECT_EQ(std::string(pText, nLen), n ? "next" : "text 0");
            }
        }
    }
}

// The handed-out text is written where the one before it lay, while it fits what the
// storage grew to; only a text longer than any before needs new storage, and
// emptying it at a load keeps the storage.
TEST(MsgWideText, HandedOutTextKeepsItsStorage)
{
    MessageTable mapMsg;
    for (int n : {0, 50, 128, 129, 200, 150})
        ASSERT_TRUE(mapMsg.emplace(n, std::string(static_cast<size_t>(n), 'k')));
    ASSERT_TRUE(mapMsg.emplace(1, "caf\xC3\xA9"));
    MsgWideText Out;
    EXPECT_EQ(Out.c_str()[0], 0);
    Out.Reset(128);
    HandOutMessage(mapMsg, 50, Out);
    const WCHAR* pszFirst = Out.c_str();
    for (int n : {0, 128, 1, 50}) {
        SCOPED_TRACE(n);
        HandOutMessage(mapMsg, n, Out);
        EXPECT_EQ(Out.c_str(), pszFirst) << "a text of at most 128 units needed new storage";
        EXPECT_EQ(OrnWString(Out.c_str()).size(), n == 1 ? 4u : static_cast<size_t>(n));
    }
    HandOutMessage(mapMsg, 200, Out);
    EXPECT_TRUE(OrnWString(Out.c_str()) == OrnWString(200, 'k'));
    const WCHAR* pszGrown = Out.c_str();
    for (int n : {129, 150, 200, 0, 1}) {
        SCOPED_TRACE(n);
        HandOutMessage(mapMsg, n, Out);
        EXPECT_EQ(Out.c_str(), pszGrown) << "a text no longer than one before needed new storage";
    }
    Out.Reset(128);
    EXPECT_EQ(Out.c_str(), pszGrown);
    EXPECT_EQ(Out.c_str()[0], 0);
    HandOutMessage(mapMsg, 150, Out);
    EXPECT_EQ(Out.c_str(), pszGrown);
    Out.clear();
    EXPECT_EQ(Out.c_str()[0], 0);
}

}  // namespace
