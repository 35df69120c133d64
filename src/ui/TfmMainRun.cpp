// The window's slots of the link-check run, its settings and its cache.

#include "ui/TfmMain.h"

namespace harvolen {

void TfmMain::bbSEONewLinkCheckClick() {
    // The link-check run goes here.
}
void TfmMain::bbTestSettingClick() {
    // Check settings: the command that runs TfmTestSetting and saves the values goes here.
}
void TfmMain::bClearCashClick() {
    // Clear the index and no-response caches: the cache command goes here.
}

}  // namespace harvolen
