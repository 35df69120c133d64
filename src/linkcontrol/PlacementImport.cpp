/*
 * Refills the seolink table from the exchange, one account at a time. For each account it deletes
 * the old rows, selects its project URLs, fetches each URL's placement list and inserts every
 * placement through one reused parameterised insert. PlacementInsert keeps a copy of every bound
 * value, so a statement destroyed after a failed insert can be rebuilt with the same bindings.
 * ImportPlacementsStage walks the accounts with f_seo=1, and both loops stop early once
 * StopRequested is set.
 */
#include "linkcontrol/PlacementImport.h"

#include "app/CommandSupport.h"
#include "app/Tdm.h"
#include "base/UserInterface.h"
#include "exchange/ExchangeSession.h"
#include "exchange/HttpTransport.h"

#include <ctime>
#include <utility>
#include <vector>

namespace harvolen {
namespace {

const std::string kInsertPlacement = JoinLines({
    "insert into seolink (id, status, site_id, page_uri, site_cy, page_id, page_pr, page_level, "
    "page_nof_ext_links, txt, price, price_new, date_placed, flag_context, filter_auto_id, "
    "site_url, account_id, date_price_changed, date_blocked, url_id,",
    " nof_yandex, nof_google, id_status)",
    " values (:id, :status, :site_id, :page_uri, :site_cy, :page_id, :page_pr, :page_level, "
    ":page_nof_ext_links, :txt, :price, :price_new, :date_placed, :flag_context, "
    ":filter_auto_id, :site_url, :account_id, :date_price_changed, :date_blocked, :url_id,",
    " :nof_yandex, :nof_google, :id_status);",
});

// The local calendar date by the pacing clock; tm_year and tm_mon are offsets, hence the +1900 and
// +1.
Date Today(const Pacing& pacing) {
    const std::time_t t = Pacing::Clock::to_time_t(pacing.Now());
    std::tm local{};
    localtime_r(&t, &local);
    return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// The insert of one account. Parameters carry over from placement to
// placement; the helpers destroy a statement whose insert failed, so the
// values bound so far are kept here and put on the replacement, and one
// refused placement does not end the account's import.
class PlacementInsert {
public:
    PlacementInsert(Tdm& dm, std::unique_ptr<Statement>& handle) : dm_(dm), handle_(handle) {}

    // Clearing bound_ keeps the previous account's values from being replayed onto a rebuilt
    // statement.
    void Prepare(int64_t accountId, Date today) {
        bound_.clear();
        Live().SetSql(kInsertPlacement);
        Set("account_id", Value::Integer(accountId));
        Set("date_price_changed", Value::OfDate(today));
    }

    void Set(const std::string& name, Value value) {
        Live().SetParam(name, value);
        Remember(name, std::move(value));
    }

    // Binds the members of one placement; raises when a member has no
    // parameter or its date cannot be read. Members bound before the failing
    // one stay bound, as they would on the statement itself.
    void Bind(const XMLStructArray& members) {
        Statement& statement = Live();
        try {
            BindMembers(statement, members, DateUnderscoreRule);
        } catch (...) {
            // The members bound before the failure are copied too, so a rebuilt statement matches
            // what the failed one held.
            RememberAll(statement);
            throw;
        }
        RememberAll(statement);
    }

    void Run() { dm_.QueryCloseExecCommit(handle_, ""); }

private:
    Statement& Live() {
        // handle_ is the caller's pointer. It is null on first use or after a failed statement was
        // destroyed; the new statement gets every remembered value back in first-bound order.
        if (!handle_) {
            handle_ = dm_.NewStatement(kInsertPlacement);
            for (const auto& [name, value] : bound_) {
                handle_->SetParam(name, value);
            }
        }
        return *handle_;
    }

    void Remember(const std::string& name, Value value) {
        // The linear search keeps one entry per name, and a rebound name has its value replaced in
        // place.
        for (auto& entry : bound_) {
            if (entry.first == name) {
                entry.second = std::move(value);
                return;
            }
        }
        bound_.emplace_back(name, std::move(value));
    }

    void RememberAll(const Statement& statement) {
        for (const std::string& name : statement.ParamNames()) {
            // Null parameters are not remembered, so a rebuilt statement leaves them unset.
            if (!statement.Param(name).IsNull()) {
                Remember(name, statement.Param(name));
            }
        }
    }

    Tdm& dm_;
    std::unique_ptr<Statement>& handle_;
    std::vector<std::pair<std::string, Value>> bound_;
};

std::string UrlSelection(int64_t accountId, RunMode mode) {
    const std::string projects =
        "project_id in (select id from SEOPROJECT where ID_ACCOUNT = " + std::to_string(accountId) +
        ")";
    // Multi-thread runs take only URLs with id_status 1, and single-thread runs take all of them.
    // Example: account 42 gives "...where id_status=1 and project_id in (select id from SEOPROJECT
    // where ID_ACCOUNT = 42)".
    if (mode == RunMode::MultiThread) {
        return "Select id, url, id_status from SEOURL where id_status=1 and " + projects;
    }
    return "Select id, url, id_status from SEOURL where " + projects;
}

// The placements of one URL's answer, or false when there is no list.
bool InsertPlacements(Tdm& dm, const std::string& answer, PlacementInsert& insert) {
    pugi::xml_document doc;
    std::vector<std::string> items;
    try {
        // An empty answer is handled like an unreadable one: it is logged and reported as false.
        if (answer.empty()) {
            throw XmlRpcError("no answer");
        }
        items = ParseArray(AnswerValue(answer, doc));
    } catch (const XmlRpcError&) {
        dm.ui.LogMessage(" не удалось загрузить ссылки", false);
        return false;
    }
    int counter = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        try {
            insert.Bind(ParseStruct(items[i]));
        } catch (const std::exception&) {
            // The index is zero-based. That placement is skipped, and the next one is still tried.
            dm.ui.LogMessage(" ошибка при загрузке ссылки: " + std::to_string(i), false);
            continue;
        }
        insert.Run();
        ++counter;  // a refused insert counts too; the helpers have reported it
    }
    dm.ui.LogMessage(" загружено новых ссылок: " + std::to_string(counter), false);
    return true;
}

}  // namespace

void ImportPlacements(Tdm& dm, int64_t accountId, RunMode mode,
                      const PlacementImportTarget& target) {
    // Deleting the account's old placements first makes the import replace them rather than add to
    // them.
    RunStatement(dm, "DELETE FROM seolink where account_id = " + std::to_string(accountId));
    PlacementInsert insert(dm, target.insert);
    insert.Prepare(accountId, Today(dm.pacing));
    // The URL dataset is created once and reused for later accounts.
    if (!target.urls) {
        target.urls = dm.NewDataset();
    }
    if (dm.QueryCloseOpen(target.urls, UrlSelection(accountId, mode))) {
        return;
    }
    Dataset& urls = *target.urls;
    for (urls.First(); !urls.Eof() && !StopRequested; urls.Next()) {
        dm.pacing.SleepMs(dm.settings.MinDelay);
        dm.ui.LogMessage("Загрузка ссылок для URL: " + urls.AsText("URL"), false);
        // The link type is read again for each URL, so a change made during the import applies
        // from the next URL on.
        const bool waitSeoOnly = target.linkType() == LinkType::New;
        const std::string answer = sape::GetUrlLinks(*dm.http, urls.AsInt64("ID"), waitSeoOnly);
        // id_status carries over to every placement inserted for this URL.
        insert.Set("id_status", Value::Integer(urls.AsInt64("ID_STATUS")));
        InsertPlacements(dm, answer, insert);
        dm.ui.ProcessEvents();
    }
}

void ImportPlacementsStage(Tdm& dm, const PlacementImportTarget& target) {
    dm.ui.LogMessage("\r\nЗагрузка ссылок.", false);
    auto accounts = dm.NewDataset();
    if (dm.QueryCloseOpen(accounts, "select id, login, md5 from account where f_seo=1")) {
        return;
    }
    for (accounts->First(); !accounts->Eof() && !StopRequested; accounts->Next()) {
        // Only accounts whose login succeeds are imported, always in multi-thread mode, so only
        // their URLs with id_status 1 are fetched.
        if (LogInAccount(dm, *accounts, false)) {
            ImportPlacements(dm, accounts->AsInt64("ID"), RunMode::MultiThread, target);
        }
    }
}

}  // namespace harvolen
