#pragma once

// The start of a test that runs the program's own code against settings and
// files: a fresh settings store and program folder, given back at the end.

#include "TestEnv.h"
#include "base/Utility.h"

#include <QTemporaryDir>

namespace zelto::test {

// The registry in a temporary folder and ZELTO_HOME pointing at another;
// with trace, the program's trace is on (as the tests of calls and of the
// phone window read it when they fail).
class TestHome {
public:
    explicit TestHome(bool trace = false)
    {
        if (trace)
            CUtility::SetTraceEnabled(true);
        m_hadHome = qEnvironmentVariableIsSet("ZELTO_HOME");
        m_oldHome = qgetenv("ZELTO_HOME");
        qputenv("ZELTO_HOME", dir.path().toLocal8Bit());
    }
    ~TestHome()
    {
        if (m_hadHome)
            qputenv("ZELTO_HOME", m_oldHome);
        else
            qunsetenv("ZELTO_HOME");
    }
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    QString path() const { return dir.path(); }
    QString filePath(const QString& name) const { return dir.filePath(name); }

    ScopedRegistry registry;
    QTemporaryDir dir;

private:
    bool m_hadHome = false;
    QByteArray m_oldHome;
};

} // namespace zelto::test
