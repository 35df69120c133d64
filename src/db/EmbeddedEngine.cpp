#include "db/EmbeddedEngine.h"

#include "base/ProgramFolder.h"

#include <cstdlib>
#include <filesystem>

namespace harvolen::fb {
namespace {

std::filesystem::path OwnEngineFolder() {
    const auto folder = ProgramFolder();
    return folder ? *folder / "firebird" : std::filesystem::path();
}

}  // namespace

void PrepareEmbeddedEngine() {
    if (const char* chosen = std::getenv("FIREBIRD"); chosen && *chosen) {
        return;
    }
    const std::filesystem::path folder = OwnEngineFolder();
    std::error_code ec;
    // Without the folder (a program copied away from its build) the engine
    // runs on the system's configuration and opens the file for this process
    // alone; a second process then gets the "in use" message.
    if (folder.empty() || !std::filesystem::is_regular_file(folder / "firebird.conf", ec)) {
        return;
    }
    setenv("FIREBIRD", folder.c_str(), 1);
}

}  // namespace harvolen::fb
