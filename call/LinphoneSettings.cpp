/*
 * Builds one account's settings for the SIP engine: the struct's defaults, overlaid with the
 * values found under the account's machine-wide registry key, then the echo canceller from the
 * sound choice. With no key name, or a key that does not open, ports and interface keep their
 * defaults.
 */
#include "call/LinphoneSettings.h"

#include "base/AccountKeys.h"
#include "base/SoundChoice.h"
#include "platform/Paths.h"
#include "platform/Registry.h"

#include <QDir>

namespace zelto {

LinphoneSettings LinphoneSettings::ForAccount(const QByteArray& account)
{
    LinphoneSettings s;
    s.folder = QDir(ProgramFolder()).filePath(QStringLiteral("callengine"));
    CRegKey gui;
    const QString guiKey = AccountKeys::GuiKey(account);
    if (!guiKey.isEmpty() && gui.Open(RegRoot::LocalMachine, guiKey)) {
        // A missing or empty value keeps 5060. A number out of range is clamped: 70000 becomes
        // 65535, and -1 becomes 0, which takes a free port.
        if (const auto port = gui.QueryBytes(QStringLiteral("SipPort")); port && !port->isEmpty())
            s.sipPort = qBound(0, gui.QueryNumber(QStringLiteral("SipPort")), 65535);
        if (const auto iface = gui.QueryBytes(QStringLiteral("SipInterface")))
            s.bindAddress = iface->trimmed();
        if (const auto rtp = gui.QueryBytes(QStringLiteral("RtpPort")); rtp && !rtp->isEmpty())
            s.rtpPort = qBound(0, gui.QueryNumber(QStringLiteral("RtpPort")), 65535);
    }
    s.echoCancellation = SoundChoice::Load().echoCancellation;
    return s;
}

} // namespace zelto
