#pragma once

// The start of a test of the whole phone on the desktop rig, as the program
// meets it on a user's machine: the skin loaded, a fresh settings store and
// program folder, the reference service with the test account, and the
// account's window settings open for the test's own values.

#include "TestHome.h"
#include "phone/PhoneFakes.h"
#include "platform/Registry.h"
#include "service/ServiceFixture.h"

namespace zelto::test {

class PhoneRig {
public:
    // The settings' key name of the test account.
    static constexpr const char* kAccount = "2125550147101";

    explicit PhoneRig(bool trace = false) : home(trace) { LoadSkin(); }
    // Starts the service (set service.config first) and writes the account.
    bool Start() { return service.StartWithAccount(kAccount); }
    // One of the account's window settings ("...\Gui"), as the options write it.
    bool SetGui(const QString& name, int value)
    {
        const QString key =
            QStringLiteral("Software\\Zelto\\") + QLatin1String(kAccount) + QStringLiteral("\\Gui");
        CRegKey gui;
        return gui.Create(RegRoot::LocalMachine, key) && gui.SetNumberText(name, value);
    }

    TestHome home;
    ServiceFixture service;
};

} // namespace zelto::test
