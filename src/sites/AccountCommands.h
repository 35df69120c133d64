#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harvolen {

class Dataset;
class Tdm;

// The row of the accounts list the user has focused.
struct AccountRow {
    int64_t id = 0;
    std::string login;
    std::string md5;
    bool seo = false;
    bool wm = false;
};

// The check of the account dialog's "Ok": name and password must hold more
// than blanks. The digest then is Md5Hex of the password exactly as typed.
bool AccountCredentialsEntered(std::string_view name, std::string_view password);
inline constexpr const char* kNoCredentialsMessage = "Имя или пароль не введены!";

// Reads the current row of an accounts dataset (IBQAcc); nullopt when the
// dataset is missing, closed or has no current row.
std::optional<AccountRow> CurrentAccountRow(const Dataset* accounts);

enum class AccountRole { Seo, Wm };

// The commands of the "Аккаунты" tab and of the accounts list's pop-up menu.
// Each talks to the person through dm.ui and ends by showing the accounts
// list again, as the window's list command does.
// Add and edit return true when the credentials logged in and the account
// was written.
bool AccountAdd(Tdm& dm);
bool AccountEdit(Tdm& dm, const std::optional<AccountRow>& focused);
void AccountDelete(Tdm& dm, const std::optional<AccountRow>& focused);
void AccountSetRole(Tdm& dm, const std::optional<AccountRow>& focused, AccountRole role, bool on);
// Walks the accounts list as last loaded (a null or closed dataset has no rows).
void RequestBalances(Tdm& dm, const Dataset* accounts);

}  // namespace harvolen
