#pragma once

#include "base/UserInterface.h"
#include "base/Pacing.h"
#include "exchange/XmlRpc.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace harvolen {

class Dataset;
class Statement;
class Tdm;

// An error that ends a command: the command shows its text in a message box,
// enables its button again and keeps whatever it already committed.
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The date and time as the program shows them in its closing lines: the
// short date and long time of a Russian system, "13.12.2026 14:05:09".
std::string SystemDateTimeText(Pacing::Clock::time_point when);

// Lines of a multi-line statement joined with line breaks.
std::string JoinLines(std::initializer_list<std::string_view> lines);

// The statement a command keeps for several rows; a failed statement has
// been destroyed by the helpers, and using it again ends the command.
Statement& Alive(std::unique_ptr<Statement>& statement);

// How one member of an exchange structure is bound to an insert: the
// parameter it sets and whether its text is converted to a date first.
struct MemberBinding {
    std::string parameter;
    bool asDate = false;
};
using MemberRule = std::function<MemberBinding(const std::string& memberName)>;

// Binds every member of one structure to the statement parameter the rule
// names; parameters no member sets keep their previous values. A member
// without a parameter of that name, or a date the exchange date rule
// rejects, raises an error that ends the command.
void BindMembers(Statement& statement, const XMLStructArray& members, const MemberRule& rule);

// The rule of most imports: names containing "date_" are dates.
MemberBinding DateUnderscoreRule(const std::string& memberName);

// The structures of an array answer, each as its members; an answer the
// codec cannot read ends the command with the codec's error text.
std::vector<XMLStructArray> AnswerStructs(const std::string& answer, pugi::xml_document& doc);

// Opens an accounts select (id, login, md5, ...) in a dataset of its own; a
// failure ends the command.
std::unique_ptr<Dataset> OpenAccounts(Tdm& dm, const std::string& sql);

// Logs in the account of the dataset's current row. On success logs
// "Авторизация <login> прошла успешно!" and returns true. On failure the
// message box "Ошибка связи!" (no answer) or "Ошибка в настройках аккаунта!"
// (another user id) is shown when reportFailure is set.
bool LogInAccount(Tdm& dm, const Dataset& account, bool reportFailure);

// Runs one statement on a statement object of its own (a one-shot change);
// true when it failed (the helpers have logged it).
bool RunStatement(Tdm& dm, const std::string& sql);

// While one exchange command runs, the other commands that use the exchange
// session are disabled (they would replace the session under it); the
// command's own button is among them. Everything is enabled again when the
// scope ends, however the command ends.
class ExchangeCommandScope {
public:
    explicit ExchangeCommandScope(UserInterface& ui);
    ~ExchangeCommandScope();
    ExchangeCommandScope(const ExchangeCommandScope&) = delete;
    ExchangeCommandScope& operator=(const ExchangeCommandScope&) = delete;

    static const std::vector<CommandId>& ExchangeCommands();

private:
    UserInterface& ui_;
};

}  // namespace harvolen
