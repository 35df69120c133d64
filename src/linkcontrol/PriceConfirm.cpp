#include "linkcontrol/PriceConfirm.h"

#include "app/CommandSupport.h"
#include "app/Tdm.h"
#include "base/UserInterface.h"
#include "exchange/ExchangeSession.h"
#include "exchange/HttpTransport.h"

#include <charconv>
#include <unordered_set>

namespace harvolen {
namespace {

const std::string kInsert = JoinLines({
    "insert into SEONEWLINK (id, \"DATE\", price, date_price_changed, price_new)",
    " values (:id, :date, :price, :date_price_changed, :price_new);",
});

// Every member whose name mentions "date" is a date here ("date" itself too).
MemberBinding PriceMemberRule(const std::string& name) {
    return {name, name.find("date") != std::string::npos};
}

// Loads the account's changed prices; returns the ids stored for it.
std::unordered_set<int64_t> LoadAccountPrices(Tdm& dm, int64_t accountId,
                                              std::unique_ptr<Statement>& insert,
                                              pugi::xml_document& doc) {
    std::unordered_set<int64_t> stored;
    auto projects = dm.NewDataset();
    if (dm.QueryCloseOpen(projects, "Select id, name from seoproject where id_account=" +
                                        std::to_string(accountId))) {
        throw CommandError("Не удалось прочитать проекты аккаунта");
    }
    Alive(insert).SetSql(kInsert);
    for (projects->First(); !projects->Eof(); projects->Next()) {
        const std::string answer = sape::GetPlacementsNewPrices(*dm.http, projects->AsInt64("ID"));
        if (dm.http->Aborted()) {
            break;
        }
        dm.ui.LogMessage("Загрузка новых цен для проекта: " + projects->AsText("NAME"), false);
        for (const XMLStructArray& members : AnswerStructs(answer, doc)) {
            Statement& statement = Alive(insert);
            BindMembers(statement, members, PriceMemberRule);
            const std::string id = statement.Param("id").AsText();
            if (!dm.QueryCloseExecCommit(insert, "")) {
                int64_t key = 0;
                if (std::from_chars(id.data(), id.data() + id.size(), key).ec == std::errc()) {
                    stored.insert(key);
                }
            }
        }
    }
    return stored;
}

// The ids of the account's own placements whose new price is at most 1.5,
// in the order the database returns them.
std::vector<std::string> CheapIds(Tdm& dm, const std::unordered_set<int64_t>& own) {
    std::vector<std::string> ids;
    auto cheap = dm.NewDataset();
    if (dm.QueryCloseOpen(cheap, "Select id from SEONEWLINK where price_new<=1.5")) {
        return ids;
    }
    for (cheap->First(); !cheap->Eof(); cheap->Next()) {
        if (own.count(cheap->AsInt64("ID"))) {
            ids.push_back(cheap->AsText("ID"));
        }
    }
    return ids;
}

}  // namespace

bool ConfirmNewPrices(Tdm& dm) {
    ExchangeCommandScope scope(dm.ui);
    dm.ui.ShowPage(Page::Logs);
    try {
        RunStatement(dm, "DELETE FROM SEONEWLINK");
        auto accounts =
            OpenAccounts(dm, "select id, login, md5, f_full from account where f_seo=1");
        auto insert = dm.NewStatement();
        pugi::xml_document doc;
        for (accounts->First(); !accounts->Eof(); accounts->Next()) {
            // A failed login skips the account without a word.
            if (!LogInAccount(dm, *accounts, false)) {
                continue;
            }
            const auto own = LoadAccountPrices(dm, accounts->AsInt64("ID"), insert, doc);
            if (dm.http->Aborted()) {
                return false;  // agrees to no price of a half-read account
            }
            if (accounts->AsInt("F_FULL") == 1) {
                // Only this account's placements: its session cannot agree to
                // the prices of the accounts processed before it.
                const std::string answer =
                    sape::PlacementsNewPriceAccept(*dm.http, CheapIds(dm, own));
                dm.ui.LogMessage("Одобрено новых цен: " + ParseScalarAnswer(answer), false);
            }
        }
        if (dm.http->Aborted()) {
            return false;  // stopped: the rest is left as it is, without a closing line
        }
    } catch (const std::exception& e) {
        dm.ui.ShowMessage(e.what());
        return false;
    }
    dm.ui.LogMessage("Обработка завершена в " + SystemDateTimeText(dm.pacing.Now()), true);
    return true;
}

}  // namespace harvolen
