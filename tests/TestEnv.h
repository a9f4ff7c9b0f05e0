#pragma once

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

} // namespace zelto::test
