/*
 * Runs harvolen-cli's page check and search count commands against loopback HTTP servers and
 * compares the whole printed output. The Cli helper sends stdout and stderr to one file, so
 * messages and figures are checked together.
 */
#include "support/LoopbackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace harvolen::test {
namespace {

// Runs harvolen-cli with the arguments; returns its exit status and output.
std::pair<int, std::string> Cli(const TempDir& dir, const std::string& ini,
                                const std::string& args) {
    const std::string out = dir.File("cli.out");
    const int rc = std::system((std::string(HARVOLEN_BIN_DIR) + "/harvolen-cli --config " + ini +
                                " " + args + " > " + out + " 2>&1")
                                   .c_str());
    return {WEXITSTATUS(rc), ReadFile(out)};
}

// The text size counts the paragraph and the link texts but not the title. For example, 1200 'w'
// plus five "o" plus "my" gives 1207. The my.test link counts among the external links, so 5 other
// links become 6.
std::string Page(int externalLinks, size_t textSize, bool withLink) {
    std::string body =
        "<html><head><title>t</title></head><body><p>" + std::string(textSize, 'w') + "</p>";
    for (int i = 0; i < externalLinks; ++i) {
        body += "<a href=\"http://other" + std::to_string(i) + ".test/\">o</a>";
    }
    if (withLink) {
        body += "<A HREF=\"http://my.test/\" target=\"_blank\" class=\"x\">my</A>";
    }
    return body + "</body></html>";
}

// MaxExtLink=7 and MinTextSize=1000: 6 links pass, 9 refuse, and 999 characters refuse. With
// status OK the link to --link must be on the page, or the page is refused for cloaking; with
// WAIT_SEO the link is not tested.
TEST(DiagnosticsCli, PageCheckPrintsTheFiguresAndTheCheckersVerdict) {
    TestDatabase db("MaxExtLink=7\nMinTextSize=1000\n");
    std::map<std::string, std::string> pages = {
        {"/good.html", Page(5, 1200, true)},
        {"/links.html", Page(8, 1200, true)},
        {"/short.html", Page(0, 999, false)},
    };
    // Unknown paths such as /gone.html get 404, which the check prints as no answer, -1 external
    // links and text size 0.
    LoopbackServer donor([&](const httplib::Request& req, httplib::Response& res) {
        const auto it = pages.find(req.path);
        if (it == pages.end()) {
            res.status = 404;
        } else {
            res.set_content(it->second, "text/html");
        }
    });
    const std::string host = donor.Host();
    struct Case {
        std::string args;
        std::string expected;
    } cases[] = {
        {host + "/good.html --link http://my.test/ --status OK",
         "answer: yes\nexternal links: 6\ntext size: 1207\nlink on page: yes\n"
         "verdict: Проверено:\t" +
             host + "/good.html\n"},
        {host + "/good.html --link http://else.test/ --status OK",
         "answer: yes\nexternal links: 6\ntext size: 1207\nlink on page: no\n"
         "verdict: Отказать (КЛОАКИНГ!):\t" +
             host + "/good.html\n"},
        {host + "/good.html --link http://else.test/ --status WAIT_SEO",
         "answer: yes\nexternal links: 6\ntext size: 1207\nlink on page: not tested\n"
         "verdict: Проверено:\t" +
             host + "/good.html\n"},
        {host + "/links.html",
         "answer: yes\nexternal links: 9\ntext size: 1210\nlink on page: not tested\n"
         "verdict: Отказать (вн.ссылок 9):\t" +
             host + "/links.html\n"},
        {host + "/short.html",
         "answer: yes\nexternal links: 0\ntext size: 999\nlink on page: not tested\n"
         "verdict: Отказать (текста 999 символов):\t" +
             host + "/short.html\n"},
        {host + "/gone.html",
         "answer: no\nexternal links: -1\ntext size: 0\nlink on page: not tested\n"
         "verdict: Страница не отвечает:\t" +
             host + "/gone.html\n"},
    };
    for (const Case& c : cases) {
        const auto [rc, out] = Cli(db.Dir(), db.IniPath(), "page check " + c.args);
        EXPECT_EQ(rc, 0) << c.args;
        EXPECT_EQ(out, c.expected) << c.args;
    }
}

TEST(DiagnosticsCli, PageCheckReadsASavedPageAndSearchCountPrintsOneNumber) {
    TestDatabase db;
    // The CR/LF and spaces around the saved page add nothing to the text size of 10, which is
    // below the text limit.
    WriteFile(db.Dir().File("saved.html"), "\r\n  " + Page(0, 10, false) + "  \r\n");
    const auto [rc, out] =
        Cli(db.Dir(), db.IniPath(),
            "page check --file " + db.Dir().File("saved.html") + " donor.test/p");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out,
              "answer: yes\nexternal links: 0\ntext size: 10\nlink on page: not tested\n"
              "verdict: Отказать (текста 10 символов):\tdonor.test/p\n");

    // The count arrives as "12 345" with a space; the command prints it as 12345.
    LoopbackServer lj([](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/search") {
            res.set_content("<li class=\"found ya\">x <strong>12 345</strong></li>", "text/html");
        }
    });
    WriteFile(db.IniPath(), ReadFile(db.IniPath()) + "[hosts]\nLiveJournal=" + lj.Host() + "\n");
    EXPECT_EQ(Cli(db.Dir(), db.IniPath(), "search count --engine LiveJournal 'host=\"a.test*\"'"),
              std::make_pair(0, std::string("12345\n")));
    // Nothing listens for the other engines: no usable answer.
    WriteFile(db.IniPath(), ReadFile(db.IniPath()) + "MailRu=127.0.0.1:1\n");
    EXPECT_EQ(Cli(db.Dir(), db.IniPath(), "search count --engine MailRu q"),
              std::make_pair(0, std::string("-1\n")));
    // Without the engine and the query the command fails with status 2.
    EXPECT_EQ(Cli(db.Dir(), db.IniPath(), "search count").first, 2);
}

}  // namespace
}  // namespace harvolen::test
