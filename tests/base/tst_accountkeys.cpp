/*
 * Checks the settings paths built from an account name and the fixed ones of the program. One
 * table drives the three account functions together: a row gives the raw name and the expected
 * account key, and an empty key means that the name must be refused by all of them.
 */
#include "base/AccountKeys.h"
#include "base/DoNotDisturb.h"
#include "base/SoundChoice.h"

#include <QtTest>

using namespace zelto;

// The settings keys: the account's keys for a usable name, none for a name
// that would address another key.
class TestAccountKeys : public QObject {
    Q_OBJECT
private slots:
    void accountKeys_data();
    void accountKeys();
    void programKeys();
};

void TestAccountKeys::accountKeys_data()
{
    QTest::addColumn<QByteArray>("primary");
    QTest::addColumn<QString>("account"); // empty: refused
    const QString refused;
    QTest::newRow("digits") << QByteArray("2125550147101")
                            << QStringLiteral("Software\\Zelto\\2125550147101");
    QTest::newRow("letters and dots") << QByteArray("dana.k") << QStringLiteral("Software\\Zelto\\dana.k");
    // Each byte becomes the character of the same value, as in Latin-1: 0xE9 turns into U+00E9.
    // Read as UTF-8, this lone byte would be invalid.
    QTest::newRow("bytes one to one")
        << QByteArray("jos\xE9") << QStringLiteral("Software\\Zelto\\jos\u00E9");
    // The longest name allowed; the row with 256 characters is the first one too long.
    QTest::newRow("255 characters") << QByteArray(255, 'a')
                                    << QStringLiteral("Software\\Zelto\\") + QString(255, 'a');
    QTest::newRow("empty") << QByteArray() << refused;
    QTest::newRow("dot") << QByteArray(".") << refused;
    QTest::newRow("dot dot") << QByteArray("..") << refused;
    // The backslash separates the levels of a key, so this name would reach out of its own place
    // towards the IPL key.
    QTest::newRow("backslash") << QByteArray("..\\IPL") << refused;
    QTest::newRow("slash") << QByteArray("a/b") << refused;
    QTest::newRow("newline") << QByteArray("dana\n") << refused;
    // The length is given because the constructor would otherwise stop at the nul and test the
    // usable name "da".
    QTest::newRow("nul") << QByteArray("da\0na", 5) << refused;
    QTest::newRow("delete") << QByteArray("dana\x7F") << refused;
    QTest::newRow("256 characters") << QByteArray(256, 'a') << refused;
}

void TestAccountKeys::accountKeys()
{
    QFETCH(QByteArray, primary);
    QFETCH(QString, account);
    // The three answers must agree: a refused name has neither an account key nor a Gui key, not
    // even a bare "\Gui".
    QCOMPARE(AccountKeys::IsUsableAccountName(primary), !account.isEmpty());
    QCOMPARE(AccountKeys::AccountKey(primary), account);
    QCOMPARE(AccountKeys::GuiKey(primary), account.isEmpty() ? QString() : account + QStringLiteral("\\Gui"));
}

void TestAccountKeys::programKeys()
{
    // The paths are written out in full, so a change in a shared prefix shows up here instead of
    // moving stored settings unnoticed.
    QCOMPARE(AccountKeys::ProgramKey(), QStringLiteral("Software\\Zelto"));
    QCOMPARE(AccountKeys::PhoneBookKey(), QStringLiteral("Software\\Zelto\\PhoneBook"));
    QCOMPARE(AccountKeys::UserAccountKey(), QStringLiteral("Software\\Zelto\\IPL"));
    QCOMPARE(AccountKeys::UserProfileKey(QStringLiteral("Sound")),
             QStringLiteral("Software\\Zelto\\Zelto Phone\\Sound"));
    QCOMPARE(CDoNotDisturb::KeyPath(), QStringLiteral("Software\\Zelto\\Zelto Phone\\DoNotDisturb"));
    QCOMPARE(SoundChoice::KeyPath(), QStringLiteral("Software\\Zelto\\Zelto Phone\\Sound"));
}

QTEST_GUILESS_MAIN(TestAccountKeys)
#include "tst_accountkeys.moc"
