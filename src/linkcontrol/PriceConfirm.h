#pragma once

namespace harvolen {

class Tdm;

// "Подтвердить цены": loads the changed placement prices of every project of
// every optimizer account into SEONEWLINK and, for accounts with full access,
// agrees to the new prices up to 1.5. Returns false when the command ended
// by an error (shown).
bool ConfirmNewPrices(Tdm& dm);

}  // namespace harvolen
