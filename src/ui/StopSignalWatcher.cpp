#include "ui/StopSignalWatcher.h"

#include "base/StopSignals.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

namespace harvolen {
namespace {

// Where the platform has no wake handle, the count is looked at this often.
constexpr int kPollMs = 200;

}  // namespace

StopSignalWatcher::StopSignalWatcher(const StopSignals& stopSignals, QWidget* window)
    : QObject(window), signals_(stopSignals), window_(window) {
    if (signals_.WakeHandle() >= 0) {
        auto* notifier = new QSocketNotifier(signals_.WakeHandle(), QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &StopSignalWatcher::Serve);
    } else {
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &StopSignalWatcher::Serve);
        timer->start(kPollMs);
    }
    // A signal that came during start-up has left its byte in the handle,
    // which the notifier reports as soon as the event loop runs.
}

void StopSignalWatcher::Serve() {
    signals_.ClearWake();
    const int count = signals_.Count();
    if (count == served_ || !window_) {
        return;
    }
    served_ = count;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window_) {
        modal->close();
    }
    window_->close();
}

}  // namespace harvolen
