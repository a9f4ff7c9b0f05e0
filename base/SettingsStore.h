#pragma once

#include "base/SettingsRecords.h"

#include <QString>

namespace zelto {

class CUtility;

// Loads and saves the account and the preferences in the registry stores:
//   HKCU\Software\Zelto\IPL                 Primary (REG_SZ, no terminator), RefID, SubRefID
//   HKLM\Software\Zelto                     InstallDir
//   HKLM\Software\Zelto\<Primary>           DID, Ext, Channel, FirstName, LastName (binary), Server
//   HKLM\Software\Zelto\<Primary>\Gui       preferences as binary decimal text / text
// The password ("Channel") goes to the desktop's secret store; the registry
// holds only a marker. A plain password left by an older installation is
// still read and is replaced by the protected form at the next save.
class CSettingsStore {
public:
    explicit CSettingsStore(CUtility* trace = nullptr) : m_trace(trace) {}

    // 1 when an account is configured (DID and Ext both non-empty), else 0.
    int Load(Identity& identity, Preferences& prefs);
    // Load in two steps: everything but a password kept in the secret store,
    // then that password (the secret service's round trips), so a caller
    // can do other work between them. Nothing may read the password before
    // the second step.
    int LoadAllButPassword(Identity& identity, Preferences& prefs);
    void LoadPassword(Identity& identity);
    // Always 1; failures of single writes are not reported.
    int Save(const Identity& identity, const Preferences& prefs);
    static void ApplyDefaults(Preferences& prefs);
    // Starts reading the stored account's password from the secret store,
    // for the next Load to take; start-up does other work meanwhile.
    static void PrefetchPassword();

    // True once a load or save found no secret service to keep the
    // password in; the caller tells the user once.
    bool SecretStoreUnavailable() const { return m_secretUnavailable; }

    // The marker kept in "Channel" when the password is in the secret store.
    static QByteArray ProtectedMarker();
    static QString SecretKeyFor(const QByteArray& primary);

private:
    void trace(const char* text);

    CUtility* m_trace = nullptr;
    bool m_secretUnavailable = false;
    // The account whose stored password could not be read at load (the
    // secret service was away or failed): an empty password saved for it is
    // not the user's choice, so what is stored stays.
    QByteArray m_passwordUnreadFor;
    // The account whose password LoadAllButPassword left to LoadPassword.
    QByteArray m_passwordPendingFor;
};

} // namespace zelto
