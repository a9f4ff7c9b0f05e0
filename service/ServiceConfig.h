#pragma once

#include <QByteArray>
#include <QString>

namespace zelto {

// Everything zelto-service is told at start: where its data lives, which
// loopback ports it takes (0 = a free one), and the timing it announces to
// clients. Tests shorten the periods.
struct ServiceConfig {
    // The data folder: accounts.json and messages/ (see docs/service.md).
    QString dataDir;
    quint16 webPort = 0;
    quint16 notifyPort = 0;
    // The control socket's path; empty = no control socket (in-process use).
    QString controlPath;

    // The server's own heartbeat ("EVENT=HB") period, and how many of them
    // in a row may go unanswered before the client is dropped.
    int heartbeatMs = 30000;
    int missedHeartbeatsAllowed = 2;
    // Values announced by GETINFO.
    int clientHeartbeatSec = 30;     // SKNHEARTBEAT: the client's PING period
    int connectPauseSec = 5;         // SKNCONNECTPAUSE
    int userResponseTimeoutSec = 20; // USERRESPONSETIMEOUT
    // NEWVERSIONURL of GETINFO; empty = no update announced.
    QByteArray newVersionUrl;

    // The update package: served at updatePath when updateFile exists.
    QString updateFile;
    QByteArray updatePath = "/ipl/download/zelto.cab";

    // A connection that has not logged in within this time is closed.
    int loginGraceMs = 60000;
    // Upper bounds that keep a flood of connections from exhausting the host.
    int maxNotifyConnections = 4096;
    int maxWebConnections = 256;
};

} // namespace zelto
