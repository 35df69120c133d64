#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace harvolen {

class Tdm;

// The import of the button "Загрузить URL`ы": for every optimizer account,
// the account's projects (only while reloadProjects answers true; it is
// asked for each account) and the URLs of every stored project of the
// account. Returns false when the command ended by an error (shown).
bool LoadProjectsAndUrls(Tdm& dm, const std::function<bool()>& reloadProjects);

// The URL list's check switches. urlId is the focused row's URL, or nullopt
// when the list has no current row (the statement then fails and is logged).
void SetUrlCheck(Tdm& dm, std::optional<int64_t> urlId, bool on);
// Negates the switch of every URL of every account.
void InvertUrlChecks(Tdm& dm);

}  // namespace harvolen
