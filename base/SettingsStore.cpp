/*
 * Moves the account and the preferences between memory and the registry, and the password between
 * memory and the secret store. Primary, read from the user's key, names the machine-wide account
 * key, which in turn leads to the Gui key and to the password's entry in the secret store. Loading
 * has two steps joined by m_passwordPendingFor: the first notes that a marker was found, the
 * second fetches the password. Save consults that field and m_passwordUnreadFor, so that a
 * password which was never read is not mistaken for one the user cleared.
 */
#include "base/SettingsStore.h"

#include "base/AccountKeys.h"
#include "base/Utility.h"
#include "platform/Registry.h"
#include "platform/SecretStore.h"
#include "resources/StringTable.h"

namespace zelto {

namespace {

QString name(int id)
{
    return QString::fromLatin1(StringText(id));
}

QByteArray bytesOf(const CRegKey& key, int id)
{
    return key.QueryBytes(name(id)).value_or(QByteArray());
}

} // namespace

QByteArray CSettingsStore::ProtectedMarker()
{
    // A password is digits only, so this can never be mistaken for one.
    return QByteArrayLiteral("secret-service:v1");
}

// Prefetching, reading, writing and removing all build their key here. A change to this form would
// leave passwords already stored under the old key out of reach.
QString CSettingsStore::SecretKeyFor(const QByteArray& primary)
{
    return AccountKeys::AccountKey(primary) + QLatin1Char('\\') + name(IDS_REG_CHANNEL);
}

// Looks up Primary and Channel by itself, since it is meant to run before Load has filled an
// Identity. The secret store is asked only when Channel holds the marker; a plain or missing
// password needs no round trip.
void CSettingsStore::PrefetchPassword()
{
    CRegKey ipl;
    if (!ipl.Open(RegRoot::CurrentUser, AccountKeys::UserAccountKey()))
        return;
    const QByteArray primary = bytesOf(ipl, IDS_REG_PRIMARY);
    const QString accountKey = AccountKeys::AccountKey(primary);
    CRegKey account;
    if (!accountKey.isEmpty() && account.Open(RegRoot::LocalMachine, accountKey) &&
        bytesOf(account, IDS_REG_CHANNEL) == ProtectedMarker())
        CSecretStore::Prefetch(SecretKeyFor(primary));
}

void CSettingsStore::trace(const char* text)
{
    // The trace object is optional; the constructor's default is null.
    if (m_trace)
        m_trace->Trace(text);
}

// Apply these after a load, not before: once the user's key opens, LoadAllButPassword overwrites
// each field set here with what it reads from the registry.
void CSettingsStore::ApplyDefaults(Preferences& prefs)
{
    prefs.AudioType = 0;
    prefs.CallBeep = 1;
    prefs.MsgBeep = 1;
    prefs.WaveNewCall.clear();
    prefs.WaveNewMsg.clear();
    prefs.TopMost = 0;
    prefs.AskZeltoID = 0;
    prefs.Hidden = 0;
    prefs.ProxyPort = 0;
}

int CSettingsStore::Load(Identity& identity, Preferences& prefs)
{
    const int result = LoadAllButPassword(identity, prefs);
    LoadPassword(identity);
    return result;
}

void CSettingsStore::LoadPassword(Identity& identity)
{
    // Does nothing unless the first step found a marker for this same account. A plain password
    // taken from the registry therefore stays in place, and so does one belonging to an account
    // switched to in between.
    if (m_passwordPendingFor.isEmpty() || m_passwordPendingFor != identity.Primary)
        return;
    // Cleared before the read, so a second call does not ask the secret store again. From here on
    // m_passwordUnreadFor records a failed read.
    m_passwordPendingFor.clear();
    QByteArray secret;
    switch (CSecretStore::Read(SecretKeyFor(identity.Primary), &secret)) {
    case CSecretStore::Result::Ok:
        identity.Password = secret;
        break;
    case CSecretStore::Result::Unavailable:
        m_secretUnavailable = true;
        m_passwordUnreadFor = identity.Primary;
        trace("CSettingsStore: no secret service; password not read\n");
        identity.Password.clear();
        break;
    // The store answered and holds nothing, so the account is not marked as unread: saving an
    // empty password may then clear the marker. The other failures do mark it, because the
    // password may still be there.
    case CSecretStore::Result::NotFound:
        trace("CSettingsStore: password not found in the secret store\n");
        identity.Password.clear();
        break;
    default:
        m_passwordUnreadFor = identity.Primary;
        trace("CSettingsStore: the secret store failed; password not read\n");
        identity.Password.clear();
        break;
    }
}

int CSettingsStore::LoadAllButPassword(Identity& identity, Preferences& prefs)
{
    CRegKey ipl;
    // Without the user's key there is no account to look up. Only Primary is changed; the other
    // fields and the preferences keep what the caller had in them.
    if (!ipl.Open(RegRoot::CurrentUser, AccountKeys::UserAccountKey())) {
        identity.Primary.clear();
        return 0;
    }
    identity.Primary = bytesOf(ipl, IDS_REG_PRIMARY);
    identity.RefID = bytesOf(ipl, IDS_REG_REFID);
    identity.SubRefID = bytesOf(ipl, IDS_REG_SUBREFID);
    ipl.Close();

    CRegKey machine;
    machine.Open(RegRoot::LocalMachine, AccountKeys::ProgramKey());
    prefs.InstallDir = bytesOf(machine, IDS_REG_INSTALLDIR);
    machine.Close();

    // An account name that would address another key is no account.
    const QString accountKey = AccountKeys::AccountKey(identity.Primary);
    if (!identity.Primary.isEmpty() && accountKey.isEmpty())
        trace("CSettingsStore: account name refused\n");

    CRegKey account;
    if (!accountKey.isEmpty())
        account.Open(RegRoot::LocalMachine, accountKey);
    identity.DID = bytesOf(account, IDS_REG_DID);
    identity.Ext = bytesOf(account, IDS_REG_EXT);
    identity.Server = bytesOf(account, IDS_REG_SERVER);
    const QByteArray channel = bytesOf(account, IDS_REG_CHANNEL);
    // Both notes belong to the account loaded before; left standing, they could make Save keep or
    // skip a password on the wrong grounds.
    m_passwordUnreadFor.clear();
    m_passwordPendingFor.clear();
    if (channel == ProtectedMarker()) {
        // Read by LoadPassword.
        m_passwordPendingFor = identity.Primary;
        identity.Password.clear();
    } else {
        // Plain bytes of an older installation: used as they are and
        // protected at the next save.
        identity.Password = channel;
    }
    account.Close();
    // The password plays no part in the result, so an account whose secret could not be read still
    // counts as configured.
    const int result = (!identity.DID.isEmpty() && !identity.Ext.isEmpty()) ? 1 : 0;

    CRegKey gui;
    if (!accountKey.isEmpty())
        gui.Open(RegRoot::LocalMachine, AccountKeys::GuiKey(identity.Primary));
    prefs.AudioType = gui.QueryNumber(name(IDS_REG_AUDIOTYPE));
    prefs.MsgBeep = gui.QueryNumber(name(IDS_REG_MSGBEEP));
    prefs.CallBeep = gui.QueryNumber(name(IDS_REG_CALLBEEP));
    prefs.Hidden = gui.QueryNumber(name(IDS_REG_HIDDEN));
    prefs.WaveNewMsg = bytesOf(gui, IDS_REG_WAVENEWMSG);
    prefs.WaveNewCall = bytesOf(gui, IDS_REG_WAVENEWCALL);
    prefs.TopMost = gui.QueryNumber(name(IDS_REG_TOPMOST));
    prefs.AskZeltoID = gui.QueryNumber(name(IDS_REG_ASKZELTOID));
    prefs.ProxyName = bytesOf(gui, IDS_REG_PROXYNAME);
    prefs.ProxyPort = gui.QueryNumber(name(IDS_REG_PROXYPORT));
    gui.Close();
    return result;
}

// Writes less than Load reads: Server, RefID, SubRefID and InstallDir are left alone in the
// registry. An account name that AccountKey refuses ends the save before any account or Gui key is
// created.
int CSettingsStore::Save(const Identity& identity, const Preferences& prefs)
{
    CRegKey ipl;
    if (!ipl.Open(RegRoot::CurrentUser, AccountKeys::UserAccountKey()))
        ipl.Create(RegRoot::CurrentUser, AccountKeys::UserAccountKey());
    ipl.SetString(name(IDS_REG_PRIMARY), identity.Primary);
    ipl.Close();

    const QString accountKey = AccountKeys::AccountKey(identity.Primary);
    if (accountKey.isEmpty()) {
        trace("CSettingsStore: account name refused; account not saved\n");
        return 1;
    }

    CRegKey account;
    account.Create(RegRoot::LocalMachine, accountKey);
    const QByteArray stored = account.QueryBytes(name(IDS_REG_CHANNEL)).value_or(QByteArray());
    const QString secretKey = SecretKeyFor(identity.Primary);
    // Unread covers two cases: the secret store failed at load, or LoadPassword has not run yet.
    // In both, an empty Password says nothing about what the user wants.
    const bool unread = identity.Primary == m_passwordUnreadFor || identity.Primary == m_passwordPendingFor;
    if (identity.Password.isEmpty() && stored == ProtectedMarker() && unread) {
        // Never read, so never cleared by the user: keep it for a later run.
        trace("CSettingsStore: password not read at start; stored password kept\n");
    } else if (identity.Password.isEmpty()) {
        // The marker shows that a secret may exist, so the secret is removed along with it. The
        // empty Channel then loads as a plain, empty password.
        if (stored == ProtectedMarker())
            CSecretStore::Remove(secretKey);
        account.SetBinary(name(IDS_REG_CHANNEL), QByteArray());
    } else {
        // The secret is written first and the marker only after that succeeds, so a failed write
        // does not leave a new marker pointing at nothing. The marker also overwrites a plain
        // password left in Channel.
        switch (CSecretStore::Write(secretKey, identity.Password)) {
        case CSecretStore::Result::Ok:
            account.SetBinary(name(IDS_REG_CHANNEL), ProtectedMarker());
            break;
        default:
            // Never fall back to a plain copy: the password then lasts for
            // this session only, and whatever was stored stays as it was.
            m_secretUnavailable = true;
            trace("CSettingsStore: no secret service; password not saved\n");
            break;
        }
    }
    account.SetBinary(name(IDS_REG_FIRSTNAME), identity.FirstName);
    account.SetBinary(name(IDS_REG_LASTNAME), identity.LastName);
    account.SetBinary(name(IDS_REG_DID), identity.DID);
    account.SetBinary(name(IDS_REG_EXT), identity.Ext);
    account.Close();

    CRegKey gui;
    gui.Create(RegRoot::LocalMachine, AccountKeys::GuiKey(identity.Primary));
    gui.SetNumberText(name(IDS_REG_AUDIOTYPE), prefs.AudioType);
    gui.SetNumberText(name(IDS_REG_MSGBEEP), prefs.MsgBeep);
    gui.SetNumberText(name(IDS_REG_CALLBEEP), prefs.CallBeep);
    gui.SetNumberText(name(IDS_REG_HIDDEN), prefs.Hidden);
    gui.SetBinary(name(IDS_REG_WAVENEWMSG), prefs.WaveNewMsg);
    gui.SetBinary(name(IDS_REG_WAVENEWCALL), prefs.WaveNewCall);
    gui.SetNumberText(name(IDS_REG_TOPMOST), prefs.TopMost);
    gui.SetNumberText(name(IDS_REG_ASKZELTOID), prefs.AskZeltoID);
    gui.SetBinary(name(IDS_REG_PROXYNAME), prefs.ProxyName);
    gui.SetNumberText(name(IDS_REG_PROXYPORT), prefs.ProxyPort);
    gui.Close();
    return 1;
}

} // namespace zelto
