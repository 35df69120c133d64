// Built when the window is built without X11 support.

#include "ui/platform/fallback/NoGlobalHotkey.h"

namespace harvolen {

std::unique_ptr<GlobalHotkey> GlobalHotkey::Create(std::function<void()>) {
    return std::make_unique<NoGlobalHotkey>();
}

}  // namespace harvolen
