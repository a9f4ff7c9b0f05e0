#pragma once

#include <QObject>

class QSocketNotifier;

namespace zelto {

// Turns the end of the desktop session as a process sees it (SIGTERM from
// the session manager or systemd, SIGHUP when the terminal goes, SIGINT)
// into a Qt signal on the GUI thread, through a self-pipe: the signal
// handler itself only writes one byte.
class CSessionEnd : public QObject {
    Q_OBJECT
public:
    explicit CSessionEnd(QObject* parent = nullptr);
    ~CSessionEnd() override;

signals:
    void sessionEnding(int signalNumber);

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace zelto
