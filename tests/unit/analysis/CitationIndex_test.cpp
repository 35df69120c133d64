/*
 * Tests the table that maps each citation value to the uppercase MD5 digest of its counter
 * picture. It covers the fixed list of 179 values, the built-in table and the shipped digest file,
 * the lookup of a picture body by its digest, and the counter address. It also covers
 * LoadCitationTable, which takes a user file only when every line of it is valid and otherwise
 * keeps the built-in table and reports why. TempDir and WriteFile give each file test a folder of
 * its own.
 */
#include "analysis/CitationIndex.h"

#include "settings/Settings.h"
#include "base/Encoding.h"
#include "base/Md5.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace harvolen {
namespace {

using test::TempDir;
using test::WriteFile;

// Returns "(no row)" rather than "" for an absent value, so a missing row is never mistaken for a
// row whose digest is empty.
std::string DigestOf(const CitationTable& table, const std::string& value) {
    for (const CitationRow& row : table.Rows()) {
        if (row.value == value) {
            return row.digest;
        }
    }
    return "(no row)";
}

TEST(Md5, HexOfBytes) {
    // Digests come out as 32 uppercase hex digits.
    EXPECT_EQ(Md5HexOfBytes(""), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(Md5HexOfBytes("abc"), "900150983CD24FB0D6963F7D28E17F72");
    // every byte counts, zero bytes and high bytes included
    EXPECT_EQ(Md5HexOfBytes(std::string("\0\xff", 2)), "D07D34EFAC6328007AD67C7E0A985E00");
}

TEST(CitationIndex, FixedValuesInTextOrder) {
    const std::vector<std::string>& values = CitationTable::Values();
    ASSERT_EQ(values.size(), 179u);
    // Values are ordered as texts, not as numbers: "10" sorts before "100", and "10000" before
    // "110", which gives this head.
    const std::vector<std::string> head(values.begin(), values.begin() + 10);
    EXPECT_EQ(head, (std::vector<std::string>{"0", "10", "100", "1000", "10000", "110", "1100",
                                              "11000", "110000", "120"}));
    EXPECT_EQ(values.back(), "9900");
    // Because the list is sorted as strings, std::binary_search with string keys is valid for the
    // presence checks below.
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    // "260" lies between the listed "250" and "275", and "525" between "500" and "550", so the
    // list has gaps rather than a fixed step.
    for (const char* absent : {"260", "36000", "39000", "525", "975", "10100"}) {
        EXPECT_FALSE(std::binary_search(values.begin(), values.end(), absent)) << absent;
    }
    for (const char* present : {"250", "275", "500", "550", "950", "35000", "37000", "250000"}) {
        EXPECT_TRUE(std::binary_search(values.begin(), values.end(), present)) << present;
    }
}

TEST(CitationIndex, BuiltInTableHoldsOnlyTheKnownDigests) {
    const CitationTable& table = CitationTable::BuiltIn();
    ASSERT_EQ(table.Rows().size(), 179u);
    // Of the 179 rows only eight carry a digest; the others hold "", as the check of "100" shows.
    EXPECT_EQ(table.KnownCount(), 8u);
    EXPECT_EQ(DigestOf(table, "0"), "C9E9F8C0C47092C8E8149E3F54CD850E");
    EXPECT_EQ(DigestOf(table, "10"), "39CDD01EB6BC5482C6CC7B754729032D");
    EXPECT_EQ(DigestOf(table, "250"), "BFADA909738B3E1D7247CB8648779186");
    EXPECT_EQ(DigestOf(table, "275"), "0A69AE78D0B6C7F833EB977C648C208D");
    EXPECT_EQ(DigestOf(table, "1000"), "B94B7348D6E85293431F3E9FC8A8BF5E");
    EXPECT_EQ(DigestOf(table, "10000"), "FE2098602D785E0C163E604DE2C8E277");
    EXPECT_EQ(DigestOf(table, "250000"), "A8E2B9F332DA5817C7A6D5030ABBC35F");
    EXPECT_EQ(DigestOf(table, "9900"), "D9CF6F1A727B9F526AD5A6CFAE169760");
    EXPECT_EQ(DigestOf(table, "100"), "");

    // The shipped file itself is clean and lists every value in table order.
    const std::string text =
        test::ReadFile(std::string(HARVOLEN_FIXTURES) + "/../../src/analysis/cy_digests.txt");
    CitationTable parsed;
    std::vector<std::string> messages;
    EXPECT_TRUE(CitationTable::Parse(text, "cy_digests.txt", parsed, messages));
    EXPECT_TRUE(messages.empty());
    std::vector<std::string> listed;
    size_t pos = 0;
    // Splits on '\n'. For a last line without a newline, find gives npos, so substr takes the rest
    // and pos jumps to the end, which stops the loop. Empty lines and lines starting with '#' are
    // skipped, and the value is the text before the first tab.
    while (pos < text.size()) {
        const size_t end = text.find('\n', pos);
        const std::string line = text.substr(pos, end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line[0] != '#') {
            listed.push_back(line.substr(0, line.find('\t')));
        }
    }
    // The file must list every value, in the order of Values, with nothing extra.
    EXPECT_EQ(listed, CitationTable::Values());
}

TEST(CitationIndex, PictureLookup) {
    const std::string zeroPicture = "GIF89a picture of a zero";
    const std::string thousandPicture = "GIF89a picture of a thousand";
    CitationTable table;
    std::vector<std::string> messages;
    // Parse builds a table from two rows, and the other 177 values get no digest.
    ASSERT_TRUE(CitationTable::Parse(
        "0\t" + Md5HexOfBytes(zeroPicture) + "\n1000\t" + Md5HexOfBytes(thousandPicture) + "\n",
        "test", table, messages));
    EXPECT_EQ(CitationIndexOfPicture(table, zeroPicture), 0);  // a real value, not the failure
    EXPECT_EQ(CitationIndexOfPicture(table, thousandPicture), 1000);
    // -1 comes back when no row's digest equals the MD5 of the body.
    EXPECT_EQ(CitationIndexOfPicture(table, "some other picture"), -1);
    // An empty body has a digest too, and no row holds it.
    EXPECT_EQ(CitationIndexOfPicture(table, ""), -1);
    EXPECT_EQ(CitationIndexOfPicture(CitationTable::BuiltIn(), ""), -1);
    // Rows without a digest never match anything.
    EXPECT_EQ(CitationIndexOfPicture(CitationTable(), zeroPicture), -1);
}

TEST(CitationIndex, CounterAddress) {
    Hosts hosts;
    EXPECT_EQ(CitationCounterAddress(hosts, "www.donor.test"),
              "www.yandex.ru/cycounter?www.donor.test");
    hosts.CyCounter = "127.0.0.1:18080";
    // The donor address is appended as given, with its blank left unescaped.
    EXPECT_EQ(CitationCounterAddress(hosts, "donor.test/a b"),
              "127.0.0.1:18080/cycounter?donor.test/a b");
}

TEST(CitationIndex, UserFileReplacesTheBuiltInTable) {
    TempDir dir;
    const std::string path = dir.File("cy_digests.txt");
    const std::string digest250 = Md5HexOfBytes("picture 250");
    // The file mixes a comment line, a blank line, CRLF ends and two rows without a digest ("100"
    // with an empty field, "110" with no tab), and all of them are accepted.
    WriteFile(path,
              "# completed by hand\r\n"
              "\r\n"
              "250\t" +
                  digest250 +
                  "\r\n"
                  "100\t\r\n"
                  "110\r\n");
    std::vector<std::string> messages;
    const CitationTable table = LoadCitationTable(path, messages);
    EXPECT_EQ(table.KnownCount(), 1u);
    EXPECT_EQ(CitationIndexOfPicture(table, "picture 250"), 250);
    EXPECT_EQ(DigestOf(table, "0"), "");  // the file is the whole table, nothing mixed in
    ASSERT_EQ(messages.size(), 1u);
    // The single message reports how many of the 179 values have a digest.
    EXPECT_NE(messages[0].find("известно рисунков 1 из 179"), std::string::npos) << messages[0];
}

TEST(CitationIndex, MissingFileKeepsTheBuiltInTableSilently) {
    TempDir dir;
    std::vector<std::string> messages;
    const CitationTable table = LoadCitationTable(dir.File("cy_digests.txt"), messages);
    // A missing file is not an error: the built-in table with its eight digests comes back and
    // nothing is reported.
    EXPECT_EQ(table.KnownCount(), 8u);
    EXPECT_TRUE(messages.empty());
}

TEST(CitationIndex, BadFileIsRejectedAsAWhole) {
    const std::string good = "0\t" + Md5HexOfBytes("zero") + "\n";
    struct Case {
        std::string line;
        std::string mentions;
    };
    const std::vector<Case> cases = {
        {"260\t" + Md5HexOfBytes("x"), "значение \"260\" не входит"},
        {"0\t" + Md5HexOfBytes("again"), "значение \"0\" уже указано в строке 1"},
        {"10\td41d8cd98f00b204e9800998ecf8427e", "не из 32 шестнадцатеричных"},
        {"10\tD41D8CD98F00B204E9800998ECF8427", "не из 32 шестнадцатеричных"},
        {"10\tG41D8CD98F00B204E9800998ECF8427E", "не из 32 шестнадцатеричных"},
        {"10 " + Md5HexOfBytes("x"), "не входит"},  // blank in place of the tab
        {"10\t" + Md5HexOfBytes("zero"), "уже указан в строке 1"},
    };
    for (const auto& c : cases) {
        // A fresh folder per case keeps each file apart from the others.
        TempDir dir;
        const std::string path = dir.File("cy_digests.txt");
        WriteFile(path, good + c.line + "\n20\t" + Md5HexOfBytes("twenty") + "\n");
        std::vector<std::string> messages;
        const CitationTable table = LoadCitationTable(path, messages);
        // The good rows before and after the bad one are not taken either.
        EXPECT_EQ(table.KnownCount(), 8u) << c.line;
        EXPECT_EQ(DigestOf(table, "0"), "C9E9F8C0C47092C8E8149E3F54CD850E") << c.line;
        EXPECT_EQ(CitationIndexOfPicture(table, "twenty"), -1) << c.line;
        ASSERT_EQ(messages.size(), 2u) << c.line;
        EXPECT_NE(messages[0].find(", строка 2: "), std::string::npos) << messages[0];
        EXPECT_NE(messages[0].find(c.mentions), std::string::npos) << messages[0];
        EXPECT_NE(messages[1].find("отклонён целиком (ошибочных строк: 1)"), std::string::npos)
            << messages[1];
        EXPECT_NE(messages[1].find("встроенная таблица"), std::string::npos);
    }
}

TEST(CitationIndex, GarbageFileGivesBoundedReadableMessages) {
    TempDir dir;
    const std::string path = dir.File("cy_digests.txt");
    std::string garbage;
    // Builds 500 lines of raw bytes, none of them a valid row.
    for (int i = 0; i < 500; ++i) {
        garbage += "\xff\xfe\x01 binary \xc3 line " + std::to_string(i) + "\n";
    }
    WriteFile(path, garbage);
    std::vector<std::string> messages;
    const CitationTable table = LoadCitationTable(path, messages);
    EXPECT_EQ(table.KnownCount(), 8u);
    ASSERT_EQ(messages.size(), 12u);  // ten lines in full, the remainder, the verdict
    // Ten detailed messages cover the first ten bad lines, and the next message counts the other
    // 490 (500 - 10).
    EXPECT_NE(messages[10].find("ещё ошибочных строк: 490"), std::string::npos) << messages[10];
    for (const std::string& m : messages) {
        // The raw bytes of the input must not reach any message as broken UTF-8.
        EXPECT_TRUE(IsValidUtf8(m)) << m;
    }
}

}  // namespace
}  // namespace harvolen
