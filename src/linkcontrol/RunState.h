#pragma once

#include <atomic>

// The shared state of the link-check run. The run and its worker threads read
// it; the stop button, the stop hotkey and the error limits write it.
namespace harvolen {

// Set to end every loop of the current run; the run clears it when it starts.
extern std::atomic<bool> StopRequested;

}  // namespace harvolen
