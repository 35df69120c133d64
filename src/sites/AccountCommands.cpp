/*
 * Carries out the account commands on the account table: add, edit, delete, setting the SEO and
 * webmaster flags, and refreshing balances. Add and edit take the login and digest from the
 * dialog, log in to the exchange to get the user id, probe full access, and then insert or update
 * the row keyed by that id through StoreAccount. The exchange work runs inside an
 * ExchangeCommandScope, and the accounts list is shown again after the scope has closed. Delete
 * and the flag commands build their statement text from the focused row's id and run it directly.
 */
#include "sites/AccountCommands.h"

#include "app/CommandSupport.h"
#include "app/Tdm.h"
#include "base/UserInterface.h"
#include "base/Encoding.h"
#include "db/Dataset.h"
#include "exchange/ExchangeSession.h"
#include "exchange/HttpTransport.h"

namespace harvolen {
namespace {

// The insert and update take the same six parameters, so StoreAccount binds both the same way.
const char* kInsert =
    "insert into account (id,login,md5,f_full,f_seo,f_wm) values "
    "(:id,:login,:md5,:f_full,:f_seo,:f_wm);";
const char* kUpdate =
    "update account set login = :login, md5 = :md5, f_full = :f_full, f_seo = :f_seo, "
    "f_wm = :f_wm where (id = :id);";

// Flags are stored as the text "1" or "0". CurrentAccountRow takes only a stored 1 as on.
const char* Flag(bool on) {
    return on ? "1" : "0";
}

// Stores what the dialog gave for the exchange user id the login returned.
bool StoreAccount(Tdm& dm, const char* sql, int64_t id, const AccountInput& input, bool full) {
    // The row id is the exchange user id that ExchangeLogin returned, not a value from the dialog.
    // The result is true when QueryCloseExecCommit reports no failure, since that call returns
    // true on failure.
    auto statement = dm.NewStatement(sql);
    statement->SetInt("id", id);
    statement->SetText("login", input.name);
    statement->SetText("md5", input.digest);
    statement->SetText("f_full", Flag(full));
    statement->SetText("f_seo", Flag(input.seo));
    statement->SetText("f_wm", Flag(input.wm));
    return !dm.QueryCloseExecCommit(statement, "");
}

// Logs in again for each account before asking its balance, because the balance request works on
// the session of the last login. Abort is checked before each login and after each balance
// request.
void WalkBalances(Tdm& dm, const Dataset* accounts) {
    dm.ui.ShowPage(Page::Logs);
    // The rows as last loaded, copied before the first exchange wait: a reload
    // of the list meanwhile must not pull them from under the walk.
    std::vector<AccountRow> rows;
    // A null or closed dataset gives no rows, so the walk only shows the log page.
    if (accounts && accounts->IsOpen()) {
        const auto column = [&](const char* name) {
            return static_cast<size_t>(accounts->FieldIndex(name));
        };
        for (size_t r = 0; r < accounts->RecordCount(); ++r) {
            AccountRow row;
            row.id = accounts->FieldAt(r, column("ID")).AsInt64();
            row.login = accounts->FieldAt(r, column("LOGIN")).AsText();
            row.md5 = accounts->FieldAt(r, column("MD5")).AsText();
            rows.push_back(std::move(row));
        }
    }
    // One prepared statement is reused for every row, with fresh parameters each time.
    auto statement = dm.NewStatement("Update account set balance = :balance where id = :id");
    for (const AccountRow& row : rows) {
        if (dm.http->Aborted()) {
            return;
        }
        // A failed login (-1) or a login that answers with another user's id skips the row and
        // leaves its stored balance unchanged.
        if (ExchangeLogin(*dm.http, row.login, row.md5) != row.id) {
            continue;
        }
        dm.ui.LogMessage("Запрос баланса для " + row.login, false);
        const Currency balance = ExchangeBalance(*dm.http);
        if (dm.http->Aborted()) {
            return;  // the stored balance stays
        }
        if (statement) {
            statement->SetInt("id", row.id);
            statement->SetCurrency("balance", balance);
        }
        dm.QueryCloseExecCommit(statement, "");
    }
}

}  // namespace

// Reads the dataset's current row. An empty dataset is at Eof and so gives nullopt.
std::optional<AccountRow> CurrentAccountRow(const Dataset* accounts) {
    if (!accounts || !accounts->IsOpen() || accounts->Eof()) {
        return std::nullopt;
    }
    AccountRow row;
    row.id = accounts->AsInt64("ID");
    row.login = accounts->AsText("LOGIN");
    row.md5 = accounts->AsText("MD5");
    row.seo = accounts->AsInt("F_SEO") == 1;
    row.wm = accounts->AsInt("F_WM") == 1;
    return row;
}

bool AccountCredentialsEntered(std::string_view name, std::string_view password) {
    // Blanks and control characters are trimmed only for this test, so a name of spaces alone
    // counts as not entered.
    return !TrimControl(name).empty() && !TrimControl(password).empty();
}

bool AccountAdd(Tdm& dm) {
    bool stored = false;
    {
        ExchangeCommandScope scope(dm.ui);
        const std::optional<AccountInput> input = dm.ui.EditAccount(AccountInput{});
        // No dialog result or an empty digest stores nothing, but the list is still shown again.
        if (input && !input->digest.empty()) {
            const int64_t id = ExchangeLogin(*dm.http, input->name, input->digest);
            // When the login fails, the function returns inside the block, so the scope closes but
            // the accounts list is not shown again.
            if (id == -1) {
                dm.ui.LogMessage("Ошибка авторизации или сервер SAPE недоступен!", true);
                return false;
            }
            // The probe's answer is stored as f_full.
            const bool full = ExchangeFullAccessProbe(*dm.http, input->name, input->digest);
            stored = StoreAccount(dm, kInsert, id, *input, full);
        }
    }
    dm.ui.ShowList(ListId::Accounts);
    return stored;
}

bool AccountEdit(Tdm& dm, const std::optional<AccountRow>& focused) {
    // The dialog starts from the focused row's name and flags but with no digest, so the password
    // must be typed again for anything to be stored.
    AccountInput initial;
    if (focused) {
        initial.name = focused->login;
        initial.seo = focused->seo;
        initial.wm = focused->wm;
    }
    bool stored = false;
    // The outcome is kept outside the scope so that the delete question is asked only after the
    // exchange scope has closed.
    bool failed = false;
    {
        ExchangeCommandScope scope(dm.ui);
        const std::optional<AccountInput> input = dm.ui.EditAccount(initial);
        if (input && !input->digest.empty()) {
            const int64_t id = ExchangeLogin(*dm.http, input->name, input->digest);
            if (id == -1) {
                failed = true;
            } else {
                const bool full = ExchangeFullAccessProbe(*dm.http, input->name, input->digest);
                // The row changed is the one of the exchange user the
                // credentials belong to, which need not be the focused one.
                stored = StoreAccount(dm, kUpdate, id, *input, full);
            }
        }
    }
    if (failed) {
        // AccountDelete asks its own confirmation, so a delete here takes two yes answers.
        // AccountDelete shows the list only when a row is deleted.
        if (dm.ui.AskYesNo("Ошибка авторизации SAPE! Удалить Запись?")) {
            AccountDelete(dm, focused);
        }
        return false;
    }
    dm.ui.ShowList(ListId::Accounts);
    return stored;
}

void AccountDelete(Tdm& dm, const std::optional<AccountRow>& focused) {
    // With no focused row or a "no" answer, nothing changes and the list is not shown again.
    if (!focused || !dm.ui.AskYesNo("Удалить учётную запись?")) {
        return;
    }
    RunStatement(dm, "Delete from account where id=" + std::to_string(focused->id));
    dm.ui.ShowList(ListId::Accounts);
}

void AccountSetRole(Tdm& dm, const std::optional<AccountRow>& focused, AccountRole role, bool on) {
    if (!focused) {
        return;
    }
    // Any role other than Seo sets f_wm.
    const std::string column = role == AccountRole::Seo ? "f_seo" : "f_wm";
    RunStatement(dm, "update account set " + column + " = " + (on ? "1" : "0") +
                         " where id = " + std::to_string(focused->id));
    dm.ui.ShowList(ListId::Accounts);
}

void RequestBalances(Tdm& dm, const Dataset* accounts) {
    {
        // The scope ends before ShowList, so the list reload follows the end of the exchange work.
        ExchangeCommandScope scope(dm.ui);
        WalkBalances(dm, accounts);
    }
    dm.ui.ShowList(ListId::Accounts);
}

}  // namespace harvolen
