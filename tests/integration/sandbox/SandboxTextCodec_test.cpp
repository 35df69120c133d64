// The sandbox's own code-page, digest and decoding helpers, checked against
// glibc's iconv and known values.
#include "RpcValue.h"
#include "SandboxTestSupport.h"

#include <iconv.h>

namespace harvolen::sandbox::test {
namespace {

using namespace std::string_literals;

// Reference conversion through glibc iconv. An empty result marks a byte iconv rejects, since
// iconv signals failure with (size_t)-1.
std::string IconvToUtf8(const std::string& cp1251) {
    iconv_t cd = iconv_open("UTF-8", "WINDOWS-1251");
    // iconv advances non-const pointers, so the input is copied. One input byte gets an 8-byte
    // output buffer: 4 per byte plus 4.
    std::string in = cp1251, out(in.size() * 4 + 4, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    const size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // Only the written prefix is kept. Two bytes written into the 8-byte buffer leave outLeft at
    // 6, giving substr(0, 2).
    return done == static_cast<size_t>(-1) ? std::string() : out.substr(0, out.size() - outLeft);
}

// Both sandbox directions must agree with iconv on every defined byte, which makes them inverse
// over the whole code page.
TEST(SandboxTextCodec, EveryWindows1251ByteMatchesIconv) {
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::string utf8 = IconvToUtf8(byte);
        if (utf8.empty()) {
            continue;  // the one byte the code page leaves undefined
        }
        EXPECT_EQ(Cp1251ToUtf8(byte), utf8) << "byte " << b;
        EXPECT_EQ(Utf8ToCp1251(utf8), byte) << "byte " << b;
    }
    // Characters the code page lacks and invalid UTF-8 bytes each become one '?', and the
    // neighbouring characters are kept.
    EXPECT_EQ(Utf8ToCp1251("日本"), "??");
    // The literal is split so the \xFF escape ends before b, which a hex escape would otherwise
    // absorb into its value.
    EXPECT_EQ(Utf8ToCp1251("a\xFF"
                           "b"),
              "a?b");
}

TEST(SandboxTextCodec, DigestsAndDecoding) {
    EXPECT_EQ(Md5HexLower(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5HexLower("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(LowerUtf8("ЁЛКА Ёлка"), "ёлка ёлка");
    // Malformed escapes pass through unchanged: %zz, a one-digit %4 and a trailing %.
    EXPECT_EQ(UrlDecode("a+b%2Ec%e0%"), "a b.c\xE0%");
    EXPECT_EQ(UrlDecode("%zz%4"), "%zz%4");
    // Padding is optional. A character outside the alphabet gives nullopt.
    EXPECT_EQ(Base64Decode("AAEC"), std::string("\x00\x01\x02", 3));
    EXPECT_EQ(Base64Decode("AAE="), std::string("\x00\x01", 2));
    EXPECT_EQ(Base64Decode("AAE"), std::string("\x00\x01", 2));
    EXPECT_EQ(Base64Decode("A@=="), std::nullopt);
    // The s suffix keeps the leading NUL, where a conversion from const char* would end the
    // string.
    EXPECT_EQ(Base64Encode("\x00\x01\x02"s), "AAEC");
    EXPECT_EQ(ParseInteger("-12"), -12);
    EXPECT_EQ(ParseInteger("12a"), std::nullopt);
    EXPECT_EQ(ParseInteger(""), std::nullopt);
}

// Members keep construction order, and the double 100 is written without a fraction.
TEST(SandboxRpcValue, WritesTypedValuesAndReadsBareOnes) {
    const RpcValue value =
        RpcValue::Struct({{"n", RpcValue::Int(5)},
                          {"s", RpcValue::String("a<b & \"c\"")},
                          {"d", RpcValue::Double(1234.5)},
                          {"whole", RpcValue::Double(100)},
                          {"b", RpcValue::Boolean(true)},
                          {"t", RpcValue::DateTime("20091231T10:00:00")},
                          {"a", RpcValue::Array({RpcValue::Int(1), RpcValue::String("x")})}});
    pugi::xml_document doc;
    const pugi::xml_node out = AnswerValue(doc, WriteRpcResponse(value));
    const auto members = Members(out);
    ASSERT_EQ(members.size(), 7u);
    EXPECT_EQ(members[0].second, (std::pair<std::string, std::string>{"int", "5"}));
    EXPECT_EQ(members[1].second, (std::pair<std::string, std::string>{"string", "a<b & \"c\""}));
    EXPECT_EQ(members[2].second, (std::pair<std::string, std::string>{"double", "1234.5"}));
    EXPECT_EQ(members[3].second, (std::pair<std::string, std::string>{"double", "100"}));
    EXPECT_EQ(members[4].second, (std::pair<std::string, std::string>{"boolean", "1"}));
    EXPECT_EQ(members[5].second,
              (std::pair<std::string, std::string>{"dateTime.iso8601", "20091231T10:00:00"}));
    EXPECT_EQ(members[6].second.first, "array");

    // A string parameter is taken verbatim, entity text included, while a vector becomes an array.
    const RpcCall call =
        ReadRpcCall(CallXml("m", {"1 &amp; 2", std::vector<std::string>{"a", "b"}}));
    EXPECT_EQ(call.method, "m");
    ASSERT_EQ(call.params.size(), 2u);
    EXPECT_EQ(call.params[0].Text(), "1 &amp; 2");
    EXPECT_EQ(call.params[1].ToJson(), nlohmann::json::parse(R"(["a", "b"])"));
    EXPECT_EQ(ReadRpcCall("<methodCall><methodName>m</methodName><params><param><value><int>7</int>"
                          "</value></param></params></methodCall>")
                  .params[0]
                  .Text(),
              "7");
    // Non-digit text inside int fails the whole call.
    EXPECT_THROW(ReadRpcCall("<methodCall><methodName>m</methodName><params><param><value><int>x"
                             "</int></value></param></params></methodCall>"),
                 RpcParseError);
    EXPECT_EQ(FaultCode(WriteRpcFault(42, "no")), 42);
}

}  // namespace
}  // namespace harvolen::sandbox::test
