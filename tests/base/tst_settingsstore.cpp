/*
 * Saves and loads account settings through CSettingsStore and checks both the records that come
 * back and the raw values left in the registry. The account name lies under the current user; it
 * names the local-machine key that holds the account's values, with preferences in its Gui subkey.
 * The password takes another path: the Channel value holds a marker and the secret itself goes to
 * CSecretStore. The password tests therefore depend on the session: some branches need a running
 * secret service, others need it to be absent, and a test that doesn't fit the session skips
 * itself.
 */
#include "TestEnv.h"
#include "base/SettingsStore.h"
#include "platform/Registry.h"
#include "platform/SecretStore.h"

#include <QDirIterator>
#include <QUuid>
#include <QtTest>

using namespace zelto;

namespace {

const QString kIpl = QStringLiteral("Software\\Zelto\\IPL");

// Reads a value directly, past CSettingsStore, so that a test sees the stored type and bytes. A
// missing value comes back as an empty RegValue and makes the comparison fail.
RegValue raw(RegRoot root, const QString& path, const char* name)
{
    return CRegistry::QueryValue(root, path, QString::fromLatin1(name)).value_or(RegValue{});
}

// True if any file under the folder holds the bytes.
bool anyFileContains(const QString& folder, const QByteArray& bytes)
{
    // Hidden is needed because the iterator would otherwise pass over dot files.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(bytes))
            return true;
    }
    return false;
}

// Builds an account by hand, without CSettingsStore::Save. A null did or ext leaves that value out
// of the key, which is how tests make an incomplete account. The function has to return void
// because QVERIFY leaves it with a bare return.
void setAccount(const QByteArray& primary, const QByteArray& did, const QByteArray& ext)
{
    CRegKey ipl;
    QVERIFY(ipl.Create(RegRoot::CurrentUser, kIpl));
    QVERIFY(ipl.SetString(QStringLiteral("Primary"), primary));
    CRegKey acct;
    QVERIFY(acct.Create(RegRoot::LocalMachine,
                        QStringLiteral("Software\\Zelto\\") + QString::fromLatin1(primary)));
    if (!did.isNull())
        QVERIFY(acct.SetBinary(QStringLiteral("DID"), did));
    if (!ext.isNull())
        QVERIFY(acct.SetBinary(QStringLiteral("Ext"), ext));
}

// Being set is what counts, whatever the value. It tells the password tests to expect that secrets
// can't be stored.
bool expectNoSecrets()
{
    return qEnvironmentVariableIsSet("ZELTO_EXPECT_NO_SECRETS");
}

} // namespace

// The tests share no state: each one makes its own ScopedRegistry before it touches a store, and
// that order must be kept in new tests.
class TestSettingsStore : public QObject {
    Q_OBJECT
private slots:
    void firstStartHasNoAccountAndDefaults();
    void saveAndLoadKeepTheRecords();
    void accountNeedsDidAndExt();
    void stringsOfOtherProgramsAreRead();
    void accountNameThatLeavesItsKeyIsRefused();
    void passwordNeverStoredInClear();
    void legacyPlainPasswordIsReadThenProtected();
    void unreadPasswordSurvivesTheSave();
    void passwordReadAheadAndInTwoSteps();
};

void TestSettingsStore::firstStartHasNoAccountAndDefaults()
{
    test::ScopedRegistry reg;
    Identity id;
    // Load has to clear what the caller's record held before, even when it finds no account and
    // returns 0.
    id.Primary = "stale";
    Preferences prefs;
    CSettingsStore store;
    QCOMPARE(store.Load(id, prefs), 0);
    QVERIFY(id.Primary.isEmpty());
    // The beeps are switched on here, not by a missing value: an account that exists but has no
    // CallBeep loads it as 0, as accountNeedsDidAndExt checks.
    CSettingsStore::ApplyDefaults(prefs);
    QCOMPARE(prefs.MsgBeep, 1);
    QCOMPARE(prefs.CallBeep, 1);
    QVERIFY(prefs.WaveNewMsg.isEmpty() && prefs.WaveNewCall.isEmpty());
    QCOMPARE(prefs.AudioType, 0);
    QCOMPARE(prefs.ProxyPort, 0);
}

// Follows one full set of records to the registry and back. The raw values are compared first,
// because Save and Load could agree with each other and still use a changed format that existing
// settings don't have.
void TestSettingsStore::saveAndLoadKeepTheRecords()
{
    test::ScopedRegistry reg;
    Identity id;
    id.Primary = "5551234";
    id.DID = "5551234";
    id.Ext = "77";
    id.FirstName = "Ada";
    id.LastName = "Byron";
    id.DIDEXTID = "999";
    Preferences prefs;
    prefs.ProxyName = "proxy.example";
    prefs.ProxyPort = 8080;
    prefs.MsgBeep = 0;
    prefs.CallBeep = 1;
    prefs.TopMost = 1;
    prefs.AskZeltoID = 3;
    prefs.Hidden = 1;
    prefs.WaveNewMsg = "/home/u/new.wav";
    prefs.WaveNewCall = "/home/u/ring.wav";
    prefs.AudioType = 2;
    CSettingsStore store;
    QCOMPARE(store.Save(id, prefs), 1);

    // The stored forms: the account name as a string without terminator,
    // everything else as the bytes of its (decimal) text.
    QCOMPARE(raw(RegRoot::CurrentUser, kIpl, "Primary"), (RegValue{REG_SZ, "5551234"}));
    const QString acct = QStringLiteral("Software\\Zelto\\5551234");
    QCOMPARE(raw(RegRoot::LocalMachine, acct, "DID"), (RegValue{REG_BINARY, "5551234"}));
    QCOMPARE(raw(RegRoot::LocalMachine, acct, "Ext"), (RegValue{REG_BINARY, "77"}));
    QCOMPARE(raw(RegRoot::LocalMachine, acct, "FirstName"), (RegValue{REG_BINARY, "Ada"}));
    QCOMPARE(raw(RegRoot::LocalMachine, acct + QStringLiteral("\\Gui"), "ProxyPort"),
             (RegValue{REG_BINARY, "8080"}));
    QCOMPARE(raw(RegRoot::LocalMachine, acct + QStringLiteral("\\Gui"), "WaveNewCall"),
             (RegValue{REG_BINARY, "/home/u/ring.wav"}));
    // DIDEXTID was filled with 999 above and must still not be stored. Server was left empty, and
    // an empty one must not create a value.
    QVERIFY(!CRegistry::QueryValue(RegRoot::LocalMachine, acct, QStringLiteral("DIDEXTID")));
    QVERIFY(!CRegistry::QueryValue(RegRoot::LocalMachine, acct, QStringLiteral("Server")));

    // Fresh records, so that whatever is found in them came from the registry.
    Identity back;
    Preferences prefsBack;
    QCOMPARE(store.Load(back, prefsBack), 1);
    QCOMPARE(back.Primary, id.Primary);
    QCOMPARE(back.DID, id.DID);
    QCOMPARE(back.Ext, id.Ext);
    QVERIFY(back.FirstName.isEmpty() && back.LastName.isEmpty()); // they come from the server again
    QVERIFY(back.DIDEXTID.isEmpty());
    QCOMPARE(prefsBack.ProxyName, prefs.ProxyName);
    QCOMPARE(prefsBack.ProxyPort, 8080);
    QCOMPARE(prefsBack.MsgBeep, 0);
    QCOMPARE(prefsBack.CallBeep, 1);
    QCOMPARE(prefsBack.TopMost, 1);
    QCOMPARE(prefsBack.AskZeltoID, 3);
    QCOMPARE(prefsBack.Hidden, 1);
    QCOMPARE(prefsBack.WaveNewMsg, prefs.WaveNewMsg);
    QCOMPARE(prefsBack.WaveNewCall, prefs.WaveNewCall);
    QCOMPARE(prefsBack.AudioType, 2);
}

void TestSettingsStore::accountNeedsDidAndExt()
{
    test::ScopedRegistry reg;
    setAccount("acct", "5551234", QByteArray());
    Identity id;
    Preferences prefs;
    CSettingsStore store;
    // Without Ext the account doesn't count as configured and Load returns 0, but the DID it did
    // find is still filled in.
    QCOMPARE(store.Load(id, prefs), 0);
    QCOMPARE(id.DID, QByteArray("5551234"));
    // A missing value of a configured account reads as 0 / empty.
    setAccount("acct", "5551234", "1");
    QCOMPARE(store.Load(id, prefs), 1);
    QCOMPARE(prefs.CallBeep, 0);
    QVERIFY(prefs.WaveNewCall.isEmpty());
}

// Values may also be stored as REG_SZ, with or without a closing NUL, where Save writes
// REG_BINARY. Load must take both types and drop the NUL.
void TestSettingsStore::stringsOfOtherProgramsAreRead()
{
    test::ScopedRegistry reg;
    setAccount("acct", QByteArray(), QByteArray());
    const QString acct = QStringLiteral("Software\\Zelto\\acct");
    // The length is given so that the NUL becomes part of the data: "555" plus the terminator
    // makes 4 bytes. Load must return the three digits.
    QVERIFY(CRegistry::SetValue(RegRoot::LocalMachine, acct, QStringLiteral("DID"),
                                {REG_SZ, QByteArray("555\0", 4)}));
    QVERIFY(CRegistry::SetValue(RegRoot::LocalMachine, acct, QStringLiteral("Ext"), {REG_SZ, "12"}));
    QVERIFY(CRegistry::SetValue(RegRoot::LocalMachine, acct, QStringLiteral("Server"),
                                {REG_SZ, QByteArray("http://127.0.0.1:8080\0", 22)}));
    QVERIFY(CRegistry::CreateKey(RegRoot::LocalMachine, QStringLiteral("Software\\Zelto")));
    QVERIFY(CRegistry::SetValue(RegRoot::LocalMachine, QStringLiteral("Software\\Zelto"),
                                QStringLiteral("InstallDir"), {REG_SZ, "/opt/zelto"}));
    QVERIFY(CRegistry::CreateKey(RegRoot::LocalMachine, acct + QStringLiteral("\\Gui")));
    // A number stored as text with its terminator, 5 bytes, must still convert to 3128.
    QVERIFY(CRegistry::SetValue(RegRoot::LocalMachine, acct + QStringLiteral("\\Gui"),
                                QStringLiteral("ProxyPort"), {REG_SZ, QByteArray("3128\0", 5)}));
    Identity id;
    Preferences prefs;
    CSettingsStore store;
    QCOMPARE(store.Load(id, prefs), 1);
    QCOMPARE(id.DID, QByteArray("555"));
    QCOMPARE(id.Server, QByteArray("http://127.0.0.1:8080"));
    QCOMPARE(prefs.InstallDir, QByteArray("/opt/zelto"));
    QCOMPARE(prefs.ProxyPort, 3128);
}

// The account name becomes part of a registry path, so a name with separators or dots could lead
// to another key. Load and Save are both checked, since each builds that path.
void TestSettingsStore::accountNameThatLeavesItsKeyIsRefused()
{
    test::ScopedRegistry reg;
    // Another account's values that a hostile name would reach.
    setAccount("victim", "111", "1");
    CRegKey ipl;
    QVERIFY(ipl.Open(RegRoot::CurrentUser, kIpl));
    QVERIFY(ipl.SetString(QStringLiteral("Primary"), "x\\..\\victim"));
    Identity id;
    Preferences prefs;
    CSettingsStore store;
    QCOMPARE(store.Load(id, prefs), 0);
    // Stricter than for an incomplete account, where the DID is still filled in: here nothing may
    // be read.
    QVERIFY(id.DID.isEmpty());

    // With ".." the account key would be Software itself. The checks after the save look there and
    // one level below, and make sure that the victim's 111 was not replaced by 222.
    id.Primary = "..";
    id.DID = "222";
    id.Ext = "2";
    store.Save(id, prefs);
    QCOMPARE(raw(RegRoot::LocalMachine, QStringLiteral("Software\\Zelto\\victim"), "DID").data,
             QByteArray("111"));
    QVERIFY(!CRegistry::QueryValue(RegRoot::LocalMachine, QStringLiteral("Software\\Zelto"),
                                   QStringLiteral("DID")));
    QVERIFY(!CRegistry::QueryValue(RegRoot::LocalMachine, QStringLiteral("Software"), QStringLiteral("DID")));
}

void TestSettingsStore::passwordNeverStoredInClear()
{
    if (!expectNoSecrets() && !test::inDesktopRig())
        QSKIP("needs the desktop rig's secret service (tools/with-desktop.sh)");
    test::ScopedRegistry reg;
    // Eight random hex digits make the account name, and with it the keyring entry, differ from
    // run to run. The keyring lies outside the ScopedRegistry.
    const QByteArray primary = "acct-" + QUuid::createUuid().toByteArray(QUuid::Id128).left(8);
    const QByteArray password = "80417263";
    Identity id;
    id.Primary = primary;
    id.DID = "5550100";
    id.Ext = "1";
    id.Password = password;
    Preferences prefs;
    CSettingsStore store;
    store.Save(id, prefs);
    // Searches the files themselves, so a copy under another value name or in another key would be
    // found too.
    QVERIFY(!anyFileContains(reg.path(), password));

    const QString acct = QStringLiteral("Software\\Zelto\\") + QString::fromLatin1(primary);
    Identity back;
    // A second store does the loading, so the password can't come from anything the first one
    // remembers.
    CSettingsStore loader;
    QCOMPARE(loader.Load(back, prefs), 1);
    // With no keyring the password is not stored at all: no Channel value appears, the next load
    // gives an empty password, and the store reports why.
    if (expectNoSecrets()) {
        QVERIFY(store.SecretStoreUnavailable());
        QVERIFY(!CRegistry::QueryValue(RegRoot::LocalMachine, acct, QStringLiteral("Channel")));
        QVERIFY(back.Password.isEmpty());
        return;
    }
    QVERIFY(!store.SecretStoreUnavailable());
    // The registry tells that a password exists, not what it is; the secret lies in the keyring
    // under a key derived from the account name.
    QCOMPARE(raw(RegRoot::LocalMachine, acct, "Channel"),
             (RegValue{REG_BINARY, CSettingsStore::ProtectedMarker()}));
    QCOMPARE(back.Password, password);
    QByteArray inKeyring;
    QCOMPARE(CSecretStore::Read(CSettingsStore::SecretKeyFor(primary), &inKeyring), CSecretStore::Result::Ok);
    QCOMPARE(inKeyring, password);

    // Clearing the password removes it from the keyring too.
    back.Password.clear();
    // The loader read this password before, so an empty one now means that the user cleared it.
    // When the password could not be read, the same empty field must leave the stored one alone;
    // see unreadPasswordSurvivesTheSave.
    loader.Save(back, prefs);
    QCOMPARE(CSecretStore::Read(CSettingsStore::SecretKeyFor(primary), &inKeyring),
             CSecretStore::Result::NotFound);
}

// An older Channel value holds the password itself in place of the marker. Load accepts it as it
// is, and the next Save moves it to the keyring and puts the marker in its place.
void TestSettingsStore::legacyPlainPasswordIsReadThenProtected()
{
    if (!expectNoSecrets() && !test::inDesktopRig())
        QSKIP("needs the desktop rig's secret service (tools/with-desktop.sh)");
    test::ScopedRegistry reg;
    const QByteArray primary = "old-" + QUuid::createUuid().toByteArray(QUuid::Id128).left(8);
    setAccount(primary, "5550101", "2");
    const QString acct = QStringLiteral("Software\\Zelto\\") + QString::fromLatin1(primary);
    QVERIFY(CRegistry::SetValue(RegRoot::LocalMachine, acct, QStringLiteral("Channel"),
                                {REG_BINARY, "13572468"}));

    Identity id;
    Preferences prefs;
    CSettingsStore store;
    QCOMPARE(store.Load(id, prefs), 1);
    QCOMPARE(id.Password, QByteArray("13572468"));
    store.Save(id, prefs);
    if (expectNoSecrets()) {
        // Nothing to protect it with: the old value is left as it was, not
        // lost, and no second copy appears.
        QVERIFY(store.SecretStoreUnavailable());
        QCOMPARE(raw(RegRoot::LocalMachine, acct, "Channel").data, QByteArray("13572468"));
        return;
    }
    QCOMPARE(raw(RegRoot::LocalMachine, acct, "Channel").data, CSettingsStore::ProtectedMarker());
    // Replacing the value is not enough: the old bytes must be gone from the registry's files as
    // well.
    QVERIFY(!anyFileContains(reg.path(), "13572468"));
    Identity back;
    QCOMPARE(store.Load(back, prefs), 1);
    QCOMPARE(back.Password, QByteArray("13572468"));
}

void TestSettingsStore::unreadPasswordSurvivesTheSave()
{
    // The keyring was away at start: the password could not be read, and
    // the save at exit must not wipe what the keyring still holds.
    if (!expectNoSecrets())
        QSKIP("needs a session without a secret service (tst_settingsstore_nosecrets)");
    test::ScopedRegistry reg;
    const QByteArray primary = "away-" + QUuid::createUuid().toByteArray(QUuid::Id128).left(8);
    setAccount(primary, "5550102", "3");
    const QString acct = QStringLiteral("Software\\Zelto\\") + QString::fromLatin1(primary);
    // Plants the marker by hand, as a session with a keyring would have left it.
    QVERIFY(CRegistry::SetValue(RegRoot::LocalMachine, acct, QStringLiteral("Channel"),
                                {REG_BINARY, CSettingsStore::ProtectedMarker()}));
    Identity id;
    Preferences prefs;
    CSettingsStore store;
    QCOMPARE(store.Load(id, prefs), 1);
    QVERIFY(id.Password.isEmpty());
    // A changed field shows that the save really took place, so the untouched marker isn't just
    // the result of a Save that did nothing.
    id.FirstName = "Kept";
    store.Save(id, prefs);
    QCOMPARE(raw(RegRoot::LocalMachine, acct, "Channel").data, CSettingsStore::ProtectedMarker());
    QCOMPARE(raw(RegRoot::LocalMachine, acct, "FirstName").data, QByteArray("Kept"));
}

void TestSettingsStore::passwordReadAheadAndInTwoSteps()
{
    // Start-up reads the password ahead and takes it after the window is
    // made: a change in between wins, and a save in between keeps it.
    if (expectNoSecrets() || !test::inDesktopRig())
        QSKIP("needs the desktop rig's secret service (tools/with-desktop.sh)");
    test::ScopedRegistry reg;
    const QByteArray primary = "ahead-" + QUuid::createUuid().toByteArray(QUuid::Id128).left(8);
    Identity id;
    id.Primary = primary;
    id.DID = "5550103";
    id.Ext = "4";
    id.Password = "1111";
    Preferences prefs;
    CSettingsStore writer;
    // Puts 1111 in the keyring, so that the read ahead below has an old password to find.
    writer.Save(id, prefs);

    // A read begun before a change would answer the old password.
    CSettingsStore::PrefetchPassword();
    // The read ahead was begun while 1111 was stored. Save has to make its answer void, or the
    // loader would return 1111.
    id.Password = "2222";
    writer.Save(id, prefs);
    Identity back;
    CSettingsStore loader;
    QCOMPARE(loader.Load(back, prefs), 1);
    QCOMPARE(back.Password, QByteArray("2222"));

    // Read ahead, then in two steps with a save between them.
    CSettingsStore::PrefetchPassword();
    Identity twoSteps;
    CSettingsStore store;
    // The first step succeeds without the password and leaves the field empty until LoadPassword
    // is called.
    QCOMPARE(store.LoadAllButPassword(twoSteps, prefs), 1);
    QVERIFY(twoSteps.Password.isEmpty());
    QCOMPARE(twoSteps.DID, QByteArray("5550103"));
    twoSteps.FirstName = "Between";
    // Password is empty here because it hasn't been taken yet, not because it was cleared. Save
    // must not remove the keyring entry on that account.
    store.Save(twoSteps, prefs);
    store.LoadPassword(twoSteps);
    QCOMPARE(twoSteps.Password, QByteArray("2222"));
    // The keyring is asked separately: the value read ahead could still fill the record after the
    // save had wiped the entry.
    QByteArray inKeyring;
    QCOMPARE(CSecretStore::Read(CSettingsStore::SecretKeyFor(primary), &inKeyring), CSecretStore::Result::Ok);
    QCOMPARE(inKeyring, QByteArray("2222"));
    // The entry is outside the ScopedRegistry and would outlast the test.
    CSecretStore::Remove(CSettingsStore::SecretKeyFor(primary));
}

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
