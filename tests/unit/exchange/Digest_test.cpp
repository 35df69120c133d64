/*
 * Checks the hashing and encoding helpers used to talk to the exchange: upper-case MD5 hex of
 * strings and of whole streams, URL encoding over Windows-1251 bytes, and the login and call
 * addresses built from the host setting. Parameterized suites report the input of each failing
 * case.
 */
#include "settings/Settings.h"
#include "exchange/ExchangeSession.h"
#include "exchange/HttpTransport.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

namespace harvolen {
namespace {

struct TextCase {
    std::string input;
    std::string expected;
};

class Md5HexTest : public testing::TestWithParam<TextCase> {};

TEST_P(Md5HexTest, GivesTheUpperCaseDigest) {
    EXPECT_EQ(Md5Hex(GetParam().input), GetParam().expected) << GetParam().input;
}

// The RFC 1321 test suite, then passwords with Cyrillic letters, which are
// hashed over their Windows-1251 bytes.
INSTANTIATE_TEST_SUITE_P(
    Rfc1321, Md5HexTest,
    testing::Values(
        TextCase{"", "D41D8CD98F00B204E9800998ECF8427E"},
        TextCase{"a", "0CC175B9C0F1B6A831C399E269772661"},
        TextCase{"abc", "900150983CD24FB0D6963F7D28E17F72"},
        TextCase{"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        TextCase{"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        TextCase{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                 "D174AB98D277D9F5A5611C2C9F419D9F"},
        TextCase{"1234567890123456789012345678901234567890123456789012345678901234567890123456"
                 "7890",
                 "57EDF4A22BE3C955AC49DA2E2107B67A"},
        TextCase{"пароль", "749789E4982B0C563F6729AAC100A614"},
        TextCase{"Пароль 123", "9A0CB79ECF85DC25C16FE42F5E04B36B"}));

// Builds 40 rounds of every byte value from 0 to 255, 10240 bytes in all. The stream hash
// therefore spans many 64-byte MD5 blocks and includes zero bytes and high bytes.
std::string Bytes256Times40() {
    std::string content;
    for (int round = 0; round < 40; ++round) {
        for (int b = 0; b < 256; ++b) {
            content.push_back(static_cast<char>(b));
        }
    }
    return content;
}

TEST(Md5StreamHex, HashesTheWholeStreamAndKeepsItsPosition) {
    const std::string content = Bytes256Times40();  // 10240 bytes: several blocks
    const std::string expected = "C3CD26E07E555C0116DB237FBC06D99C";

    // The hash always covers the stream from its start, whatever the read position, and the
    // position is restored afterwards. Starting at 5000 still yields the digest of the full
    // content.
    std::istringstream middle(content);
    middle.seekg(5000);
    EXPECT_EQ(Md5StreamHex(middle), expected);
    EXPECT_EQ(middle.tellg(), 5000);

    std::istringstream atEnd(content);
    atEnd.seekg(0, std::ios::end);
    EXPECT_EQ(Md5StreamHex(atEnd), expected);
    EXPECT_EQ(atEnd.tellg(), static_cast<std::streamoff>(content.size()));

    // A stream read to its end (end-of-file flag set) stays there too.
    std::istringstream consumed(content);
    consumed.ignore(std::numeric_limits<std::streamsize>::max());
    ASSERT_TRUE(consumed.eof());
    EXPECT_EQ(Md5StreamHex(consumed), expected);
    EXPECT_TRUE(consumed.eof());
    // tellg reports -1 while the end-of-file flag is set, so the flags are cleared before the
    // position is checked.
    consumed.clear();
    EXPECT_EQ(consumed.tellg(), static_cast<std::streamoff>(content.size()));

    std::istringstream empty("");
    // An empty stream gives the digest of the empty string, the same value as the first Md5Hex
    // case.
    EXPECT_EQ(Md5StreamHex(empty), "D41D8CD98F00B204E9800998ECF8427E");
}

class UrlEncodeTest : public testing::TestWithParam<TextCase> {};

// Only letters, digits and underscore pass unchanged, and a space becomes '+'. Every other byte,
// punctuation included, becomes % and two upper-case hex digits. Cyrillic letters are first turned
// into their single Windows-1251 byte.
TEST_P(UrlEncodeTest, EncodesTheWindows1251Bytes) {
    EXPECT_EQ(UrlEncode(GetParam().input), GetParam().expected) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, UrlEncodeTest,
    testing::Values(TextCase{"a b", "a+b"}, TextCase{"a.b", "a%2Eb"}, TextCase{"_x9", "_x9"},
                    TextCase{"", ""}, TextCase{"а", "%E0"},  // Cyrillic a: one triple
                    TextCase{"Яя", "%DF%FF"}, TextCase{"-/~*'", "%2D%2F%7E%2A%27"},
                    TextCase{"host=\"x*\"|y", "host%3D%22x%2A%22%7Cy"},
                    TextCase{"%+&?#", "%25%2B%26%3F%23"}, TextCase{"\t\n", "%09%0A"}));

// The login address is the exchange host plus /xmlrpc/, and the call address adds the v=extended
// query. Setting Hosts::Exchange replaces only the host part, port included.
TEST(ExchangeAddresses, FollowTheHostSetting) {
    Hosts hosts;
    EXPECT_EQ(ExchangeLoginAddress(hosts), "api.sape.ru/xmlrpc/");
    EXPECT_EQ(ExchangeCallAddress(hosts), "api.sape.ru/xmlrpc/?v=extended");
    hosts.Exchange = "127.0.0.1:18080";
    EXPECT_EQ(ExchangeLoginAddress(hosts), "127.0.0.1:18080/xmlrpc/");
    EXPECT_EQ(ExchangeCallAddress(hosts), "127.0.0.1:18080/xmlrpc/?v=extended");
}

}  // namespace
}  // namespace harvolen
