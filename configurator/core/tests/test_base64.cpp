/*
 * Tests append_base64 and base64_decode. The encoder writes the key, '=', base64 text with '.' as
 * padding, and a closing comma. The decoder also accepts '=' padding and the '-' and '_' alphabet,
 * reads unknown characters as 0, and drops a trailing lone character.
 */
#include <gtest/gtest.h>

#include "base64.h"

using Bytes = std::vector<uint8_t>;

TEST(Base64, EncodeWithDotPadding)
{
    const std::pair<Bytes, const char*> cases[] = {
        {Bytes{1, 2, 3, 4, 5}, "misc=AQIDBAU.,"},
        {Bytes{0xFF}, "misc=/w..,"},
        {Bytes{}, "misc=,"},
        {Bytes{1, 2, 3}, "misc=AQID,"},
        {Bytes{0xFB, 0xFF}, "misc=+/8.,"},
    };
    for (const auto& [bytes, text] : cases) {
        std::string out;
        append_base64(out, "misc", bytes.data(), (int)bytes.size());
        EXPECT_EQ(out, text);
    }
}

TEST(Base64, PermissiveDecode)
{
    const std::pair<const char*, Bytes> cases[] = {
        {"AQIDBAU.", Bytes{1, 2, 3, 4, 5}},
        {"AQIDBAU=", Bytes{1, 2, 3, 4, 5}},
        {"-_", Bytes{0xFB}},
        {"A", Bytes{}},
        {"", Bytes{}},
        {"/w..", Bytes{0xFF}},
        {"+/8.", Bytes{0xFB, 0xFF}},
        // Padding ends only its own group.
        {"AQ..AQID", Bytes{1, 1, 2, 3}},
        // Unknown characters read as 0; a dangling character is dropped.
        {"A*A*A", Bytes{0, 0, 0}},
    };
    for (const auto& [text, bytes] : cases) EXPECT_EQ(base64_decode(text), bytes) << text;
}

TEST(Base64, RoundTripEveryLength)
{
    Bytes data;
    // Byte values are i*37+11 truncated to 8 bits, so the data is not a plain count.
    for (int i = 0; i < 100; i++) data.push_back((uint8_t)(i * 37 + 11));
    // Lengths 0 to 100 cover all three remainders mod 3, and so every padding case.
    for (int len = 0; len <= 100; len++) {
        std::string out;
        append_base64(out, "k", data.data(), len);
        // The text is key, '=', four characters per started group of three bytes, and ','; for key
        // "k" and length 4 that is 3 + 2*4 = 11.
        ASSERT_EQ(out.size(), 3 + ((len + 2) / 3) * 4u);
        // substr(2, size-3) strips "k=" and the trailing comma before decoding.
        Bytes back = base64_decode(out.substr(2, out.size() - 3));
        EXPECT_EQ(back, Bytes(data.begin(), data.begin() + len)) << len;
    }
}
