#pragma once

#include <string>

namespace harvolen {

// The program harvolen after its application object exists: the data module
// first (its start-up failures in plain message boxes), then the main window
// until it is closed, then the window before the data module, which joins the
// workers and closes the database. 1 when the data module could not be made.
int RunHarvolen(const std::string& settingsPath);

}  // namespace harvolen
