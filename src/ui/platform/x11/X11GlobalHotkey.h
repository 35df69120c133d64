#pragma once

#include "ui/platform/GlobalHotkey.h"

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <vector>

struct xcb_connection_t;

namespace harvolen {

// Shift+Escape grabbed on the X11 root window through xcb, seen by Qt's
// native event filter, forwarded with the XTest extension.
class X11GlobalHotkey : public GlobalHotkey, public QAbstractNativeEventFilter {
public:
    X11GlobalHotkey(xcb_connection_t* connection, std::function<void()> onPressed);
    ~X11GlobalHotkey() override;

    bool Register() override;
    void Unregister() override;
    bool Registered() const override { return registered_; }
    void Forward() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    uint8_t KeycodeOf(uint32_t keysym) const;
    // The modifier sets grabbed: Shift alone and with Caps Lock and Num Lock,
    // which would otherwise hide the combination.
    std::vector<uint16_t> Modifiers() const;

    xcb_connection_t* connection_;
    std::function<void()> onPressed_;
    uint32_t root_ = 0;
    uint8_t escape_ = 0;
    uint8_t shift_ = 0;
    bool registered_ = false;
    bool hasXTest_ = false;
};

}  // namespace harvolen
