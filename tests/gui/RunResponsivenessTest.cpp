#include "RunWindowWorld.h"
#include "linkcontrol/PlacementImport.h"
#include "linkcontrol/RunState.h"

#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>

namespace harvolen::test {

namespace {

using nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

// A freeze: the window served no event for a whole second. Far above what a
// loaded two-core machine adds to a served window (tens of milliseconds),
// and below the 1.5 s of one of the sender's calls in this world, which a
// main thread waiting on the sender without serving the window would show.
constexpr double kFreezeMs = 1000;

// One tick of the window's timer and what was running then.
struct Tick {
    SteadyClock::time_point at;
    bool workers = false;  // the run's index checker or page checkers live
    bool pageCheckers = false;
    bool sender = false;
};

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(share * values.size()));
    return values[at];
}

}  // namespace

// The window stays served while a multi-thread run works: a 10 ms timer
// keeps ticking while the page checkers, the index checker and the sender
// are all busy. The pauses are real, as in the program.
class RunResponsivenessTest : public QObject {
    Q_OBJECT

private slots:
    void theWindowIsServedWhileTheWorkersRun() {
        StopRequested = false;
        sandbox::GeneratedScenario generated = sandbox::GenerateScenario({1, 60, 17});
        // Slow donor pages and slow decisions keep every thread busy for
        // seconds at a time.
        generated.scenario["faults"].push_back(
            {{"engine", "donor"}, {"action", "delay"}, {"delayMs", 400}});
        for (const char* method : {"sape.placements_delete", "sape.placements_accept_seo"}) {
            generated.scenario["faults"].push_back(
                {{"method", method}, {"action", "delay"}, {"delayMs", 1500}});
        }
        RunWindowWorld w(generated, "CreateTxt=0\n", 1.0);

        // The placements come in before the measured run; decisions of an
        // earlier run wait for the sender, so it has work from its first start.
        {
            StopRequested = false;
            std::unique_ptr<Dataset> urls;
            std::unique_ptr<Statement> insert = w.dm().NewStatement();
            ImportPlacementsStage(w.dm(), {urls, insert, [] { return LinkType::All; }});
            const std::string account =
                std::to_string(w.expected["accounts"][0]["id"].get<int64_t>());
            for (int i = 0; i < 250; ++i) {
                ExecOn(w.dm(),
                       "insert into seolink (id, account_id, url_id, site_id, site_url, "
                       "page_id, page_uri, status, id_status) values (" +
                           std::to_string(900000 + i) + ", " + account +
                           ", 1, 1, 'http://earlier.test', " + std::to_string(900000 + i) +
                           ", '/p" + std::to_string(i) + "', 'WAIT_SEO', " + (i % 2 ? "3" : "-9") +
                           ")");
            }
            w.window().EmptyLogBuffer();
            w.window().Log()->clear();
        }
        w.window().GetRibbon()->CheckBox("chReloadNewLink")->setChecked(false);

        std::vector<Tick> ticks;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            Tick t;
            t.at = SteadyClock::now();
            t.workers = w.dm().Workers.LiveCount() > 0;
            t.pageCheckers = w.dm().ThreadList && w.dm().ThreadList->Count() > 0;
            t.sender = ActiveSender.Busy();
            ticks.push_back(t);
        });
        timer.start();
        BoxAnswerer closing;
        closing.Arm();
        w.window().bbSEONewLinkCheckClick();
        timer.stop();
        QCOMPARE(closing.texts.size(), 1);
        QCOMPARE(w.CountLines("Все ссылки для аккаунта проверены."), 1);

        // The gaps that end or begin while the run's threads live.
        std::vector<double> gaps;
        int allBusy = 0;
        for (size_t i = 1; i < ticks.size(); ++i) {
            allBusy += ticks[i].pageCheckers && ticks[i].sender;
            if (ticks[i - 1].workers || ticks[i].workers) {
                gaps.push_back(
                    std::chrono::duration<double, std::milli>(ticks[i].at - ticks[i - 1].at)
                        .count());
            }
        }
        QVERIFY(gaps.size() > 20);
        QVERIFY2(allBusy > 0, "the sender never ran beside the page checkers");
        const double longest = *std::max_element(gaps.begin(), gaps.end());
        std::printf(
            "window gaps while workers ran: %zu ticks, median %.1f ms, p99 %.1f ms, "
            "max %.1f ms; ticks with checkers and sender busy: %d\n",
            gaps.size(), Percentile(gaps, 0.5), Percentile(gaps, 0.99), longest, allBusy);
        QVERIFY2(longest < kFreezeMs, qPrintable(QString("longest gap %1 ms").arg(longest)));
        // The monitor's pauses serve the window in slices, as the network
        // waits do, so most gaps are well under the monitor's 100 ms.
        QVERIFY2(Percentile(gaps, 0.5) < 50,
                 qPrintable(QString("median gap %1 ms").arg(Percentile(gaps, 0.5))));
    }
};

HARVOLEN_GUI_TEST(RunResponsivenessTest)

}  // namespace harvolen::test

#include "RunResponsivenessTest.moc"
