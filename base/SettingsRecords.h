#pragma once

#include <QByteArray>

namespace zelto {

// The account. Owned by the controller; other windows read and change it in
// place through pointers. Texts are bytes as the service sends them.
struct Identity {
    QByteArray DID;
    QByteArray Ext;
    QByteArray Password;  // stored as "Channel", protected
    QByteArray DIDEXTID;  // from the LOGIN reply; never stored
    QByteArray FirstName; // from the server; written, not read back
    QByteArray LastName;
    QByteArray Primary; // the account's key name under Software\Zelto
    QByteArray Server;  // web base URL; empty = the built-in default
    QByteArray RefID;
    QByteArray SubRefID;
};

// The user's preferences.
struct Preferences {
    QByteArray ProxyName;
    int ProxyPort = 0;
    int MsgBeep = 0;
    int CallBeep = 0;
    int TopMost = 0;
    int AskZeltoID = 0;
    QByteArray WaveNewMsg;
    QByteArray WaveNewCall;
    int Hidden = 0;
    QByteArray InstallDir; // read only: the trace folder
    int AudioType = 0;     // 0 = GSM 6.10, else the alternative format
};

// What the service sends at run time; never stored.
struct ServerInfo {
    QByteArray NewVersionUrl;
    QByteArray SknAddr;
    int SknPort = 0;
    int Heartbeat = 0;           // seconds
    int UserResponseTimeout = 0; // seconds
    int ConnectPause = 0;        // seconds; kept, unused
};

} // namespace zelto
