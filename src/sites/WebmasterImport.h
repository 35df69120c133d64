#pragma once

namespace harvolen {

class Tdm;

// "Загрузить список WM-Сайтов": for every account with the webmaster role,
// logs in, replaces the account's stored webmaster sites with what
// "sape.get_sites" returns, and shows the webmaster list. Returns false when
// the command ended by an error (its text has been shown).
bool LoadWebmasterSites(Tdm& dm);

}  // namespace harvolen
