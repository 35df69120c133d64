/*
 * Checks the system-wide stop hotkey against a real X server, and skips when the Qt platform is
 * not xcb. OtherClient opens its own X connection, maps a small window and takes the keyboard
 * focus. It injects key events through XTEST and collects the key presses that reach its window.
 * The test injects the key combination from that other client and pumps Qt's event loop until both
 * results appear: StopRequested is set, and the key press still reaches the focused client. It
 * then checks that the key alone does not stop, and that closing the window releases the
 * registration.
 */
#include "WindowFixture.h"
#include "linkcontrol/RunState.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace harvolen::test {

namespace {

// Another X client: a window of its own that holds the keyboard focus and
// records the keys it receives, as the active application would.
class OtherClient {
public:
    // Connects to the default display and steps the screen iterator forward to that display's
    // screen. It creates a 50 by 50 window that listens for key press and release, maps it and
    // gives it the input focus. The focus query is a round trip, so when it returns the server has
    // processed all earlier requests.
    OtherClient() {
        int screenNumber = 0;
        connection = xcb_connect(nullptr, &screenNumber);
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&it);
        root = it.data->root;
        window = xcb_generate_id(connection);
        const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, 0, 0, 50, 50, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, it.data->root_visual, XCB_CW_EVENT_MASK,
                          &mask);
        xcb_map_window(connection, window);
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    ~OtherClient() { xcb_disconnect(connection); }

    // Fetches the full keyboard map from min_keycode to max_keycode and returns the first keycode
    // that has the given keysym in any column. It returns 0 when none has it, which the caller
    // treats as not found.
    uint8_t Keycode(uint32_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(connection);
        // Keycodes are at most 255 and min_keycode is at least 8, so the count fits in uint8_t.
        const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        auto* reply = xcb_get_keyboard_mapping_reply(
            connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr);
        uint8_t found = 0;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        for (int code = 0; code < count && !found; ++code) {
            for (int i = 0; i < reply->keysyms_per_keycode; ++i) {
                if (syms[code * reply->keysyms_per_keycode + i] == keysym) {
                    found = static_cast<uint8_t>(setup->min_keycode + code);
                }
            }
        }
        std::free(reply);
        return found;
    }

    void Press(uint8_t type, uint8_t keycode) {
        // XTEST injects the event as if it came from the real keyboard, so the server routes it
        // through grabs and focus just like a typed key.
        xcb_test_fake_input(connection, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }

    // Key presses on the window: keycode and modifier state.
    void Collect() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(connection)) {
            // Masking off the top bit lets an event sent by another client match the same type as
            // a real key press.
            if ((e->response_type & 0x7f) == XCB_KEY_PRESS) {
                const auto* key = reinterpret_cast<xcb_key_press_event_t*>(e);
                if (key->event == window)
                    presses.emplace_back(key->detail, key->state);
            }
            std::free(e);
        }
    }

    xcb_connection_t* connection;
    xcb_window_t root;
    xcb_window_t window;
    std::vector<std::pair<uint8_t, uint16_t>> presses;
};

}  // namespace

// The system-wide stop hotkey on a real X server (run under Xvfb).
class X11HotkeyTest : public QObject {
    Q_OBJECT

private slots:
    void shiftEscapeAnywhereStopsAndReachesTheActiveApplication() {
        if (QGuiApplication::platformName() != "xcb") {
            QSKIP("needs an X server");
        }
        WindowFixture f(false);
        QVERIFY(f.window->HotkeyRegistered());
        StopRequested = false;

        OtherClient other;
        const uint8_t shift = other.Keycode(0xffe1);
        const uint8_t escape = other.Keycode(0xff1b);
        QVERIFY(shift && escape);
        other.Press(XCB_KEY_PRESS, shift);
        other.Press(XCB_KEY_PRESS, escape);
        other.Press(XCB_KEY_RELEASE, escape);
        other.Press(XCB_KEY_RELEASE, shift);
        xcb_flush(other.connection);

        QElapsedTimer t;
        t.start();
        bool escapeReached = false;
        // Polls for up to 5000 ms, giving Qt 20 ms per pass to handle the hotkey. It also drains
        // the other client's events, and stops early once both results are seen.
        while (t.elapsed() < 5000 && !(StopRequested && escapeReached)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            other.Collect();
            for (const auto& [keycode, state] : other.presses) {
                // The key must reach the other client with Shift held. This shows the hotkey
                // stopped the check without swallowing the keystroke.
                escapeReached |= keycode == escape && (state & XCB_MOD_MASK_SHIFT);
            }
        }
        QVERIFY(StopRequested);
        QVERIFY2(escapeReached, "the keystroke was not passed on");
        QVERIFY(f.window->HotkeyRegistered());  // registered again

        // Escape alone is not the hotkey.
        StopRequested = false;
        other.Press(XCB_KEY_PRESS, escape);
        other.Press(XCB_KEY_RELEASE, escape);
        xcb_flush(other.connection);
        // The 300 ms wait gives the event loop time to react to the key, so a wrong stop would be
        // seen.
        QTest::qWait(300);
        QVERIFY(!StopRequested);

        // Closing the window gives the combination back.
        f.window->close();
        // The registration is dropped as soon as the window closes.
        QVERIFY(!f.window->HotkeyRegistered());
    }
};

HARVOLEN_GUI_TEST(X11HotkeyTest)

}  // namespace harvolen::test

#include "X11HotkeyTest.moc"
