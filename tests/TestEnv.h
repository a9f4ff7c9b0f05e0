#pragma once

#include "platform/Registry.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

// Small helpers shared by tests.
namespace zelto::test {

// Points the registry stores at a fresh temporary folder for one test.
class ScopedRegistry {
public:
    ScopedRegistry()
    {
        m_old = qgetenv("ZELTO_REGISTRY_DIR");
        qputenv("ZELTO_REGISTRY_DIR", m_dir.path().toLocal8Bit());
    }
    ~ScopedRegistry() { qputenv("ZELTO_REGISTRY_DIR", m_old); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
};

// The built program's folder (where zelto, zelto-reg, ... are).
inline QString binaryDir()
{
    return qEnvironmentVariable("ZELTO_BINARY_DIR") + QStringLiteral("/bin");
}

// True inside tools/with-desktop.sh (X server, sound, secret service).
inline bool inDesktopRig()
{
    return qEnvironmentVariableIsSet("ZELTO_RIG");
}

// The settings of the test account (DID 2125550147, Ext 101, the plain
// password 4321 as an older installation stores it) under the given key
// name, with the service's web address.
inline bool WriteTestAccount(const QByteArray& primary, const QByteArray& server)
{
    CRegKey ipl;
    CRegKey acct;
    return ipl.Create(RegRoot::CurrentUser, QStringLiteral("Software\\Zelto\\IPL")) &&
           ipl.SetString(QStringLiteral("Primary"), primary) &&
           acct.Create(RegRoot::LocalMachine,
                       QStringLiteral("Software\\Zelto\\") + QString::fromLatin1(primary)) &&
           acct.SetBinary(QStringLiteral("DID"), "2125550147") &&
           acct.SetBinary(QStringLiteral("Ext"), "101") &&
           acct.SetBinary(QStringLiteral("Channel"), "4321") &&
           acct.SetString(QStringLiteral("Server"), server);
}

// Forwards and web pages of the test account go to server too.
inline bool WriteDefaultServer(const QByteArray& server)
{
    CRegKey machine;
    return machine.Create(RegRoot::LocalMachine, QStringLiteral("Software\\Zelto")) &&
           machine.SetString(QStringLiteral("DefaultServer"), server);
}

} // namespace zelto::test
