/*
 * Exercises the own-sites commands through the main window against a sandbox that delays each
 * index count, so a timer armed before a command fires while that command is still running.
 * SitesFixture builds the sandbox and settings, then the data module, datasets and window, and
 * tears them down in reverse. init gives each test a fresh fixture with two site rows: one whose
 * current index is 0 and one whose current index is 60. The sandbox answers 50 for both, so one
 * row lands above its old value and the other below it. Each test then checks the grid and
 * buttons, the log, cell colours or the stored rows.
 */
#include "GuiTestMain.h"
#include "Sandbox.h"
#include "app/MainDatasets.h"
#include "ui/ListView.h"
#include "ui/Ribbon.h"
#include "ui/StartupInterface.h"
#include "ui/TfmMain.h"

#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <nlohmann/json.hpp>

namespace harvolen::test {

namespace {

using nlohmann::json;

// Every count comes slowly, so the test can look at the window meanwhile.
const json kWorld = {
    {"index", {{"sites", {{"donor.test", 50}, {"high.test", 50}}}}},
    {"faults", json::array({{{"engine", "yandexXml"},
                             {"httpMethod", "POST"},
                             {"action", "delay"},
                             {"delayMs", 300}}})},
};

// The window on a database whose engines are a sandbox, put together as
// harvolen does it, with pauses recorded rather than slept.
struct SitesFixture {
    // Members are built in declaration order, so this order matters: sandbox must exist before db,
    // because Ini needs the port from sandbox.Start(). dm is built last because it takes startup,
    // db's settings path and pacing.
    SitesFixture()
        : sandbox(kWorld.dump()), db(Ini(sandbox.Start())), dm(startup, db.IniPath(), pacing) {
        // Any result but Ok throws, so a test never runs against a window with no database behind
        // it.
        if (dm.DataModuleCreate() != Tdm::CreateResult::Ok) {
            throw std::runtime_error("data module not created");
        }
        datasets = std::make_unique<MainDatasets>(dm);
        window = std::make_unique<TfmMain>(dm, *datasets);
        // Attached only once the window exists, and detached in the destructor before the window
        // is reset, so startup never holds a pointer to a destroyed window.
        startup.Attach(window.get());
        window->show();
    }
    // The window is reset before the datasets it was built on. The remaining members then go in
    // reverse declaration order, so dm is destroyed before the sandbox it talks to.
    ~SitesFixture() {
        startup.Attach(nullptr);
        window.reset();
        datasets.reset();
    }
    static std::string Ini(int port) {
        const std::string host = "127.0.0.1:" + std::to_string(port);
        return "MinDelay=0\n[hosts]\nYandexXml=" + host + "\nMailRu=" + host +
               "\nCyCounter=" + host + "\n";
    }
    QToolButton* Button(const char* name) { return window->GetRibbon()->Button(name); }
    ListView* Grid() { return window->List(ListId::MySites); }
    std::vector<std::vector<std::string>> Query(const std::string& sql) { return QueryOn(dm, sql); }

    sandbox::Sandbox sandbox;
    TestDatabase db;
    StartupInterface startup;
    RecordingPacing pacing;
    Tdm dm;
    std::unique_ptr<MainDatasets> datasets;
    std::unique_ptr<TfmMain> window;
};

// Linear scan of column 0 for the exact url text. It returns an invalid index when no row matches,
// so a later sibling lookup or colour read yields nothing usable.
QModelIndex FindRow(GroupedListModel* model, const QString& url) {
    for (int r = 0; r < model->rowCount(); ++r) {
        if (model->index(r, 0).data().toString() == url) {
            return model->index(r, 0);
        }
    }
    return {};
}

// A cell with no background role set converts to an invalid QColor, which compares unequal to any
// real colour.
QColor Back(const QModelIndex& i) {
    return i.data(Qt::BackgroundRole).value<QColor>();
}

}  // namespace

// The own-sites commands run from the window's buttons.
class SitesTest : public QObject {
    Q_OBJECT

private slots:
    // Rows are inserted straight into the database before each test. indexcurrent is 0 for one row
    // and 60 for the other, so the sandbox's count of 50 gives one rise and one fall.
    void init() {
        f = std::make_unique<SitesFixture>();
        ExecOn(f->dm,
               "insert into sites (url, wave, ip, indexcurrent) values ('donor.test', 0, "
               "'', 0)");
        ExecOn(f->dm,
               "insert into sites (url, wave, ip, indexcurrent) values ('high.test', 0, "
               "'', 60)");
    }
    void cleanup() { f.reset(); }

    void indexCheckHasTheListOffWhileItRunsAndColoursTheResult() {
        TfmMain& w = *f->window;
        w.GetRibbon()->DropDown("cbSearcher")->setCurrentText("YandexXML");
        bool looked = false, gridOff = false, buttonOff = false, otherOn = false;
        // 150 ms falls inside the first 300 ms delayed engine request. The lambda captures by
        // reference and records the widget states at that moment.
        QTimer::singleShot(150, [&] {
            looked = true;
            gridOff = !f->Grid()->isEnabled();
            buttonOff = !f->Button("bbCheckIndex")->isEnabled();
            otherOn = f->Button("bbCheckTYC")->isEnabled();
        });
        // The call returns only after the whole command has ended, so every check below sees the
        // finished state.
        w.bbCheckIndexClick();
        QVERIFY(looked);  // the window was served during the count
        QVERIFY(gridOff);
        QVERIFY(buttonOff);
        QVERIFY(otherOn);
        QVERIFY(f->Grid()->isEnabled());
        QVERIFY(f->Button("bbCheckIndex")->isEnabled());
        QVERIFY(w.Log()->toPlainText().contains("donor.test\tв индексе\t50"));
        QCOMPARE(w.Pages()->currentWidget()->objectName(), QString("tsMySite"));

        GroupedListModel* m = w.ListModel(ListId::MySites);
        const QColor green(0, 128, 0), red(255, 0, 0), olive(128, 128, 0);
        QCOMPARE(Back(FindRow(m, "donor.test").siblingAtColumn(5)), green);  // 50 over 0
        QCOMPARE(Back(FindRow(m, "high.test").siblingAtColumn(5)), red);     // 50 under 60
        // The second run moves the first run's 50 into the old value and counts 50 again. Equal
        // values give olive, and high.test's previous-value column now reads 50 instead of 60.
        w.bbCheckIndexClick();
        QCOMPARE(Back(FindRow(m, "donor.test").siblingAtColumn(5)), olive);
        QCOMPARE(Back(FindRow(m, "high.test").siblingAtColumn(5)), olive);
        QCOMPARE(FindRow(m, "high.test").siblingAtColumn(6).data().toString(), QString("50"));
    }

    // The close is requested 150 ms in, during donor.test's delayed count. The test expects the
    // window to stay shown until the command returns.
    void closingTheWindowWaitsForTheSiteInHandThenCloses() {
        TfmMain& w = *f->window;
        bool stillShown = false;
        QTimer::singleShot(150, [&] {
            w.close();  // as the title bar's button or SIGTERM does
            stillShown = w.isVisible();
        });
        w.bbCheckIndexClick();
        QVERIFY(stillShown);
        // The site in hand was finished and written; the next one not started.
        QCOMPARE(f->Query("select url, indexcurrent, indexold from sites order by id"),
                 (std::vector<std::vector<std::string>>{{"donor.test", "50", "0"},
                                                        {"high.test", "60", "0"}}));
        // The absence of the finish message shows the loop stopped after the site in hand, rather
        // than running to its end.
        QVERIFY(!w.Log()->toPlainText().contains("Обработка завершена"));
        QVERIFY(f->Grid()->isEnabled());
        // The held close comes once the command has returned.
        QTRY_VERIFY(!w.isVisible());
    }

    // The list is loaded first, so the model holds both rows before focus is set on high.test.
    void deleteActsOnTheRowFocusedInTheList() {
        TfmMain& w = *f->window;
        w.bbMysiteListClick();
        GroupedListModel* m = w.ListModel(ListId::MySites);
        const QModelIndex high = FindRow(m, "high.test");
        QVERIFY(high.isValid());
        f->Grid()->setCurrentIndex(high);
        // The answerer is armed before the click so that the confirmation box gets Yes and its
        // text is recorded, instead of the box blocking the test.
        BoxAnswerer boxes(QMessageBox::Yes);
        boxes.Arm();
        w.bbMysiteDelClick();
        QCOMPARE(boxes.texts, QStringList{"Удалить учётную запись?"});
        QCOMPARE(f->Query("select url from sites"),
                 (std::vector<std::vector<std::string>>{{"donor.test"}}));
        QCOMPARE(m->rowCount(), 1);
    }

    // The model is fed a dataset whose ticold is forced to null. That gives one metric with no
    // previous value and one compared against indexold 0.
    void aMetricWithoutAPreviousValueIsAPlainCell() {
        GroupedListModel model(LayoutOf(ListId::MySites));
        auto ds = f->dm.NewDataset(
            "select url, ip, wave, ticcurrent, cast(null as integer) as ticold, indexcurrent, "
            "indexold from sites where url = 'high.test'");
        // A false result means success here, as the negated check shows.
        QVERIFY(!f->dm.QueryCloseOpen(ds, ""));
        model.Load(ds.get());
        const QModelIndex row = model.index(0, 0);
        const QColor window = QGuiApplication::palette().color(QPalette::Base);
        QCOMPARE(Back(row.siblingAtColumn(3)), window);             // ТИЦ against nothing
        QCOMPARE(Back(row.siblingAtColumn(5)), QColor(0, 128, 0));  // 60 over 0
    }

private:
    std::unique_ptr<SitesFixture> f;
};

HARVOLEN_GUI_TEST(SitesTest)

}  // namespace harvolen::test

#include "SitesTest.moc"
