// Built when the window is built with X11 support: X11 when the application
// runs on it, nothing otherwise.

#include "ui/platform/fallback/NoGlobalHotkey.h"
#include "ui/platform/x11/X11GlobalHotkey.h"

#include <QGuiApplication>

namespace harvolen {

std::unique_ptr<GlobalHotkey> GlobalHotkey::Create(std::function<void()> onPressed) {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            if (xcb_connection_t* connection = x11->connection()) {
                return std::make_unique<X11GlobalHotkey>(connection, std::move(onPressed));
            }
        }
    }
    return std::make_unique<NoGlobalHotkey>();
}

}  // namespace harvolen
