/*
 * Exercises the XML-RPC layer: requests built by BuildCall and BuildCallWithArray, scalar answers
 * read by ParseScalarAnswer, structured answers taken apart by AnswerValue, ParseArray and
 * ParseStruct, dates read by ExchangeDate and pages decoded by DecodePageLines. ParseScalarAnswer
 * reports failure by returning a fixed text, while the other readers throw XmlRpcError. Structured
 * answers pass through in order: AnswerValue locates the value node inside a document the caller
 * owns, ParseArray turns it into item strings, and ParseStruct reads each item into name and value
 * members. Answers come both from inline strings and from fixture files written by another server.
 */
#include "exchange/XmlRpc.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace harvolen::test {
namespace {

// The text ParseScalarAnswer returns in place of a value when an answer cannot be read. Cases
// compare against it instead of expecting an exception.
const std::string kFailure = "Error in XML format!";

// Reads a stored answer from the xmlrpc folder under the fixture directory that the build defines.
std::string Fixture(const std::string& name) {
    return ReadFile(std::string(HARVOLEN_FIXTURES) + "/xmlrpc/" + name);
}

// Wraps a value element in the minimal methodResponse/params/param frame the parser looks for.
std::string ScalarAnswer(const std::string& value) {
    return "<?xml version=\"1.0\"?><methodResponse><params><param>" + value +
           "</param></params></methodResponse>";
}

// --- Requests -------------------------------------------------------------

TEST(BuildCall, WritesTheRequestLayoutExactly) {
    // Lines end in CR LF and nest by tabs, and an empty parameter is written as <value/>. The
    // characters &, <, > and the double quote are escaped, while the apostrophe is left as is.
    EXPECT_EQ(BuildCall("sape.login", {"user", "", "a&b<c>\"d'e"}),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
              "<methodCall>\r\n"
              "\t<methodName>sape.login</methodName>\r\n"
              "\t<params>\r\n"
              "\t\t<param>\r\n"
              "\t\t\t<value>user</value>\r\n"
              "\t\t</param>\r\n"
              "\t\t<param>\r\n"
              "\t\t\t<value/>\r\n"
              "\t\t</param>\r\n"
              "\t\t<param>\r\n"
              "\t\t\t<value>a&amp;b&lt;c&gt;&quot;d'e</value>\r\n"
              "\t\t</param>\r\n"
              "\t</params>\r\n"
              "</methodCall>");
}

TEST(BuildCall, WithoutParametersWritesNoParams) {
    EXPECT_EQ(BuildCall("sape.get_balance", {}),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
              "<methodCall>\r\n"
              "\t<methodName>sape.get_balance</methodName>\r\n"
              "</methodCall>");
}

TEST(BuildCallWithArray, CarriesTheItemsAsOneArrayParameter) {
    EXPECT_EQ(BuildCallWithArray("sape.placements_delete", {"11", "12"}),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
              "<methodCall>\r\n"
              "\t<methodName>sape.placements_delete</methodName>\r\n"
              "\t<params>\r\n"
              "\t\t<param>\r\n"
              "\t\t\t<value>\r\n"
              "\t\t\t\t<array>\r\n"
              "\t\t\t\t\t<data>\r\n"
              "\t\t\t\t\t\t<value>11</value>\r\n"
              "\t\t\t\t\t\t<value>12</value>\r\n"
              "\t\t\t\t\t</data>\r\n"
              "\t\t\t\t</array>\r\n"
              "\t\t\t</value>\r\n"
              "\t\t</param>\r\n"
              "\t</params>\r\n"
              "</methodCall>");
    // With no items there is no array parameter at all, so the request matches a call without
    // parameters.
    EXPECT_EQ(BuildCallWithArray("sape.placements_delete", {}),
              BuildCall("sape.placements_delete", {}));
}

// Whatever a parameter holds, an XML reader gets it back unchanged; non-ASCII
// text goes out as the UTF-8 the declaration names.
TEST(BuildCall, ParametersSurviveAnXmlReader) {
    const std::vector<std::string> params = {"a & b",    "<tag attr=\"1\">", "it's", "Пётр Иванов",
                                             " padded ", "line\r\nbreak",    "]]>"};
    const std::string request = BuildCall("m", params);
    // Non-ASCII text goes out as raw UTF-8, not as character references.
    EXPECT_NE(request.find("Пётр Иванов"), std::string::npos);
    pugi::xml_document doc;
    // pugixml turns a raw CR LF in text into LF by default. The line-break parameter therefore
    // comes back intact only if carriage returns are written as references.
    ASSERT_TRUE(doc.load_string(request.c_str()));
    std::vector<std::string> read;
    // Each param's value text is read in document order and must match the input list exactly,
    // including spaces and the ]]> sequence.
    for (const auto param : doc.child("methodCall").child("params").children("param")) {
        read.push_back(param.child("value").text().get());
    }
    EXPECT_EQ(read, params);
}

// --- Scalar answers -------------------------------------------------------

struct ScalarCase {
    const char* name;
    std::string answer;
    std::string expected;
};

class ParseScalarAnswerTest : public testing::TestWithParam<ScalarCase> {};

TEST_P(ParseScalarAnswerTest, ReadsTheValueText) {
    EXPECT_EQ(ParseScalarAnswer(GetParam().answer), GetParam().expected);
}

// Type wrappers such as int, i4 and string are dropped. Whitespace around a typed child is
// dropped, but whitespace inside it is kept, and references and CDATA are decoded. A struct
// flattens to its names and values joined by single spaces, and an array to its items joined the
// same way. The root element name is not checked, and only the first param is read. Every
// unreadable answer, a fault included, yields kFailure. The lambda names each instance after its
// case.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ParseScalarAnswerTest,
    testing::Values(
        ScalarCase{"bare", ScalarAnswer("<value>42</value>"), "42"},
        ScalarCase{"int", ScalarAnswer("<value><int>42</int></value>"), "42"},
        ScalarCase{"i4", ScalarAnswer("<value><i4>42</i4></value>"), "42"},
        ScalarCase{"string", ScalarAnswer("<value><string>42</string></value>"), "42"},
        ScalarCase{"indented", ScalarAnswer("<value>\r\n\t<string>42</string>\r\n</value>"), "42"},
        ScalarCase{"spacesKept", ScalarAnswer("<value><string> a b </string></value>"), " a b "},
        ScalarCase{"references", ScalarAnswer("<value>&lt;&#x41;&#66;&amp;&quot;</value>"),
                   "<AB&\""},
        ScalarCase{"cdata", ScalarAnswer("<value><![CDATA[<raw>]]></value>"), "<raw>"},
        ScalarCase{"emptyValue", ScalarAnswer("<value/>"), ""},
        ScalarCase{"emptyString", ScalarAnswer("<value><string></string></value>"), ""},
        ScalarCase{"struct",
                   ScalarAnswer("<value><struct><member><name>a</name><value><int>1</int>"
                                "</value></member><member><name>b</name><value>two</value>"
                                "</member></struct></value>"),
                   "a 1 b two"},
        ScalarCase{"array",
                   ScalarAnswer("<value><array><data><value>1</value>"
                                "<value><string>2</string></value></data></array></value>"),
                   "1 2"},
        ScalarCase{"anyRootName",
                   "<whatever><params><param><value>7</value></param></params></whatever>", "7"},
        ScalarCase{"firstParamOnly",
                   "<r><params><param><value>1</value></param><param><value>2</value></param>"
                   "</params></r>",
                   "1"},
        ScalarCase{"cyrillicStaysUtf8", ScalarAnswer("<value>Баланс</value>"), "Баланс"},
        ScalarCase{"empty", "", kFailure}, ScalarCase{"plainText", "12.50", kFailure},
        ScalarCase{"html", "<html><body>502 Bad Gateway</body></html>", kFailure},
        ScalarCase{"fault", Fixture("fault.xml"), kFailure},
        ScalarCase{"noValue", "<r><params><param/></params></r>", kFailure},
        ScalarCase{"cutShort", "<r><params><param><value>12", kFailure},
        ScalarCase{"mismatched", "<r><params><param><value>1</param></params></r>", kFailure}),
    [](const testing::TestParamInfo<ScalarCase>& info) { return std::string(info.param.name); });

// Answers written by another XML-RPC implementation read as their values.
TEST(ParseScalarAnswer, ReadsAnswersOfAStandardServer) {
    // Double, boolean and dateTime values come back as their text, not converted. A nested struct
    // flattens depth first into one space-joined line.
    EXPECT_EQ(ParseScalarAnswer(Fixture("int.xml")), "1234567");
    EXPECT_EQ(ParseScalarAnswer(Fixture("string.xml")), "Tom & Jerry <b> \"quoted\" 'single'");
    EXPECT_EQ(ParseScalarAnswer(Fixture("double.xml")), "1234.5");
    EXPECT_EQ(ParseScalarAnswer(Fixture("boolean.xml")), "1");
    EXPECT_EQ(ParseScalarAnswer(Fixture("datetime.xml")), "20091231T10:00:00");
    EXPECT_EQ(ParseScalarAnswer(Fixture("indented_i4.xml")), "42");
    EXPECT_EQ(ParseScalarAnswer(Fixture("nested_struct.xml")),
              "id 7 name Сайт tags a b inner x 1.5 ok 0");
}

TEST(ParseScalarAnswer, EveryCutShortAnswerIsAFailure) {
    const std::string full = Fixture("string.xml");
    // Every prefix up to where the closing root tag begins leaves the document unclosed. So each
    // of them, the empty one included, must fail instead of giving part of the value.
    const size_t end = full.rfind("</methodResponse>");
    ASSERT_NE(end, std::string::npos);
    for (size_t length = 0; length < end; ++length) {
        ASSERT_EQ(ParseScalarAnswer(full.substr(0, length)), kFailure) << "length " << length;
    }
}

// --- Arrays and structures ------------------------------------------------

TEST(AnswerValue, FailsOnAnswersWithoutValue) {
    pugi::xml_document doc;
    // For the kinds of answer where ParseScalarAnswer returns kFailure, AnswerValue throws
    // XmlRpcError instead.
    EXPECT_THROW(AnswerValue("", doc), XmlRpcError);
    EXPECT_THROW(AnswerValue("not xml", doc), XmlRpcError);
    EXPECT_THROW(AnswerValue(Fixture("fault.xml"), doc), XmlRpcError);
    // The returned node is the value element itself, so its typed child is reachable. The node
    // belongs to doc, which must stay alive while the node is used.
    EXPECT_STREQ(AnswerValue(Fixture("int.xml"), doc).child("int").text().get(), "1234567");
}

TEST(ParseArray, ReadsAnArrayOfStructuresOfAStandardServer) {
    pugi::xml_document doc;
    // ParseArray gives each array item as a separate string, which ParseStruct then reads on its
    // own.
    const std::vector<std::string> items =
        ParseArray(AnswerValue(Fixture("array_of_structs.xml"), doc));
    ASSERT_EQ(items.size(), 2u);

    const XMLStructArray first = ParseStruct(items[0]);
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(first[0].Name, "id");
    EXPECT_EQ(first[0].Value, "101");
    EXPECT_EQ(first[1].Value, "http://example.com/page.html");
    EXPECT_EQ(first[2].Name, "txt");
    EXPECT_EQ(first[2].Value, "Купить слона");  // UTF-8, as the program holds text
    EXPECT_EQ(first[3].Value, "20091231T10:00:00");
    // ExchangeDate reads only the date part of the dateTime text.
    EXPECT_EQ(ExchangeDate(first[3].Value), (Date{2009, 12, 31}));
    EXPECT_EQ(first[4].Value, "12.5");

    const XMLStructArray second = ParseStruct(items[1]);
    ASSERT_EQ(second.size(), 5u);
    EXPECT_EQ(second[1].Value, "http://пример.рф/");
    EXPECT_EQ(second[2].Value, "a & b");
}

TEST(ParseArray, GivesNoItemsForScalarsAndEmptyArrays) {
    pugi::xml_document doc;
    EXPECT_TRUE(ParseArray(AnswerValue(Fixture("int.xml"), doc)).empty());
    EXPECT_TRUE(ParseArray(AnswerValue(Fixture("empty_array.xml"), doc)).empty());
    EXPECT_TRUE(ParseArray(AnswerValue(ScalarAnswer("<value><array><data/></array></value>"), doc))
                    .empty());
    // An array with an empty data element gives no items, but an array element without data is an
    // error.
    EXPECT_THROW(ParseArray(AnswerValue(ScalarAnswer("<value><array/></value>"), doc)),
                 XmlRpcError);
}

TEST(ParseStruct, FailsOnItemsThatAreNoStructure) {
    // A member that lacks either its name or its value throws, while an empty struct gives no
    // members.
    EXPECT_THROW(ParseStruct(""), XmlRpcError);
    EXPECT_THROW(ParseStruct("<value>7</value>"), XmlRpcError);
    EXPECT_THROW(ParseStruct("<value><struct><member><name>a</name></member></struct></value>"),
                 XmlRpcError);
    EXPECT_THROW(ParseStruct("<value><struct><member><value>1</value></member></struct></value>"),
                 XmlRpcError);
    EXPECT_TRUE(ParseStruct("<value><struct/></value>").empty());
}

TEST(ParseStruct, MemberValuesFollowTheTextRule) {
    const XMLStructArray members = ParseStruct(
        "<value><struct>\n"
        "  <member><name>n</name><value>\n    <string> kept </string>\n  </value></member>\n"
        "  <member><name>e</name><value/></member>\n"
        "  <member><name>s</name><value><struct><member><name>x</name><value>1</value></member>"
        "</struct></value></member>\n"
        "</struct></value>");
    ASSERT_EQ(members.size(), 3u);
    // Members follow the scalar text rule. Whitespace inside the string element is kept, an empty
    // value gives empty text, and a nested struct flattens to names and values joined by spaces.
    EXPECT_EQ(members[0].Value, " kept ");
    EXPECT_EQ(members[1].Value, "");
    EXPECT_EQ(members[2].Value, "x 1");
}

// --- Hostile answers ------------------------------------------------------

TEST(HostileAnswers, HugeAnswersGiveTheirResult) {
    // 20u << 20 is 20971520 bytes. Text that is no XML fails through either entry point, while a
    // value of that size is returned whole.
    const std::string junk(20u << 20, 'x');
    EXPECT_EQ(ParseScalarAnswer(junk), kFailure);
    pugi::xml_document doc;
    EXPECT_THROW(AnswerValue(junk, doc), XmlRpcError);

    const std::string big(20u << 20, 'y');
    EXPECT_EQ(ParseScalarAnswer(ScalarAnswer("<value>" + big + "</value>")), big);
}

TEST(HostileAnswers, DeepNestingNeitherCrashesNorHangs) {
    constexpr int kDepth = 100000;
    std::string open;
    std::string close;
    for (int i = 0; i < kDepth; ++i) {
        open += "<a>";
        close += "</a>";
    }
    // The value text is found through 100000 nested unknown elements, while the same nesting left
    // unclosed fails.
    const std::string deepValue = "<value>" + open + "deep" + close + "</value>";
    EXPECT_EQ(ParseScalarAnswer(ScalarAnswer(deepValue)), "deep");
    EXPECT_EQ(ParseScalarAnswer(ScalarAnswer("<value>" + open + "</value>")), kFailure);

    std::string sections;
    for (int i = 0; i < kDepth; ++i) {
        sections += "<![INCLUDE[";
    }
    for (int i = 0; i < kDepth; ++i) {
        sections += "]]>";
    }
    // The document type is skipped without recursion, however deep its sections.
    EXPECT_EQ(ParseScalarAnswer("<!DOCTYPE r [" + sections +
                                "]><r><params><param><value>1</value></param></params></r>"),
              "1");

    pugi::xml_document doc;
    // The deep value also passes through the array and struct path and comes out as the member's
    // text.
    const std::vector<std::string> items = ParseArray(
        AnswerValue(ScalarAnswer("<value><array><data><value><struct><member><name>m</name>" +
                                 deepValue + "</member></struct></value></data></array></value>"),
                    doc));
    ASSERT_EQ(items.size(), 1u);
    const XMLStructArray members = ParseStruct(items[0]);
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].Value, "deep");
}

// --- Dates ----------------------------------------------------------------

struct DateCase {
    const char* text;
    Date expected;  // year 0: a conversion error
};

class ExchangeDateTest : public testing::TestWithParam<DateCase> {};

TEST_P(ExchangeDateTest, ReadsTheFirstEightCharacters) {
    const DateCase& c = GetParam();
    if (c.expected.year == 0) {
        EXPECT_THROW(ExchangeDate(c.text), XmlRpcError) << c.text;
    } else {
        EXPECT_EQ(ExchangeDate(c.text), c.expected) << c.text;
    }
}

// Only the first eight characters count, read as year, month and day. Anything after them is
// ignored. Separators, letters, an invalid month or day, 29 February of a non-leap year such as
// 1900, and texts under seven characters all throw. Seven digits read as a one-digit day.
INSTANTIATE_TEST_SUITE_P(
    Texts, ExchangeDateTest,
    testing::Values(DateCase{"20091231T10:00:00", {2009, 12, 31}},
                    DateCase{"20091231", {2009, 12, 31}}, DateCase{"20000229", {2000, 2, 29}},
                    DateCase{"20100102anything", {2010, 1, 2}}, DateCase{"2009-12-31", {}},
                    DateCase{"19000229", {}}, DateCase{"20091301", {}}, DateCase{"20091200", {}},
                    DateCase{"2009123", {2009, 12, 3}},  // as far as it reaches
                    DateCase{"200912", {}}, DateCase{"", {}}, DateCase{"2009+1+1", {}},
                    DateCase{"abcdefgh", {}}));

// --- Pages decoded line by line ---------------------------------------------

struct PageCase {
    std::string page;
    std::string expected;
};

class DecodePageLinesTest : public testing::TestWithParam<PageCase> {};

TEST_P(DecodePageLinesTest, KeepsUtf8LinesAndConvertsWindows1251Lines) {
    EXPECT_EQ(DecodePageLines(GetParam().page), GetParam().expected);
}

// Lines may end in LF, CR or CR LF, and each line comes out preceded by CR LF. A final line ending
// adds no empty line, and an empty page stays empty. Each line is kept as is if it reads as UTF-8
// and is otherwise converted from Windows-1251.
INSTANTIATE_TEST_SUITE_P(Pages, DecodePageLinesTest,
                         testing::Values(PageCase{"one\r\ntwo", "\r\none\r\ntwo"},
                                         PageCase{"one\ntwo\rthree\r\n", "\r\none\r\ntwo\r\nthree"},
                                         PageCase{"", ""}, PageCase{"\n", "\r\n"},
                                         PageCase{"a\n\nb", "\r\na\r\n\r\nb"},
                                         PageCase{"найдены", "\r\nнайдены"},
                                         // "найдены" in Windows-1251 on the second line only
                                         PageCase{"utf: ж\n\xED\xE0\xE9\xE4\xE5\xED\xFB 12",
                                                  "\r\nutf: ж\r\nнайдены 12"}));

}  // namespace
}  // namespace harvolen::test
