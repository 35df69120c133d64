#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

// The files a program keeps beside itself (harvolen.ini, cy_digests.txt, the
// engine's configuration folder) are found from the program's own path, not
// from the current directory.
namespace harvolen {

// The folder of the running executable; nullopt where it cannot be told.
std::optional<std::filesystem::path> ProgramFolder();

// NAME beside the executable, or NAME alone where the folder cannot be told.
std::filesystem::path FileBesideProgram(std::string_view name);

}  // namespace harvolen
