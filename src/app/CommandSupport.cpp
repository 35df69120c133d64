/*
 * Shared helpers of the exchange commands. They format a date and time, join statement lines, and
 * bind the members of answer structures to statements. They open the accounts dataset and log in
 * its current row, and they disable the exchange commands while one of them runs. Database errors
 * (DbError) and XML-RPC codec errors (XmlRpcError) are turned into CommandError here, so a failure
 * inside a helper ends the calling command with the original error text.
 */
#include "app/CommandSupport.h"

#include "app/Tdm.h"
#include "db/Dataset.h"
#include "db/DbError.h"
#include "db/Statement.h"
#include "exchange/ExchangeSession.h"
#include "exchange/HttpTransport.h"

#include <ctime>

namespace harvolen {

std::string SystemDateTimeText(Pacing::Clock::time_point when) {
    const std::time_t t = Pacing::Clock::to_time_t(when);
    std::tm local{};
    // localtime_r fills the caller's own struct, so calls from several threads do not share a
    // result buffer.
    localtime_r(&t, &local);
    char buf[32];
    // The longest output, such as "13.12.2026 14:05:09", is 19 characters plus the terminator,
    // which fits the 32-byte buffer.
    std::strftime(buf, sizeof(buf), "%d.%m.%Y %H:%M:%S", &local);
    return buf;
}

std::string JoinLines(std::initializer_list<std::string_view> lines) {
    std::string out;
    for (std::string_view line : lines) {
        // A break goes only between lines: {"a", "b"} gives "a\nb" with no trailing break, and an
        // empty list gives "".
        if (!out.empty()) {
            out += "\n";
        }
        out += line;
    }
    return out;
}

Statement& Alive(std::unique_ptr<Statement>& statement) {
    // An empty handle means the statement helpers destroyed the statement when an earlier
    // execution failed.
    if (!statement) {
        throw CommandError("Оператор базы данных уничтожен после сбоя предыдущего выполнения");
    }
    return *statement;
}

MemberBinding DateUnderscoreRule(const std::string& memberName) {
    // The parameter always has the member's own name. The text may appear anywhere, so "date_add"
    // and "last_date_x" are bound as dates, while "date" is not.
    return {memberName, memberName.find("date_") != std::string::npos};
}

void BindMembers(Statement& statement, const XMLStructArray& members, const MemberRule& rule) {
    for (const XMLStruct& member : members) {
        const MemberBinding binding = rule(member.Name);
        // Members bound before a failing one keep their values; the error still ends the command
        // through CommandError.
        try {
            if (binding.asDate) {
                statement.SetDate(binding.parameter, ExchangeDate(member.Value));
            } else {
                statement.SetText(binding.parameter, member.Value);
            }
        } catch (const DbError& e) {
            throw CommandError(e.what());
        } catch (const XmlRpcError& e) {
            throw CommandError(e.what());
        }
    }
}

std::vector<XMLStructArray> AnswerStructs(const std::string& answer, pugi::xml_document& doc) {
    try {
        std::vector<XMLStructArray> structs;
        // Each item of the answer's array is parsed as one structure, in answer order; the first
        // item the codec rejects stops the whole answer.
        for (const std::string& item : ParseArray(AnswerValue(answer, doc))) {
            structs.push_back(ParseStruct(item));
        }
        return structs;
    } catch (const XmlRpcError& e) {
        throw CommandError(e.what());
    }
}

std::unique_ptr<Dataset> OpenAccounts(Tdm& dm, const std::string& sql) {
    auto accounts = dm.NewDataset(sql);
    // The helpers return true on failure; the empty text makes the dataset run the select text
    // given when it was created.
    if (dm.QueryCloseOpen(accounts, "")) {
        throw CommandError("Не удалось прочитать список аккаунтов");
    }
    return accounts;
}

bool LogInAccount(Tdm& dm, const Dataset& account, bool reportFailure) {
    const int64_t id = account.AsInt64("ID");
    const std::string login = account.AsText("LOGIN");
    const int64_t user = ExchangeLogin(*dm.http, login, account.AsText("MD5"));
    // The exchange returns a user id, and only a match with the row's ID counts as success. The
    // header gives -1 as no answer.
    if (user != id) {
        // A login given up on a stop request is no failure to report.
        if (reportFailure && !dm.http->Aborted()) {
            // -1 picks the communication message; any other mismatching id picks the
            // account-settings message.
            dm.ui.ShowMessage(user == -1 ? "Ошибка связи!" : "Ошибка в настройках аккаунта!");
        }
        return false;
    }
    dm.ui.LogMessage("Авторизация " + login + " прошла успешно!", false);
    return true;
}

bool RunStatement(Tdm& dm, const std::string& sql) {
    // The statement is made for this call alone and is released on return, whether or not the
    // helpers destroyed it on failure.
    auto statement = dm.NewStatement();
    return dm.QueryCloseExecCommit(statement, sql);
}

ExchangeCommandScope::ExchangeCommandScope(UserInterface& ui) : ui_(ui) {
    // The destructor re-enables every listed command, whatever state each was in before the scope
    // began.
    for (CommandId c : ExchangeCommands()) {
        ui_.SetCommandEnabled(c, false);
    }
}

ExchangeCommandScope::~ExchangeCommandScope() {
    for (CommandId c : ExchangeCommands()) {
        ui_.SetCommandEnabled(c, true);
    }
}

const std::vector<CommandId>& ExchangeCommandScope::ExchangeCommands() {
    // Built once, on the first call, and shared by the constructor and the destructor.
    static const std::vector<CommandId> commands = {
        CommandId::AccountAdd,  CommandId::AccountEdit,    CommandId::GetBalance,
        CommandId::LoadWMSites, CommandId::LoadProjectURL, CommandId::SEONewLinkCheck,
        CommandId::SEOPrice,
    };
    return commands;
}

}  // namespace harvolen
