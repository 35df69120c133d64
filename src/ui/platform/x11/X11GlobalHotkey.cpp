/*
 * Implements the Shift+Escape hotkey on X11 through xcb. The constructor finds the first screen's
 * root window, the keycodes of Escape and left Shift, and whether XTest is present, then installs
 * the object as a Qt native event filter. Register grabs Escape on the root for each modifier set.
 * nativeEventFilter consumes Escape events on the root and calls the callback on a press with
 * Shift. Forward replays the combination through XTest. Only Register and Unregister change state
 * after construction, and the destructor ungrabs before it removes the filter.
 */
#include "ui/platform/x11/X11GlobalHotkey.h"

#include <QCoreApplication>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <memory>

namespace harvolen {

namespace {

constexpr uint32_t kEscapeKeysym = 0xff1b;
constexpr uint32_t kShiftLKeysym = 0xffe1;

// xcb replies are allocated with malloc, so this owner releases them with free.
template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

}  // namespace

X11GlobalHotkey::X11GlobalHotkey(xcb_connection_t* connection, std::function<void()> onPressed)
    : connection_(connection), onPressed_(std::move(onPressed)) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    root_ = xcb_setup_roots_iterator(setup).data->root;
    escape_ = KeycodeOf(kEscapeKeysym);
    shift_ = KeycodeOf(kShiftLKeysym);
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection_, &xcb_test_id);
    hasXTest_ = xtest && xtest->present;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11GlobalHotkey::~X11GlobalHotkey() {
    Unregister();
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

// Fetches the keyboard map for the whole keycode range and returns the first keycode that has the
// keysym in any column, or 0 when the reply fails or no keycode has it. For example, with 4
// keysyms per keycode, code index 2 column 1 is read at position 9.
uint8_t X11GlobalHotkey::KeycodeOf(uint32_t keysym) const {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const uint8_t first = setup->min_keycode;
    const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    XcbReply<xcb_get_keyboard_mapping_reply_t> reply(
        xcb_get_keyboard_mapping_reply(
            connection_, xcb_get_keyboard_mapping(connection_, first, count), nullptr),
        &std::free);
    if (!reply) {
        return 0;
    }
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int perCode = reply->keysyms_per_keycode;
    for (int code = 0; code < count; ++code) {
        for (int i = 0; i < perCode; ++i) {
            if (syms[code * perCode + i] == keysym) {
                return static_cast<uint8_t>(first + code);
            }
        }
    }
    return 0;
}

std::vector<uint16_t> X11GlobalHotkey::Modifiers() const {
    const uint16_t shift = XCB_MOD_MASK_SHIFT;
    const uint16_t caps = XCB_MOD_MASK_LOCK;
    const uint16_t num = XCB_MOD_MASK_2;
    return {shift, static_cast<uint16_t>(shift | caps), static_cast<uint16_t>(shift | num),
            static_cast<uint16_t>(shift | caps | num)};
}

bool X11GlobalHotkey::Register() {
    if (registered_) {
        return true;
    }
    // A 0 keycode means Escape was not found on the keyboard, so there is nothing to grab.
    if (!escape_) {
        return false;
    }
    bool ok = true;
    for (uint16_t modifiers : Modifiers()) {
        // Keyboard events of the grab all go to the root window, including
        // those over our own windows, so a press is always recognised here.
        const xcb_void_cookie_t cookie = xcb_grab_key_checked(
            connection_, 0, root_, modifiers, escape_, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // A checked request waits for the server's answer, so a refused grab is known before
        // registration is reported.
        if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
            std::free(error);
            ok = false;
        }
    }
    if (!ok) {
        // Another program holds the combination: leave nothing half grabbed.
        for (uint16_t modifiers : Modifiers()) {
            xcb_ungrab_key(connection_, escape_, root_, modifiers);
        }
        xcb_flush(connection_);
        return false;
    }
    registered_ = true;
    return true;
}

void X11GlobalHotkey::Unregister() {
    if (!registered_) {
        return;
    }
    for (uint16_t modifiers : Modifiers()) {
        xcb_ungrab_key(connection_, escape_, root_, modifiers);
    }
    xcb_flush(connection_);
    registered_ = false;
}

void X11GlobalHotkey::Forward() {
    // Without XTest, or without either keycode, nothing is sent.
    if (!hasXTest_ || !escape_ || !shift_) {
        return;
    }
    const auto fake = [this](uint8_t type, uint8_t keycode) {
        xcb_test_fake_input(connection_, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    };
    fake(XCB_KEY_PRESS, shift_);
    fake(XCB_KEY_PRESS, escape_);
    fake(XCB_KEY_RELEASE, escape_);
    fake(XCB_KEY_RELEASE, shift_);
    // Flushing sends the four fake events at once instead of leaving them queued.
    xcb_flush(connection_);
}

bool X11GlobalHotkey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    // The filter acts only while the key is grabbed, and only on xcb events.
    if (!registered_ || eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events delivered through SendEvent; masking it lets those count as
    // ordinary key events.
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) {
        return false;
    }
    const auto* key = static_cast<const xcb_key_press_event_t*>(message);
    // Other keys, and Escape delivered to any other window, are left for Qt to handle.
    if (key->event != root_ || key->detail != escape_) {
        return false;
    }
    // Releases, and presses whose state lacks Shift, are consumed without a callback, so one press
    // of the combination calls it exactly once.
    if (type == XCB_KEY_PRESS && (key->state & XCB_MOD_MASK_SHIFT)) {
        onPressed_();
    }
    return true;
}

}  // namespace harvolen
