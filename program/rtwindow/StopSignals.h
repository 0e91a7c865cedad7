// The termination signals as the window's close.
//
// A desktop session ends its programs with SIGTERM at a logout (SIGHUP when a terminal goes, SIGINT
// at its Ctrl+C). Left at their default action they would end the window in the middle of a band
// and lose it; here each closes the window as its close button does, on the window's thread: a run
// is stopped, the band in progress saved with everything measured before (as `tess-cli rt
// measure` does on the same signals), and then the window closes. The handler only writes the
// signal's number into a pipe; the window's event loop reads it.
//
// Threading: made and destroyed on the UI thread, one at a time in a process.
#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

namespace rtwin {

class CloseOnTerminationSignals : public QObject {
public:
    // From now on SIGTERM, SIGINT and SIGHUP close `window`, which must outlive this object. When
    // the pipe cannot be made the signals keep their default action.
    explicit CloseOnTerminationSignals(QWidget* window);
    // Gives the three signals their default action back.
    ~CloseOnTerminationSignals() override;

    // The last signal that closed the window, or 0.
    int Signal() const { return m_signal; }

private:
    QWidget* m_window;
    QSocketNotifier* m_notifier = nullptr;
    int m_signal = 0;
};

} // namespace rtwin
