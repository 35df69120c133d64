#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace harvolen {

class StopSignals;

// Closes the main window when the program is asked to end by a signal (a
// session logout, kill, Ctrl-C in the terminal that started it), as if the
// user had closed it, so that the ordinary shutdown joins the workers and
// closes the database. A modal dialog open at that moment is closed first,
// as its Escape would close it, since the window cannot close under it. The
// signal handler only wakes the event loop; everything here runs on the
// user-interface thread.
class StopSignalWatcher : public QObject {
    Q_OBJECT

public:
    StopSignalWatcher(const StopSignals& stopSignals, QWidget* window);

private:
    void Serve();

    const StopSignals& signals_;
    QPointer<QWidget> window_;
    int served_ = 0;
};

}  // namespace harvolen
