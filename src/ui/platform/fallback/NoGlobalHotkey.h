#pragma once

#include "ui/platform/GlobalHotkey.h"

namespace harvolen {

// The stop hotkey on a platform without system-wide hotkeys (offscreen,
// Wayland): nothing is registered.
class NoGlobalHotkey : public GlobalHotkey {
public:
    bool Register() override { return false; }
    void Unregister() override {}
    bool Registered() const override { return false; }
    void Forward() override {}
};

}  // namespace harvolen
