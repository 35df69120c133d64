/*
 * Finds the running executable's folder through the /proc/self/exe link and joins file names onto
 * it.
 */
#include "base/ProgramFolder.h"

namespace harvolen {

std::optional<std::filesystem::path> ProgramFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return std::nullopt;
    }
    return exe.parent_path();
}

std::filesystem::path FileBesideProgram(std::string_view name) {
    const auto folder = ProgramFolder();
    // Without a folder, the name stays relative to the current directory.
    return folder ? *folder / name : std::filesystem::path(name);
}

}  // namespace harvolen
