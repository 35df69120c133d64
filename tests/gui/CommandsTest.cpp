/*
 * Drives the main window against a sandboxed exchange server to check three things: the webmaster
 * import, the project import with the URL check switches, and the account role menu items.
 * CommandsFixture starts the sandbox from kWorld, points a test database at its port, creates the
 * data module and datasets, and shows the window. Each test slot gets a fresh fixture in init and
 * drops it in cleanup. Message boxes raised by the commands are answered by a BoxAnswerer armed
 * before the blocking click.
 */
#include "GuiTestMain.h"
#include "Sandbox.h"
#include "app/MainDatasets.h"
#include "exchange/ExchangeSession.h"
#include "ui/ListView.h"
#include "ui/Ribbon.h"
#include "ui/StartupInterface.h"
#include "ui/TfmMain.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <nlohmann/json.hpp>

namespace harvolen::test {

namespace {

using nlohmann::json;

// One account 601 with login gui, two webmaster sites and one project holding URLs 611 and 612;
// the fixture inserts a matching local account row with Md5Hex of the same password.
const json kWorld = {
    {"accounts",
     json::array({{{"id", 601},
                   {"login", "gui"},
                   {"password", "p"},
                   {"sites", json::array({{{"id", 1}, {"url", "http://wm1.test"}},
                                          {{"id", 2}, {"url", "http://wm2.test"}}})},
                   {"projects",
                    json::array({{{"id", 61},
                                  {"name", "Проект"},
                                  {"urls", json::array({{{"id", 611}, {"url", "http://u1.test/"}},
                                                        {{"id", 612},
                                                         {"url", "http://u2.test/"}}})}}})}}})},
    // The site list comes slowly, so the test can look at the window meanwhile.
    {"faults",
     json::array({{{"method", "sape.get_sites"}, {"action", "delay"}, {"delayMs", 400}}})},
};

// The window on a database whose exchange is a sandbox, put together as
// harvolen does it: the data module talks to the person through the window.
struct CommandsFixture {
    // Members are built in declaration order, so sandbox must stay declared before db, whose ini
    // text needs the port returned by sandbox.Start(). A data module that fails to create throws,
    // which fails the slot in init.
    CommandsFixture()
        : sandbox(kWorld.dump()),
          db("MinDelay=0\n[hosts]\nExchange=127.0.0.1:" + std::to_string(sandbox.Start()) + "\n"),
          dm(startup, db.IniPath()) {
        if (dm.DataModuleCreate() != Tdm::CreateResult::Ok) {
            throw std::runtime_error("data module not created");
        }
        // Account 601 with all three role flags set, mirroring the sandbox account's login and
        // password digest.
        Exec("insert into account (id, login, md5, f_full, f_seo, f_wm) values (601, 'gui', '" +
             Md5Hex("p") + "', 1, 1, 1)");
        // Datasets are made after the account row exists and before the window, which takes them
        // by reference.
        datasets = std::make_unique<MainDatasets>(dm);
        window = std::make_unique<TfmMain>(dm, *datasets);
        // Attaching lets the data module reach the person through the window; the destructor
        // detaches before the window goes.
        startup.Attach(window.get());
        window->show();
    }
    // Teardown reverses construction: detach the startup interface, then drop the window before
    // the datasets it refers to; the remaining members then go in reverse declaration order, so
    // the sandbox stops last.
    ~CommandsFixture() {
        startup.Attach(nullptr);
        window.reset();
        datasets.reset();
    }
    QToolButton* Button(const char* name) { return window->GetRibbon()->Button(name); }
    // A true result from QueryCloseExecCommit is taken as failure and throws with the statement
    // text.
    void Exec(const std::string& sql) {
        auto st = dm.NewStatement();
        if (dm.QueryCloseExecCommit(st, sql)) {
            throw std::runtime_error("statement failed: " + sql);
        }
    }
    // Returns the first column of the first row as text, or the marker <no row> when the query
    // fails or finds nothing, so a comparison against it fails visibly.
    std::string Scalar(const std::string& sql) {
        auto ds = dm.NewDataset(sql);
        if (dm.QueryCloseOpen(ds, "") || ds->IsEmpty()) {
            return "<no row>";
        }
        return ds->FieldAt(0, 0).AsText();
    }

    sandbox::Sandbox sandbox;
    TestDatabase db;
    StartupInterface startup;
    Tdm dm;
    std::unique_ptr<MainDatasets> datasets;
    std::unique_ptr<TfmMain> window;
};

}  // namespace

// The exchange commands run from the window's buttons and menus.
class CommandsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { f = std::make_unique<CommandsFixture>(); }
    void cleanup() { f.reset(); }

    // The 400 ms delay on sape.get_sites outlasts the 200 ms timer, so the timer fires while
    // bbLoadWMSitesClick is still waiting; looked being true proves the click keeps processing
    // events meanwhile.
    void webmasterImportKeepsTheWindowServedAndOneSessionAtATime() {
        TfmMain& w = *f->window;
        // Looked at while the slow answer is awaited: the window is served, the
        // command's own button and the other exchange commands are off.
        bool looked = false;
        bool importOff = false;
        bool balanceOff = false;
        bool listOn = false;
        QTimer::singleShot(200, [&] {
            looked = true;
            importOff = !f->Button("bbLoadWMSites")->isEnabled();
            balanceOff = !f->Button("bGetBalance")->isEnabled();
            listOn = f->Button("bbWebmasterList")->isEnabled();
        });
        // Armed before the click, which does not return until the completion box has been
        // answered.
        BoxAnswerer boxes;
        boxes.Arm();
        w.bbLoadWMSitesClick();
        QVERIFY(looked);
        QVERIFY(importOff);
        QVERIFY(balanceOff);
        QVERIFY(listOn);
        // Once the session ends, both exchange buttons are enabled again.
        QVERIFY(f->Button("bbLoadWMSites")->isEnabled());
        QVERIFY(f->Button("bGetBalance")->isEnabled());
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY(boxes.texts[0].startsWith("Обработка завершена в "));
        QVERIFY(w.Log()->toPlainText().contains("Добавлен WM-сайт: http://wm2.test"));
        // The webmaster page is shown with what was imported.
        QCOMPARE(w.Pages()->currentWidget()->objectName(), QString("tsWebMaster"));
        // Two rows, one for each of the sandbox account's sites.
        QCOMPARE(f->datasets->Get(DatasetId::IBQWM)->RecordCount(), size_t{2});
    }

    void projectImportThenTheCheckSwitchOfTheFocusedUrl() {
        TfmMain& w = *f->window;
        // Checked before the import so the import sees it.
        w.GetRibbon()->CheckBox("cbbReloadProject")->setChecked(true);
        BoxAnswerer boxes;
        boxes.Arm();
        w.bLoadProjectURLClick();
        QCOMPARE(w.Pages()->currentWidget()->objectName(), QString("tsSEOURL"));
        Dataset* urls = f->datasets->Get(DatasetId::IBQSEOUrl);
        QCOMPARE(urls->RecordCount(), size_t{2});

        // The switch acts on the row focused in the list.
        urls->MoveTo(1);
        // Dataset row 1 and the list's source row 1 point at the same URL, so the ID read here is
        // the one the switch must change.
        const int64_t focused = urls->AsInt64("ID");
        w.miExpandListClick();
        w.List(ListId::SeoUrls)->SetCurrentSourceRow(1);
        w.miCheckOFFClick();
        QCOMPARE(f->Scalar("select id_status from seourl where id = " + std::to_string(focused)),
                 std::string("-1"));
        // Only the focused URL changed; the other of the two stays at status 1.
        QCOMPARE(f->Scalar("select count(*) from seourl where id_status = 1"), std::string("1"));
        // Inverting flips the -1 back to 1.
        w.miCheckInvertClick();
        QCOMPARE(f->Scalar("select id_status from seourl where id = " + std::to_string(focused)),
                 std::string("1"));
    }

    void accountRolesFromThePopUpMenu() {
        TfmMain& w = *f->window;
        w.bbAccountListClick();
        // Each role command acts on the current account row, so row 0 is made current before each
        // command.
        f->datasets->Get(DatasetId::IBQAcc)->MoveTo(0);
        w.miWMnotClick();
        // Account 601 is the only row the fixture inserts, so Scalar reads its flag.
        QCOMPARE(f->Scalar("select f_wm from account"), std::string("0"));
        f->datasets->Get(DatasetId::IBQAcc)->MoveTo(0);
        w.miSEOnotClick();
        QCOMPARE(f->Scalar("select f_seo from account"), std::string("0"));
        QCOMPARE(w.Pages()->currentWidget()->objectName(), QString("tsAccount"));
    }

private:
    std::unique_ptr<CommandsFixture> f;
};

HARVOLEN_GUI_TEST(CommandsTest)

}  // namespace harvolen::test

#include "CommandsTest.moc"
