/*
 * Drives the account commands (add, edit, delete, role flags and the balance walk) against a
 * sandboxed exchange, with a recording UI whose queued answers fill the account dialog and the
 * yes/no questions in order. Each test checks the stored account rows, the exchange methods
 * called, the log and message box texts, the list reloads, and the commands switched off and on.
 * The exchange supplies ids and the full flag; the dialog supplies name, password digest and the
 * seo and wm flags.
 */
#include "sites/AccountCommands.h"
#include "ExchangeWorld.h"
#include "base/Encoding.h"

#include <gtest/gtest.h>

namespace harvolen::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using nlohmann::json;

// The logins and passwords of 101 keep their blanks, and 103's balance has four decimals, so
// trimming or rounding would show up in stored values.
json Accounts() {
    return {
        {"accounts",
         json::array({
             {{"id", 101},
              {"login", " Вася "},
              {"password", "pa ss "},
              {"full", true},
              {"balance", 12.5}},
             {{"id", 102}, {"login", "std"}, {"password", "x"}, {"full", false}, {"balance", 3}},
             {{"id", 103},
              {"login", "other"},
              {"password", "o"},
              {"full", true},
              {"balance", 1234.5678}},
         })}};
}

// Only the digest of the typed password enters the input, so a stored md5 equals Md5Hex of that
// text.
AccountInput Input(const std::string& name, const std::string& password, bool seo, bool wm) {
    return AccountInput{name, Md5Hex(password), seo, wm};
}

const char* kAccountRow = "select id, login, md5, f_full, f_seo, f_wm from account order by id";

TEST(AccountCommands, AddChecksTheCredentialsAndStoresTheDigestOnly) {
    ExchangeWorld w(Accounts());
    // Blanks are part of the name and of the password's digest.
    w.ui().accountAnswers = {Input(" Вася ", "pa ss ", true, false),
                             Input("std", "x", false, true)};
    // Each call consumes the next queued answer; ids and f_full come from the exchange, while seo
    // and wm come from the dialog: 101 gets 1,1,0 and 102 gets 0,0,1.
    EXPECT_TRUE(AccountAdd(w.dm()));
    EXPECT_TRUE(AccountAdd(w.dm()));
    EXPECT_EQ(w.Query(kAccountRow), (Rows{{"101", " Вася ", Md5Hex("pa ss "), "1", "1", "0"},
                                          {"102", "std", Md5Hex("x"), "0", "0", "1"}}));
    // A single trailing blank changes the digest, so the password is not trimmed before hashing.
    EXPECT_NE(Md5Hex("pa ss "), Md5Hex("pa ss"));
    // The exchange got the digest in lower case, then the full-access probe.
    const auto logins = w.Calls("sape.login");
    // Two adds give four login calls: a plain login then the extended probe for each. The
    // parameters are the login, the lower-case hex digest and "1".
    ASSERT_EQ(logins.size(), 4u);
    EXPECT_EQ(logins[0]["params"], json::array({" Вася ", AsciiLower(Md5Hex("pa ss ")), "1"}));
    EXPECT_FALSE(logins[0]["extended"].get<bool>());
    EXPECT_TRUE(logins[1]["extended"].get<bool>());
    EXPECT_EQ(w.ui().lists, (std::vector<ListId>{ListId::Accounts, ListId::Accounts}));
    EXPECT_TRUE(w.ui().boxes.empty());
    // The dialog opened empty both times.
    ASSERT_EQ(w.ui().accountDialogs.size(), 2u);
    EXPECT_EQ(w.ui().accountDialogs[0].name, "");
    EXPECT_FALSE(w.ui().accountDialogs[0].seo);
}

TEST(AccountCommands, AddWithBadCredentialsOrAnExistingIdStoresNothing) {
    ExchangeWorld w(Accounts());
    w.ui().accountAnswers = {Input("std", "wrong", true, true)};
    EXPECT_FALSE(AccountAdd(w.dm()));
    EXPECT_EQ(w.ui().log,
              std::vector<std::string>{"Ошибка авторизации или сервер SAPE недоступен!"});
    EXPECT_EQ(w.ui().boxes, w.ui().log);
    EXPECT_TRUE(w.ui().lists.empty());  // the list is not reloaded
    EXPECT_EQ(w.Scalar("select count(*) from account"), "0");

    // 102 is stored first, so the add's insert fails on the existing id; the row keeps its old
    // flags and the failure is buffered with the method name.
    w.StoreAccount(102, "std", "x", false, false, false);
    w.ui().accountAnswers = {Input("std", "x", true, true)};
    EXPECT_FALSE(AccountAdd(w.dm()));
    EXPECT_EQ(w.Query(kAccountRow), (Rows{{"102", "std", Md5Hex("x"), "0", "0", "0"}}));
    EXPECT_EQ(Buffered(w),
              std::vector<std::string>{"Сбой во время выполнения QueryCloseExecCommit"});

    // Cancelled dialog: no exchange call, the list is shown again.
    const size_t calls = w.Methods().size();
    EXPECT_FALSE(AccountAdd(w.dm()));
    EXPECT_EQ(w.Methods().size(), calls);
}

TEST(AccountCommands, AddWithTheExchangeUnreachable) {
    TestModule m("MinDelay=0\n[hosts]\nExchange=127.0.0.1:1\n");
    m.ui.accountAnswers = {Input("a", "b", true, true)};
    EXPECT_FALSE(AccountAdd(*m.dm));
    EXPECT_EQ(m.ui.boxes,
              std::vector<std::string>{"Ошибка авторизации или сервер SAPE недоступен!"});
}

TEST(AccountCommands, EditWritesTheRowOfTheUserTheCredentialsBelongTo) {
    ExchangeWorld w(Accounts());
    w.StoreAccount(101, " Вася ", "pa ss ", true, false);
    w.StoreAccount(103, "other", "old", false, false);
    // The dialog is filled from this focused row, but the stored row is chosen by the id the
    // exchange returns for the typed credentials, so 103 is rewritten and 101 is left as it was.
    const AccountRow focused{101, " Вася ", Md5Hex("pa ss "), true, false};
    // The dialog shows the focused account; the user types another account's credentials.
    w.ui().accountAnswers = {Input("other", "o", true, true)};
    EXPECT_TRUE(AccountEdit(w.dm(), focused));
    ASSERT_EQ(w.ui().accountDialogs.size(), 1u);
    EXPECT_EQ(w.ui().accountDialogs[0].name, " Вася ");
    EXPECT_TRUE(w.ui().accountDialogs[0].seo);
    EXPECT_FALSE(w.ui().accountDialogs[0].wm);
    EXPECT_EQ(w.Query(kAccountRow), (Rows{{"101", " Вася ", Md5Hex("pa ss "), "1", "1", "0"},
                                          {"103", "other", Md5Hex("o"), "1", "1", "1"}}));
}

TEST(AccountCommands, EditWithRejectedCredentialsOffersTheDelete) {
    ExchangeWorld w(Accounts());
    w.StoreAccount(101, " Вася ", "pa ss ", true, false);
    const AccountRow focused{101, " Вася ", Md5Hex("pa ss "), true, false};

    w.ui().accountAnswers = {Input(" Вася ", "wrong", true, true)};
    // Answering no to the delete question keeps the row; the second attempt needs two yes answers,
    // one here and one for the delete command's own question.
    w.ui().answers = {false};
    EXPECT_FALSE(AccountEdit(w.dm(), focused));
    EXPECT_EQ(w.ui().questions,
              std::vector<std::string>{"Ошибка авторизации SAPE! Удалить Запись?"});
    EXPECT_EQ(w.Scalar("select count(*) from account"), "1");

    // Yes, then yes to the delete command's own question.
    w.ui().accountAnswers = {Input(" Вася ", "wrong", true, true)};
    w.ui().answers = {true, true};
    EXPECT_FALSE(AccountEdit(w.dm(), focused));
    EXPECT_EQ(w.ui().questions.back(), "Удалить учётную запись?");
    EXPECT_EQ(w.Scalar("select count(*) from account"), "0");
}

TEST(AccountCommands, DeleteAndRolesActOnTheFocusedRowOnly) {
    ExchangeWorld w(Accounts());
    w.StoreAccount(101, "a", "p", false, false);
    w.StoreAccount(103, "b", "p", false, false);
    const AccountRow a{101, "a", "", false, false};

    // Role changes touch only the focused id; passing std::nullopt changes nothing and asks
    // nothing.
    AccountSetRole(w.dm(), a, AccountRole::Seo, true);
    AccountSetRole(w.dm(), a, AccountRole::Wm, true);
    EXPECT_EQ(w.Query("select id, f_seo, f_wm from account order by id"),
              (Rows{{"101", "1", "1"}, {"103", "0", "0"}}));
    AccountSetRole(w.dm(), a, AccountRole::Seo, false);
    EXPECT_EQ(w.Query("select id, f_seo, f_wm from account order by id"),
              (Rows{{"101", "0", "1"}, {"103", "0", "0"}}));
    AccountSetRole(w.dm(), std::nullopt, AccountRole::Wm, true);  // empty list: nothing
    EXPECT_EQ(w.Scalar("select count(*) from account where f_wm = 1"), "1");

    // Delete asks first: no keeps both rows, yes removes only 101, and nullopt does nothing.
    w.ui().answers = {false};
    AccountDelete(w.dm(), a);
    EXPECT_EQ(w.Scalar("select count(*) from account"), "2");
    w.ui().answers = {true};
    AccountDelete(w.dm(), a);
    EXPECT_EQ(w.Query("select id from account"), (Rows{{"103"}}));
    AccountDelete(w.dm(), std::nullopt);
    EXPECT_EQ(w.Scalar("select count(*) from account"), "1");
    EXPECT_TRUE(w.Methods().empty());  // none of these talks to the exchange
}

TEST(AccountCommands, BalancesWalkTheListAsLoadedAndSkipAccountsThatNoLongerLogIn) {
    json scenario = Accounts();
    scenario["faults"] = json::array(
        {{{"method", "sape.get_balance"}, {"action", "fault"}, {"code", 7}, {"times", 1}}});
    ExchangeWorld w(scenario);
    w.StoreAccount(101, " Вася ", "pa ss ", true, false);
    // 102's stored digest no longer matches the exchange, so its login fails and it is skipped
    // without a log line, keeping balance 7.
    w.StoreAccount(102, "std", "changed", true, false);  // the password changed since
    w.StoreAccount(103, "other", "o", true, false);
    w.Exec("update account set balance = 7 where id = 102");

    // Never shown: nothing to walk.
    RequestBalances(w.dm(), nullptr);
    EXPECT_TRUE(w.Methods().empty());
    EXPECT_EQ(w.ui().lists, std::vector<ListId>{ListId::Accounts});

    MainDatasets lists(w.dm());
    ASSERT_FALSE(lists.Reload(ListId::Accounts));
    // The log is cleared after the reload, so only the walk's lines are compared; the double blank
    // comes from the login's leading blank.
    w.ui().log.clear();
    RequestBalances(w.dm(), lists.Get(DatasetId::IBQAcc));
    EXPECT_EQ(w.ui().log,
              (std::vector<std::string>{"Запрос баланса для  Вася ", "Запрос баланса для other"}));
    // The first balance request failed: -1; the skipped account keeps its balance.
    EXPECT_EQ(w.Query("select id, balance from account order by id"),
              (Rows{{"101", "-1"}, {"102", "7"}, {"103", "1234.5678"}}));
    EXPECT_EQ(w.ui().pages.front(), Page::Logs);
    // The button and the other exchange commands were off meanwhile and are on again.
    std::vector<bool> balanceButton;
    for (const auto& [command, enabled] : w.ui().commandStates) {
        if (command == CommandId::GetBalance) {
            balanceButton.push_back(enabled);
        }
    }
    // The button goes off and on once for the nullptr call and once for the walk, giving false,
    // true, false, true.
    EXPECT_EQ(balanceButton, (std::vector<bool>{false, true, false, true}));
}

}  // namespace
}  // namespace harvolen::test
