#pragma once

// A link-check world for the checker threads: a fresh embedded database, a
// sandbox that plays the donor sites and the search engines (reached as the
// program's proxy, so every host goes there), and a clock the test can move.

#include "Sandbox.h"
#include "app/Tdm.h"
#include "base/Pacing.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace harvolen::test {

// Records every pause without sleeping, and tells a time that the test can
// move forward (a day, four minutes) while the database keeps its own clock.
class TestClock : public RecordingPacing {
public:
    // realFraction: the share of each pause that is really slept (0: none).
    explicit TestClock(double realFraction = 0.0) : RecordingPacing(realFraction) {}
    Clock::time_point Now() const override {
        return Clock::now() + std::chrono::seconds(offsetSeconds_.load());
    }
    void Advance(std::chrono::seconds by) { offsetSeconds_ += by.count(); }

private:
    std::atomic<long long> offsetSeconds_{0};
};

struct Placement {
    int64_t id = 0;
    int64_t accountId = 501;
    int64_t siteId = 71;
    std::string siteUrl = "http://donor.test";
    int64_t pageId = 0;  // 0: the same as id
    std::string pageUri = "/a.html";
    std::string txt = "buy a sofa";
    int64_t urlId = 111;
    std::string status = "WAIT_SEO";
    int daysPlaced = 10;  // DATE_PLACED this many days before today
    int idStatus = 1;
};

struct CheckWorld {
    // mode Server: the database lives on the server of the server-mode tests.
    explicit CheckWorld(const nlohmann::json& scenario, const std::string& extraSystem = "",
                        double realFraction = 0.0, DbMode mode = DbMode::Embedded)
        : sandbox(scenario.dump()), clock(realFraction) {
        const int port = sandbox.Start();
        db = std::make_unique<TestDatabase>(
            extraSystem + "MinDelay=0\nConnectTimeout=5000\n" +
                "[proxy]\nuse=1\nserver=127.0.0.1\nport=" + std::to_string(port) + "\n",
            mode);
        dm = std::make_unique<Tdm>(ui, db->IniPath(), clock);
        dm->logSink = ui.Sink();
        if (dm->DataModuleCreate() != Tdm::CreateResult::Ok) {
            ADD_FAILURE() << "data module not created";
        }
    }
    ~CheckWorld() {
        if (dm) {
            dm->Workers.JoinAll();
        }
    }

    void Exec(const std::string& sql) { ExecOn(*dm, sql); }
    std::vector<std::vector<std::string>> Query(const std::string& sql) {
        return QueryOn(*dm, sql);
    }
    std::string Scalar(const std::string& sql) {
        const auto rows = Query(sql);
        return rows.empty() || rows[0].empty() ? std::string() : rows[0][0];
    }
    int StatusOf(int64_t id) {
        return std::stoi(Scalar("select id_status from seolink where id=" + std::to_string(id)));
    }

    void Store(const Placement& p) {
        auto st = dm->NewStatement(
            "insert into seolink (id, account_id, url_id, site_id, site_url, page_id, page_uri, "
            "txt, status, date_placed, id_status) values (:id, :account_id, :url_id, :site_id, "
            ":site_url, :page_id, :page_uri, :txt, :status, "
            "dateadd(-" +
            std::to_string(p.daysPlaced) + " day to current_date), :id_status)");
        st->SetInt("id", p.id);
        st->SetInt("account_id", p.accountId);
        st->SetInt("url_id", p.urlId);
        st->SetInt("site_id", p.siteId);
        st->SetText("site_url", p.siteUrl);
        st->SetInt("page_id", p.pageId ? p.pageId : p.id);
        st->SetText("page_uri", p.pageUri);
        st->SetText("txt", p.txt);
        st->SetText("status", p.status);
        st->SetInt("id_status", p.idStatus);
        ASSERT_FALSE(dm->QueryCloseExecCommit(st, ""));
    }
    void StoreUrl(int64_t id, const std::string& url) {
        Exec("insert into seourl (id, url, id_status) values (" + std::to_string(id) + ", '" + url +
             "', 1)");
    }

    // Waits until every worker has ended (bounded: a hung thread fails the test).
    void WaitWorkers(std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (dm->Workers.LiveCount() > 0) {
            if (std::chrono::steady_clock::now() > end) {
                ADD_FAILURE() << "workers still running";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    static std::string Text(const nlohmann::json& record, const char* key) {
        const auto it = record.find(key);
        return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
    }

    std::vector<std::string> Lines() const { return ui.Buffered(); }

    // The engine queries the sandbox answered, in order (decoded to UTF-8).
    std::vector<std::string> EngineQueries(const std::string& engine = {}) {
        std::vector<std::string> out;
        const nlohmann::json state = sandbox.State();
        for (const auto& r : state["requests"]) {
            if (r.contains("query") && r["query"].is_string() &&
                (engine.empty() || Text(r, "engine") == engine)) {
                out.push_back(r["query"].get<std::string>());
            }
        }
        return out;
    }
    // Requests that reached a donor site.
    std::vector<std::string> DonorTargets() {
        std::vector<std::string> out;
        const nlohmann::json state = sandbox.State();
        for (const auto& r : state["requests"]) {
            if (Text(r, "engine") == "donor") {
                out.push_back(Text(r, "host") + Text(r, "target"));
            }
        }
        return out;
    }

    sandbox::Sandbox sandbox;
    TestClock clock;
    RecordingUi ui;
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<Tdm> dm;
};

inline bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace harvolen::test
