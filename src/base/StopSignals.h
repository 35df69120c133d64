#pragma once

// Ctrl-C and the request to end (SIGINT and SIGTERM on POSIX systems) as a
// stop request that the program serves at a point of its own choosing,
// instead of the end of the process in the middle of a database write. The
// handler does only what is safe inside it: it counts the signal and wakes
// whoever watches WakeHandle. What a request means is the program's choice:
// the window closes, harvolen-cli ends its command; a run may take the first
// request as "stop" and the second as "end at once", hence the count.
namespace harvolen {

class StopSignals {
public:
    // Whether a system call that a signal interrupts starts again (what an
    // event loop expects) or fails (so that a blocking read of the terminal
    // ends on Ctrl-C instead of waiting for Enter).
    enum class Calls { Restart, Interrupt };

    // Catches the signals from now on and counts from zero. One object at a
    // time; it gives the signals back to the handlers it found when it goes.
    explicit StopSignals(Calls calls);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The embedded database engine installs handlers of its own when it
    // loads (at the first attachment); a signal that reaches them ends the
    // engine's work, failing the attachment, and is lost to the program.
    // Hold keeps the signals pending on the calling thread (and on the
    // threads it starts meanwhile, the engine's among them) while the
    // database opens; TakeOver then catches them again and lets the held
    // ones in.
    void Hold();
    void TakeOver();

    // Signals caught since construction; any thread.
    int Count() const;

    // A descriptor that turns readable when a signal arrives, for an event
    // loop to watch; -1 on a platform without one (poll Count there).
    int WakeHandle() const;
    // Empties the wake handle after it turned readable.
    void ClearWake() const;

private:
    Calls calls_;
};

}  // namespace harvolen
