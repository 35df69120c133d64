#include "linkcontrol/RunState.h"

namespace harvolen {

std::atomic<bool> StopRequested{false};

}  // namespace harvolen
