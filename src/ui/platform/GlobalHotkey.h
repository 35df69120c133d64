#pragma once

#include <functional>
#include <memory>

namespace harvolen {

// The system-wide stop hotkey Shift+Escape. A platform that has such hotkeys
// grabs the key combination for the whole desktop and reports each press;
// Forward hands the keystroke on to the application that is active, so that
// it is not lost to it. A platform without them registers nothing; the
// window's own shortcut and the stop button remain.
class GlobalHotkey {
public:
    virtual ~GlobalHotkey() = default;

    // Grabs Shift+Escape; false when the platform has no global hotkeys or
    // another program holds the combination.
    virtual bool Register() = 0;
    virtual void Unregister() = 0;
    virtual bool Registered() const = 0;
    // Sends Shift down, Escape down, Escape up, Shift up to the active application.
    virtual void Forward() = 0;

    // The implementation for the platform the application runs on; onPressed
    // is called on the user-interface thread for every press of the hotkey.
    static std::unique_ptr<GlobalHotkey> Create(std::function<void()> onPressed);
};

}  // namespace harvolen
