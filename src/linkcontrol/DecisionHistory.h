#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harvolen {

class Dataset;
class Statement;
class Tdm;

// Why a placement was decided. The verdict follows from the reason.
enum class DecisionReason {
    Passed,           // page and index checks passed: accept
    ExternalLinks,    // more than MaxExtLink external links (value: the count)
    TextSize,         // less than MinTextSize characters of text (value: the size)
    Cloaking,         // the page hides the link from the checker
    SilentTooLong,    // the page has not answered for longer than MaxNoResponce days
    NotIndexed,       // the page is not in the index, the site is
    SiteOutOfIndex,   // the checked page's site is out of the index: blacklisted
    BlacklistedSite,  // another placement on a site blacklisted for another page
    Nofollow,         // the optional checks
    MetaRobots,
    Canonical,
};

struct Decision {
    DecisionReason reason = DecisionReason::Passed;
    std::optional<int> value;
};

// How a decision reached the exchange.
enum class Delivery {
    Sent,     // the exchange answered the deciding call
    DryRun,   // the account has no full access: removed from the cache only
    NotSent,  // an acceptance of a placement the exchange no longer waits on
    Failed,   // the call failed; the placement stays for the next sender
};

// The codes the table DECISIONS and harvolen-cli use.
std::string_view VerdictCode(DecisionReason reason);  // "accept", "refuse", "gbl"
std::string_view ReasonCode(DecisionReason reason);   // "passed", "external_links", ...
std::string_view DeliveryCode(Delivery delivery);     // "sent", "dry_run", "not_sent", "failed"

// The verdicts and the reasons with the texts the window shows for them.
struct CodeCaption {
    std::string_view code;
    std::string_view caption;
};
const std::vector<CodeCaption>& VerdictCaptions();
const std::vector<CodeCaption>& ReasonCaptions();
const std::vector<CodeCaption>& DeliveryCaptions();

// Which placements a decision covers, as the run's status update addresses
// them.
enum class DecidedRows { Page, Site, Placement };

// Writes the history of decisions, one row of DECISIONS per placement decided,
// beside the run's own statements and log lines, which it never changes.
// What it writes goes through the statement helpers like every statement.
// A database made before the table existed has none: the first writer to
// notice logs that once for the process, and the history is then not kept
// for that database; the run goes on exactly as without it. A write that
// fails is logged and the run goes on.
class DecisionHistory {
public:
    explicit DecisionHistory(Tdm& dm);
    ~DecisionHistory();
    DecisionHistory(const DecisionHistory&) = delete;
    DecisionHistory& operator=(const DecisionHistory&) = delete;

    // The deciders: runs apply (the run's own status update; true when it
    // failed, as the helpers report) and records the decision for every
    // placement that rows = key selects. Both happen as one step for the
    // other threads, so that no sender can take and delete a decided
    // placement before its decision is written. Returns apply's result;
    // nothing is recorded when it failed.
    bool Decide(const std::function<bool()>& apply, DecidedRows rows, const std::string& key,
                const Decision& decision);
    // A site out of the index: every placement of the site is blacklisted,
    // those of the checked page as SiteOutOfIndex, the others as
    // BlacklistedSite.
    bool DecideSite(const std::function<bool()>& apply, const std::string& siteId,
                    const std::string& pageId);

    // The batch sender: how the decisions of the placements ids went, for
    // a batch of refusals (refuse and gbl) or of acceptances. Only decisions
    // not yet delivered change; a failure is counted and stays visible when a
    // later sender delivers.
    void Delivered(const std::vector<std::string>& ids, bool refusals, Delivery delivery);

    // The direct senders: one placement decided and delivered (or not) at once.
    void DecidedAndDelivered(const std::string& placementId, const Decision& decision,
                             Delivery delivery);

    // Whether the database has the table; false (after its one log line)
    // when it has not.
    bool Kept();

    // Releases the statement, on the thread that used it, as a worker
    // releases its own database objects before it ends.
    void Release();

private:
    void Write(const std::string& sql, const std::function<void(Statement&)>& bind);
    bool ApplyAndRecord(const std::function<bool()>& apply, const std::function<void()>& record);
    void Log(const std::string& line);

    Tdm& dm_;
    std::unique_ptr<Statement> statement_;
};

}  // namespace harvolen
