/*
 * Keeps the history of placement decisions in the DECISIONS table and maps reasons to verdict,
 * code and caption. Kept checks once per database whether the table exists and remembers the
 * answer in a process-wide, mutex-guarded map. Without the table every writer does nothing beyond
 * the caller's status update. Decide and DecideSite run that update and the history insert
 * together under the database mutex through ApplyAndRecord. Delivered later stamps delivery on
 * rows not yet delivered, and DecidedAndDelivered inserts a row already carrying its delivery.
 * Write reuses one statement per object until Release drops it.
 */
#include "linkcontrol/DecisionHistory.h"

#include "app/Tdm.h"
#include "base/UserInterface.h"

#include <map>
#include <mutex>

namespace harvolen {
namespace {

struct ReasonInfo {
    DecisionReason reason;
    std::string_view verdict;
    std::string_view code;
    std::string_view caption;
};

// One row per reason. The verdicts used are "accept", "refuse" and "gbl", the codes
// VerdictCaptions covers.
const ReasonInfo kReasons[] = {
    {DecisionReason::Passed, "accept", "passed", "Страница в индексе"},
    {DecisionReason::ExternalLinks, "refuse", "external_links", "Внешних ссылок"},
    {DecisionReason::TextSize, "refuse", "text_size", "Мало текста"},
    {DecisionReason::Cloaking, "refuse", "cloaking", "Клоакинг"},
    {DecisionReason::SilentTooLong, "refuse", "silent_too_long", "Не отвечает слишком долго"},
    {DecisionReason::NotIndexed, "refuse", "not_indexed", "Страницы нет в индексе"},
    {DecisionReason::SiteOutOfIndex, "gbl", "site_out_of_index", "Сайта нет в индексе"},
    {DecisionReason::BlacklistedSite, "gbl", "blacklisted_site", "Сайт в GBL"},
    {DecisionReason::Nofollow, "refuse", "nofollow", "Ссылка nofollow"},
    {DecisionReason::MetaRobots, "refuse", "meta_robots", "Закрыта meta robots"},
    {DecisionReason::Canonical, "refuse", "canonical", "Canonical на другую страницу"},
};

const ReasonInfo& InfoOf(DecisionReason reason) {
    for (const ReasonInfo& info : kReasons) {
        if (info.reason == reason) {
            return info;
        }
    }
    // A reason value missing from the table falls back to the first row: Passed, "accept".
    return kReasons[0];
}

// Whether a database has the table, remembered per database for the whole
// process: the table does not come and go while the program runs, and a
// database without it is reported once, not once per placement.
enum class TableState { Unknown, Present, Absent };

class TableStates {
public:
    TableState Get(const std::string& database) {
        std::lock_guard lock(mutex_);
        const auto it = states_.find(database);
        return it == states_.end() ? TableState::Unknown : it->second;
    }
    // Records a state; true for the caller that recorded Absent first.
    bool Set(const std::string& database, TableState state) {
        std::lock_guard lock(mutex_);
        // operator[] adds Unknown for a new database, so the first caller to record Absent gets
        // true. Two threads may both probe, but only one of them logs.
        const TableState before = states_[database];
        states_[database] = state;
        return state == TableState::Absent && before != TableState::Absent;
    }

private:
    std::mutex mutex_;
    std::map<std::string, TableState> states_;
};

TableStates& States() {
    // A function-local static is built once, on first use, even when several threads call this
    // together.
    static TableStates states;
    return states;
}

// The column list is left open so callers can close it with ") " or add delivery columns first.
// The values come from an insert-select over SEOLINK.
const char* const kColumns =
    "insert into DECISIONS (PLACEMENT_ID, ACCOUNT_ID, SITE_ID, SITE_URL, PAGE_URI, VERDICT, "
    "REASON, REASON_VALUE";
// Ends with ", " so callers can append the decision expressions.
const char* const kRowColumns = "select ID, ACCOUNT_ID, SITE_ID, SITE_URL, PAGE_URI, ";

std::string WhereOf(DecidedRows rows) {
    switch (rows) {
        case DecidedRows::Page:
            return " from SEOLINK where PAGE_ID = :key";
        case DecidedRows::Site:
            return " from SEOLINK where SITE_ID = :key";
        case DecidedRows::Placement:
            break;
    }
    // Placement, or any other value, selects a single placement by ID.
    return " from SEOLINK where ID = :key";
}

void BindDecision(Statement& st, const Decision& decision) {
    const ReasonInfo& info = InfoOf(decision.reason);
    st.SetText("verdict", std::string(info.verdict));
    st.SetText("reason", std::string(info.code));
    // A decision without a value stores NULL in REASON_VALUE.
    if (decision.value) {
        st.SetInt("reason_value", *decision.value);
    } else {
        st.SetNull("reason_value");
    }
}

// The ids as an SQL list; only whole numbers go into the text. "-1" keeps
// an empty list valid, as in the sender's own delete.
std::string IdList(const std::vector<std::string>& ids) {
    std::string list = "-1";
    for (const std::string& id : ids) {
        // Ids that are not plain digits are dropped from the text: {"12", "x", "7"} gives
        // "-1,12,7".
        if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos) {
            list += "," + id;
        }
    }
    return list;
}

}  // namespace

std::string_view VerdictCode(DecisionReason reason) {
    return InfoOf(reason).verdict;
}

std::string_view ReasonCode(DecisionReason reason) {
    return InfoOf(reason).code;
}

std::string_view DeliveryCode(Delivery delivery) {
    switch (delivery) {
        case Delivery::Sent:
            return "sent";
        case Delivery::DryRun:
            return "dry_run";
        case Delivery::NotSent:
            return "not_sent";
        case Delivery::Failed:
            break;
    }
    return "failed";
}

const std::vector<CodeCaption>& VerdictCaptions() {
    static const std::vector<CodeCaption> captions = {
        {"accept", "Одобрить"}, {"refuse", "Отказать"}, {"gbl", "GBL"}};
    return captions;
}

const std::vector<CodeCaption>& ReasonCaptions() {
    static const std::vector<CodeCaption> captions = [] {
        std::vector<CodeCaption> out;
        for (const ReasonInfo& info : kReasons) {
            out.push_back({info.code, info.caption});
        }
        return out;
    }();
    return captions;
}

const std::vector<CodeCaption>& DeliveryCaptions() {
    static const std::vector<CodeCaption> captions = {
        {"sent", "Отправлено"},
        {"dry_run", "Без отправки (нет полного доступа)"},
        {"not_sent", "Отправка не нужна"},
        {"failed", "Сбой отправки, ждёт повтора"},
    };
    return captions;
}

DecisionHistory::DecisionHistory(Tdm& dm) : dm_(dm) {}

DecisionHistory::~DecisionHistory() = default;

// On the main thread the line goes to the window. On other threads it goes to logSink when one is
// set, and is otherwise dropped.
void DecisionHistory::Log(const std::string& line) {
    if (dm_.OnMainThread()) {
        dm_.ui.LogMessage(line, false);
    } else if (dm_.logSink) {
        dm_.logSink(line, false);
    }
}

bool DecisionHistory::Kept() {
    // The state is keyed by the DBServer setting, so every DecisionHistory of the process pointing
    // at the same server shares it.
    const std::string& database = dm_.settings.DBServer;
    const TableState state = States().Get(database);
    if (state != TableState::Unknown) {
        return state == TableState::Present;
    }
    auto probe =
        dm_.NewDataset("select count(*) as N from RDB$RELATIONS where RDB$RELATION_NAME = :name");
    probe->SetText("name", "DECISIONS");
    if (dm_.QueryCloseOpen(probe, "")) {
        // The helper returns true on failure. The state stays Unknown, so the probe runs again on
        // the next call.
        return false;  // asked again next time
    }
    if (probe->AsInt("N") > 0) {
        States().Set(database, TableState::Present);
        return true;
    }
    // Only the first report of Absent for a database logs the notice.
    if (States().Set(database, TableState::Absent)) {
        Log("История решений не ведётся: в базе нет таблицы DECISIONS.");
    }
    return false;
}

void DecisionHistory::Release() {
    // The next Write creates a fresh statement.
    statement_.reset();
}

void DecisionHistory::Write(const std::string& sql, const std::function<void(Statement&)>& bind) {
    if (!statement_) {
        statement_ = dm_.NewStatement();
    }
    // The SQL is replaced only when the text changes, so a series of writes of the same shape
    // reuses the statement as it stands.
    if (statement_->Sql() != sql) {
        statement_->SetSql(sql);
    }
    bind(*statement_);
    // A failed history write is only logged. The caller is not told, and the status change it made
    // stays.
    if (dm_.QueryCloseExecCommit(statement_, "")) {
        Log("Не удалось записать решение в историю.");
    }
}

// The status update and its history row under one hold of the database
// mutex, so no other step comes between them; without the table only the
// update. True when the update failed (nothing is recorded then).
bool DecisionHistory::ApplyAndRecord(const std::function<bool()>& apply,
                                     const std::function<void()>& record) {
    // Without the table, the update runs without this method taking the database mutex.
    if (!Kept()) {
        return apply();
    }
    std::lock_guard lock(dm_.DatabaseMutex);
    // apply returns true on failure. The history row is then skipped, so the history never records
    // an update that did not happen.
    if (apply()) {
        return true;
    }
    record();
    return false;
}

bool DecisionHistory::Decide(const std::function<bool()>& apply, DecidedRows rows,
                             const std::string& key, const Decision& decision) {
    return ApplyAndRecord(apply, [&] {
        // For Page or Site rows the insert-select writes one history row per matching placement,
        // copying account, site and page from SEOLINK.
        Write(std::string(kColumns) + ") " + kRowColumns +
                  "cast(:verdict as varchar(8)), cast(:reason as varchar(24)), "
                  "cast(:reason_value as integer)" +
                  WhereOf(rows),
              [&](Statement& st) {
                  BindDecision(st, decision);
                  st.SetText("key", key);
              });
    });
}

bool DecisionHistory::DecideSite(const std::function<bool()>& apply, const std::string& siteId,
                                 const std::string& pageId) {
    return ApplyAndRecord(apply, [&] {
        // Every placement of the site gets verdict "gbl". The one on pageId gets site_out_of_index
        // and the rest get blacklisted_site: with pages 5 and 6 and pageId "5", page 6's
        // placements get blacklisted_site.
        Write(std::string(kColumns) + ") " + kRowColumns +
                  "cast(:verdict as varchar(8)), case when PAGE_ID = :page_id then "
                  "cast(:reason as varchar(24)) else cast(:other_reason as varchar(24)) end, "
                  "cast(null as integer)" +
                  WhereOf(DecidedRows::Site),
              [&](Statement& st) {
                  st.SetText("verdict", std::string(VerdictCode(DecisionReason::SiteOutOfIndex)));
                  st.SetText("reason", std::string(ReasonCode(DecisionReason::SiteOutOfIndex)));
                  st.SetText("other_reason",
                             std::string(ReasonCode(DecisionReason::BlacklistedSite)));
                  st.SetText("page_id", pageId);
                  st.SetText("key", siteId);
              });
    });
}

void DecisionHistory::Delivered(const std::vector<std::string>& ids, bool refusals,
                                Delivery delivery) {
    // Nothing is done for an empty id list, because IdList would leave only "-1".
    if (ids.empty() || !Kept()) {
        return;
    }
    // A failure leaves DELIVERED_AT null, so a later success can still stamp the row, and FAILURES
    // grows by one with each failed attempt.
    const std::string set =
        delivery == Delivery::Failed
            ? "DELIVERY = cast(:delivery as varchar(10)), FAILED_AT = current_timestamp, "
              "FAILURES = FAILURES + 1"
            : "DELIVERY = cast(:delivery as varchar(10)), DELIVERED_AT = current_timestamp";
    // With refusals the update touches rows whose verdict is not "accept" (refuse and gbl);
    // without it, only accepted rows. Rows already delivered are never changed.
    Write("update DECISIONS set " + set + " where PLACEMENT_ID in (" + IdList(ids) +
              ") and DELIVERED_AT is null and VERDICT " + (refusals ? "<>" : "=") + " :accept",
          [&](Statement& st) {
              st.SetText("delivery", std::string(DeliveryCode(delivery)));
              st.SetText("accept", std::string(VerdictCode(DecisionReason::Passed)));
          });
}

void DecisionHistory::DecidedAndDelivered(const std::string& placementId, const Decision& decision,
                                          Delivery delivery) {
    if (!Kept()) {
        return;
    }
    // One placement in a single insert. A failure sets FAILED_AT to now, FAILURES to 1 and leaves
    // DELIVERED_AT null. Otherwise DELIVERED_AT is now and FAILURES is 0.
    Write(std::string(kColumns) + ", DELIVERY, DELIVERED_AT, FAILED_AT, FAILURES) " + kRowColumns +
              "cast(:verdict as varchar(8)), cast(:reason as varchar(24)), "
              "cast(:reason_value as integer), cast(:delivery as varchar(10)), "
              "case when cast(:failed as integer) = 1 then null else current_timestamp end, "
              "case when cast(:failed as integer) = 1 then current_timestamp else null end, "
              "cast(:failed as integer)" +
              WhereOf(DecidedRows::Placement),
          [&](Statement& st) {
              BindDecision(st, decision);
              st.SetText("delivery", std::string(DeliveryCode(delivery)));
              // :failed is bound as an integer and cast, so the same parameter can serve the
              // comparisons and the FAILURES column.
              st.SetInt("failed", delivery == Delivery::Failed ? 1 : 0);
              st.SetText("key", placementId);
          });
}

}  // namespace harvolen
