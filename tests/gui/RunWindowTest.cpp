#include "RunWindowWorld.h"
#include "linkcontrol/RunState.h"

#include <QCheckBox>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

namespace harvolen::test {

namespace {

using nlohmann::json;

// What the window showed at one moment of a run.
struct Look {
    QString page;
    bool checkButtonOn = true;
    bool stopButtonOn = false;
    QString panel0;
    QString lastLogLine;
    QString panel1;
};

// Looks at the window every few milliseconds while a command runs; the
// looks happen whenever the command serves the window's events.
class Watcher {
public:
    // interval 0: a look at every turn of event processing.
    explicit Watcher(RunWindowWorld& w, int intervalMs = 5) : w_(w) {
        timer_.setInterval(intervalMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            Look look;
            look.page = w_.window().Pages()->currentWidget()->objectName();
            look.checkButtonOn = w_.program->Button("bbSEONewLinkCheck")->isEnabled();
            look.stopButtonOn = w_.program->Button("bbStopCheck")->isEnabled();
            look.panel0 = w_.window().StatusText(0);
            look.lastLogLine = w_.LastLogLine();
            look.panel1 = w_.window().StatusText(1);
            looks.push_back(look);
            if (onLook) {
                onLook();
            }
        });
        timer_.start();
    }
    void Stop() { timer_.stop(); }
    std::vector<Look> looks;
    std::function<void()> onLook;

private:
    RunWindowWorld& w_;
    QTimer timer_;
};

const QRegularExpression kStatistics(
    "^\\d+\\(\\d+\\)/\\d+\\(\\d+\\)/\\d+\\(\\d+\\)/\\d+\\(\\d+\\)$");
const QRegularExpression kProgress("^(\\d+)/(\\d+)$");

int WaitSeoPlacements(const json& expected) {
    int n = 0;
    for (const json& p : expected["placements"]) {
        n += p["exchangeStatus"] == "WAIT_SEO";
    }
    return n;
}

}  // namespace

// The link-check run from the window's button: what the window shows while
// it runs, the ribbon's choices, and the ways to end it early.
class RunWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init() { StopRequested = false; }
    // The flag is process-wide; the window tests that follow expect it clear.
    void cleanup() { StopRequested = false; }

    void aMultiThreadRunShowsItsProgressInTheWindow() {
        RunWindowWorld w(sandbox::GenerateScenario({1, 40, 21}), "CreateTxt=1\n", 0.01);
        w.Choose("cbLinkType", "Все");
        w.window().bbAccountListClick();  // another page than the log
        Watcher watcher(w);
        BoxAnswerer closing;
        closing.Arm();
        w.program->Button("bbSEONewLinkCheck")->click();
        watcher.Stop();

        QVERIFY(watcher.looks.size() > 10);
        int statistics = 0;
        for (const Look& look : watcher.looks) {
            QCOMPARE(look.page, QString("tsLogs"));
            QVERIFY(!look.checkButtonOn);
            QVERIFY(look.stopButtonOn);
            // Panel 0 holds the latest line of the log (without its edge
            // blanks), the worker threads' lines included.
            QCOMPARE(look.panel0, look.lastLogLine.trimmed());
            if (look.panel1 != "0/0") {
                QVERIFY2(kStatistics.match(look.panel1).hasMatch(), qPrintable(look.panel1));
                ++statistics;
            }
        }
        QVERIFY(statistics > 0);
        QVERIFY(kStatistics.match(w.window().StatusText(1)).hasMatch());
        QVERIFY(w.program->Button("bbSEONewLinkCheck")->isEnabled());
        QVERIFY(w.program->Button("bGetBalance")->isEnabled());

        QCOMPARE(closing.texts.size(), 1);
        QVERIFY(closing.texts[0].startsWith("Обработка завершена в "));
        QCOMPARE(w.LastLogLine(), closing.texts[0]);
        QCOMPARE(w.window().StatusText(0), closing.texts[0]);
        QCOMPARE(w.CountLines("Все ссылки для аккаунта проверены."), 1);
        QCOMPARE(w.CountPrefix("Метка файлов с сылками: "), 1);
        // The checkers' and the sender's lines came through the buffer.
        QVERIFY(w.CountPrefix("Проверено:\t") > 0);
        QVERIFY(w.CountPrefix("Отказать:\t") > 0);
        // The run did its work: only the undecided placements are left.
        int undecided = 0;
        for (const json& p : w.expected["placements"]) {
            undecided += p["verdict"] == "none";
        }
        QCOMPARE(w.Query("select id from seolink").size(), size_t(undecided));
        QCOMPARE(QString::fromStdString(w.FirstLostPlacement()), QString());
    }

    void aSingleThreadRunCountsItsPlacementsInPanelOne() {
        RunWindowWorld w(sandbox::GenerateScenario({1, 20, 4}), "UseMiltiThread=0\nCreateTxt=0\n",
                         0.01);
        // The ribbon's initial link type, "Новые": the placements waiting for
        // a decision.
        const int total = WaitSeoPlacements(w.expected);
        QVERIFY(total > 5);
        Watcher watcher(w);
        BoxAnswerer closing;
        closing.Arm();
        w.window().bbSEONewLinkCheckClick();
        watcher.Stop();

        int previous = 0;
        int shown = 0;
        for (const Look& look : watcher.looks) {
            QVERIFY(!look.checkButtonOn);
            QCOMPARE(look.panel0, look.lastLogLine.trimmed());
            if (look.panel1 == "0/0") {
                QCOMPARE(previous, 0);  // not yet counting
                continue;
            }
            const QRegularExpressionMatch m = kProgress.match(look.panel1);
            QVERIFY2(m.hasMatch(), qPrintable(look.panel1));
            QCOMPARE(m.captured(2).toInt(), total);
            const int n = m.captured(1).toInt();
            QVERIFY(n >= previous && n >= 1 && n <= total);
            previous = n;
            ++shown;
        }
        QVERIFY(shown > 0);
        QVERIFY(w.program->Button("bbSEONewLinkCheck")->isEnabled());
        QCOMPARE(w.CountPrefix("Отказано: "), 1);
        QCOMPARE(closing.texts.size(), 1);
    }

    // The ribbon's link type and reload switch, read when the run starts.
    void theRibbonChoicesDecideWhatIsImported_data() {
        QTest::addColumn<QString>("linkType");
        QTest::addColumn<bool>("reload");
        QTest::newRow("Все") << "Все" << true;
        QTest::newRow("Новые") << "Новые" << true;
        QTest::newRow("without reload") << "Все" << false;
    }

    void theRibbonChoicesDecideWhatIsImported() {
        QFETCH(QString, linkType);
        QFETCH(bool, reload);
        RunWindowWorld w(sandbox::GenerateScenario({1, 40, 8}), "CreateTxt=0\n", 0.01);
        w.Choose("cbLinkType", linkType);
        w.window().GetRibbon()->CheckBox("chReloadNewLink")->setChecked(reload);
        BoxAnswerer closing;
        closing.Arm();
        w.window().bbSEONewLinkCheckClick();
        QCOMPARE(closing.texts.size(), 1);

        const std::vector<json> imports = w.Calls("sape.get_url_links");
        QCOMPARE(w.CountLines("Загрузка ссылок."), reload ? 1 : 0);
        QCOMPARE(w.CountLines("Начанаю обработку ссылок..."), reload ? 1 : 0);
        if (!reload) {
            QVERIFY(imports.empty());
            QCOMPARE(w.CountLines("Все ссылки для аккаунта проверены."), 1);
            return;
        }
        QCOMPARE(imports.size(), size_t(6));  // the world's URLs
        for (const json& params : imports) {
            QCOMPARE(params.size(), size_t(linkType == "Новые" ? 2 : 1));
            if (linkType == "Новые") {
                QCOMPARE(QString::fromStdString(params[1].get<std::string>()), QString("WAIT_SEO"));
            }
        }
        // A cloaking page is only seen among all placements (it is accepted
        // already at the exchange), and then refused.
        const auto decisions = w.Decisions();
        int cloaking = 0;
        for (const json& p : w.expected["placements"]) {
            if (p["case"] != "cloaking") {
                continue;
            }
            ++cloaking;
            const std::string id = std::to_string(p["id"].get<int64_t>());
            const bool refused =
                std::any_of(decisions.begin(), decisions.end(),
                            [&](const auto& d) { return d.first == "delete" && d.second == id; });
            QCOMPARE(refused, linkType == "Все");
        }
        QVERIFY(cloaking > 0);
    }

    // The stop button and the stop hotkey during a run: the account's pass
    // ends early, its threads are joined before the button comes back, and
    // what is undecided stays for the next run.
    void aStopDuringARunEndsItEarly_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("button") << "button";
        QTest::newRow("Shift+Escape") << "hotkey";
        QTest::newRow("closing the window") << "close";
    }

    void aStopDuringARunEndsItEarly() {
        QFETCH(QString, how);
        sandbox::GeneratedScenario generated = sandbox::GenerateScenario({1, 40, 13});
        // Slow donor pages keep the checkers busy for seconds.
        generated.scenario["faults"].push_back(
            {{"engine", "donor"}, {"action", "delay"}, {"delayMs", 300}});
        RunWindowWorld w(generated, "CreateTxt=0\n", 0.01);
        w.Choose("cbLinkType", "Все");
        w.window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.window()));
        Watcher watcher(w);
        bool stopped = false;
        size_t liveAtStop = 0;
        watcher.onLook = [&] {
            if (stopped || !w.dm().ThreadList || w.dm().ThreadList->Count() == 0) {
                return;  // the page checkers have not started yet
            }
            stopped = true;
            liveAtStop = w.dm().Workers.LiveCount();
            if (how == "button") {
                w.program->Button("bbStopCheck")->click();
            } else if (how == "hotkey") {
                QTest::keyClick(&w.window(), Qt::Key_Escape, Qt::ShiftModifier);
            } else {
                w.window().close();
            }
        };
        BoxAnswerer closing;
        closing.Arm();
        w.window().bbSEONewLinkCheckClick();
        watcher.Stop();

        QVERIFY(stopped);
        QVERIFY(liveAtStop > 1);
        QVERIFY(StopRequested);
        QCOMPARE(w.CountLines("Принудительное завершение работы..."), 1);
        QCOMPARE(w.CountLines("Все ссылки для аккаунта проверены."), 0);
        QCOMPARE(closing.texts.size(), 1);
        QVERIFY(closing.texts[0].startsWith("Обработка завершена в "));
        // Every thread of the run has ended before the command returns.
        QCOMPARE(w.dm().Workers.LiveCount(), size_t(0));
        QCOMPARE(w.dm().ThreadList->Count(), size_t(0));
        QVERIFY(!ActiveSender.Busy());
        QVERIFY(w.program->Button("bbSEONewLinkCheck")->isEnabled());
        // Undecided placements stay, and nothing taken off was left unsent.
        int undecided = 0;
        for (const json& p : w.expected["placements"]) {
            undecided += p["verdict"] == "none";
        }
        QVERIFY(w.Query("select id from seolink").size() > size_t(undecided));
        QCOMPARE(QString::fromStdString(w.FirstLostPlacement()), QString());
        QCOMPARE(w.window().isVisible(), how != "close");
    }

    // A window closed after the engine's errors have aborted the pass, but
    // before the resumption pause (which clears the stop flag as it begins):
    // the command ends with no resumed pass, rather than going on for a
    // minute and more in a window that is gone.
    void closingTheWindowBeforeTheResumptionPauseEndsTheCommand() {
        sandbox::GeneratedScenario generated = sandbox::GenerateScenario({1, 24, 3});
        // The fifth answer comes late: on a busy machine the checker could
        // otherwise get it before the monitor looks, and there would be no abort.
        sandbox::AddEngineOutage(generated.scenario, 500, 0, 1500);
        RunWindowWorld w(generated, "CreateTxt=0\n", 0.01);
        w.Choose("cbLinkType", "Все");
        const QString abortLine = "Достигнут предел ошибок поисковика, работа будет прекращена...";
        Watcher watcher(w, 0);
        bool closedBeforePause = false;
        watcher.onLook = [&] {
            if (w.window().isVisible() && w.CountLines(abortLine) == 1) {
                closedBeforePause = w.CountLines("Работа возобновится через 60 сек...") == 0;
                w.window().close();
            }
        };
        BoxAnswerer closing;
        closing.Arm();
        w.window().bbSEONewLinkCheckClick();
        watcher.Stop();

        QVERIFY(closedBeforePause);
        QCOMPARE(w.CountLines("Принудительное завершение работы..."), 1);
        QCOMPARE(w.CountPrefix("Обработка начата в "), 1);
        QCOMPARE(w.CountLines("Начанаю обработку ссылок..."), 1);
        QCOMPARE(w.CountLines("Все ссылки для аккаунта проверены."), 0);
        QCOMPARE(closing.texts.size(), 1);
        const std::vector<long long> pauses = w.pacing.Pauses();
        // The pause, if it began, was cut short.
        QVERIFY(std::count(pauses.begin(), pauses.end(), 250) < 241);
        QCOMPARE(w.dm().Workers.LiveCount(), size_t(0));
        QCOMPARE(QString::fromStdString(w.FirstLostPlacement()), QString());
    }
};

HARVOLEN_GUI_TEST(RunWindowTest)

}  // namespace harvolen::test

#include "RunWindowTest.moc"
