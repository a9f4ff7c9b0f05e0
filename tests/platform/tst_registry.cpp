/*
 * Checks a registry kept in store files, one lasting and one volatile file per root. Values are
 * written through an opened key or through the static calls, then read back the same way or looked
 * up in the files themselves. A key has to be created before it can hold values, so the tests
 * create keys first. Apart from the one that only converts store bytes, each test sets up its own
 * ScopedRegistry, so no test counts on keys left by another.
 */
#include "TestEnv.h"
#include "platform/Registry.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

using namespace zelto;

class TestRegistry : public QObject {
    Q_OBJECT
private slots:
    void valuesKeepTheirExactBytes();
    void keysAndNamesIgnoreCase();
    void setValueNeedsAnExistingKey();
    void deleteKeyTakesSubkeys();
    void volatileKeysLiveApartAndCanBeMadePersistent();
    void keyNamesFromData_data();
    void keyNamesFromData();
    void damagedStoreIsSetAsideNotLost();
    void storeBytesReadAsWritten();
    void concurrentProcessesLoseNoWrite();
};

void TestRegistry::valuesKeepTheirExactBytes()
{
    test::ScopedRegistry reg;
    CRegKey key;
    QVERIFY(key.Create(RegRoot::LocalMachine, QStringLiteral("Software\\Zelto\\acct")));
    QVERIFY(key.SetString(QStringLiteral("S"), "1234"));
    // The length is given because the first byte is zero, and a plain C string would end there.
    QVERIFY(key.SetBinary(QStringLiteral("B"), QByteArray("\x00\x01\xff", 3)));
    QVERIFY(key.SetNumberText(QStringLiteral("N"), 8080));
    QVERIFY(key.SetDWord(QStringLiteral("D"), 0x01020304));

    // The result is dereferenced unchecked, so this may only be asked for values set above.
    auto raw = [](const char* name) {
        return *CRegistry::QueryValue(RegRoot::LocalMachine, QStringLiteral("Software\\Zelto\\acct"),
                                      QString::fromLatin1(name));
    };
    QCOMPARE(raw("S"), (RegValue{REG_SZ, "1234"})); // no terminating zero
    QCOMPARE(raw("B"), (RegValue{REG_BINARY, QByteArray("\x00\x01\xff", 3)}));
    // SetNumberText stores decimal digits under REG_BINARY: 8080 becomes the four characters
    // "8080", which QueryNumber turns back into a number.
    QCOMPARE(raw("N"), (RegValue{REG_BINARY, "8080"}));
    // A DWORD is stored lowest byte first, so 0x01020304 becomes 04 03 02 01 on any machine.
    QCOMPARE(raw("D"), (RegValue{REG_DWORD, QByteArray("\x04\x03\x02\x01", 4)}));
    QCOMPARE(key.QueryNumber(QStringLiteral("N")), 8080);
    QCOMPARE(key.QueryDWord(QStringLiteral("D")).value(), 0x01020304u);
    // A missing value gives 0, the same as a stored zero, so callers who must tell them apart need
    // another query.
    QCOMPARE(key.QueryNumber(QStringLiteral("missing")), 0);

    // A string written by another program with its terminator reads as text.
    QVERIFY(CRegistry::SetValue(RegRoot::LocalMachine, QStringLiteral("Software\\Zelto\\acct"),
                                QStringLiteral("T"), RegValue{REG_SZ, QByteArray("42\0", 3)}));
    QCOMPARE(key.QueryBytes(QStringLiteral("T")).value(), QByteArray("42"));
    QCOMPARE(key.QueryNumber(QStringLiteral("T")), 42);

    // The per-user root is a different store.
    QVERIFY(!CRegistry::KeyExists(RegRoot::CurrentUser, QStringLiteral("Software\\Zelto\\acct")));
}

void TestRegistry::keysAndNamesIgnoreCase()
{
    test::ScopedRegistry reg;
    QVERIFY(CRegistry::CreateKey(RegRoot::CurrentUser, QStringLiteral("Software\\Zelto\\IPL")));
    QVERIFY(CRegistry::SetValue(RegRoot::CurrentUser, QStringLiteral("SOFTWARE\\zelto\\ipl"),
                                QStringLiteral("Primary"), RegValue{REG_SZ, "a"}));
    QVERIFY(CRegistry::SetValue(RegRoot::CurrentUser, QStringLiteral("software\\Zelto\\IPL"),
                                QStringLiteral("PRIMARY"), RegValue{REG_SZ, "b"}));
    // The second write found the existing value in spite of its spelling: the data changed to "b",
    // but the name keeps the form it was first written in.
    QCOMPARE(CRegistry::ValueNames(RegRoot::CurrentUser, QStringLiteral("Software\\Zelto\\IPL")),
             QStringList{QStringLiteral("Primary")});
    QCOMPARE(CRegistry::QueryValue(RegRoot::CurrentUser, QStringLiteral("Software\\Zelto\\IPL"),
                                   QStringLiteral("primary"))
                 ->data,
             QByteArray("b"));
    // Likewise the key keeps its first spelling, and the writes through other spellings added no
    // second key.
    QCOMPARE(CRegistry::SubKeys(RegRoot::CurrentUser, QStringLiteral("software\\zelto")),
             QStringList{QStringLiteral("IPL")});
}

void TestRegistry::setValueNeedsAnExistingKey()
{
    test::ScopedRegistry reg;
    CRegKey key;
    // A failed Open leaves the key object without a key, so the SetString that follows must fail
    // too.
    QVERIFY(!key.Open(RegRoot::LocalMachine, QStringLiteral("Software\\Zelto")));
    QVERIFY(!key.SetString(QStringLiteral("x"), "y"));
    QVERIFY(!CRegistry::SetValue(RegRoot::LocalMachine, QStringLiteral("Software\\Nope"), QStringLiteral("x"),
                                 RegValue{REG_SZ, "y"}));
    // Refused writes must not even create the store file.
    QVERIFY(!QFile::exists(CRegistry::StorePath(RegRoot::LocalMachine)));
}

void TestRegistry::deleteKeyTakesSubkeys()
{
    test::ScopedRegistry reg;
    // Creating the subkey also creates its missing parents, so the key "a" deleted below exists
    // without a call of its own.
    QVERIFY(CRegistry::CreateKey(RegRoot::LocalMachine, QStringLiteral("Software\\Zelto\\a\\Gui")));
    // This key begins with the same letters as the deleted one. Matching on the bare text
    // "Software\Zelto\a" would remove it too, so subkeys have to be matched with the separator
    // after the name.
    QVERIFY(CRegistry::CreateKey(RegRoot::LocalMachine, QStringLiteral("Software\\Zelto\\ab")));
    QVERIFY(CRegistry::DeleteKey(RegRoot::LocalMachine, QStringLiteral("Software\\Zelto\\a")));
    QVERIFY(!CRegistry::KeyExists(RegRoot::LocalMachine, QStringLiteral("Software\\Zelto\\a\\Gui")));
    QVERIFY(CRegistry::KeyExists(RegRoot::LocalMachine, QStringLiteral("Software\\Zelto\\ab")));
}

void TestRegistry::volatileKeysLiveApartAndCanBeMadePersistent()
{
    test::ScopedRegistry reg;
    const QString ipl = QStringLiteral("Software\\Zelto\\IPL");
    QVERIFY(CRegistry::CreateKey(RegRoot::CurrentUser, ipl, true));
    // SetValue has no volatile flag; the value must go to whichever store holds its key.
    QVERIFY(CRegistry::SetValue(RegRoot::CurrentUser, ipl, QStringLiteral("StartTime"),
                                RegValue{REG_DWORD, QByteArray(4, '\1')}));
    // A file that cannot be opened counts as not containing the text, so the check on the lasting
    // store also passes if that file was never made.
    auto fileHas = [](const QString& path, const char* text) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains(text);
    };
    QVERIFY(fileHas(CRegistry::VolatileStorePath(RegRoot::CurrentUser), "StartTime"));
    QVERIFY(!fileHas(CRegistry::StorePath(RegRoot::CurrentUser), "StartTime"));

    // Opening it volatile again changes nothing; creating it for good moves
    // the key and its values to the lasting store.
    QVERIFY(CRegistry::CreateKey(RegRoot::CurrentUser, ipl, true));
    QVERIFY(fileHas(CRegistry::VolatileStorePath(RegRoot::CurrentUser), "StartTime"));
    QVERIFY(CRegistry::CreateKey(RegRoot::CurrentUser, ipl, false));
    QVERIFY(fileHas(CRegistry::StorePath(RegRoot::CurrentUser), "StartTime"));
    // The move must also clear the volatile copy, or the key would exist in both stores.
    QVERIFY(!fileHas(CRegistry::VolatileStorePath(RegRoot::CurrentUser), "StartTime"));
    QVERIFY(CRegistry::QueryValue(RegRoot::CurrentUser, ipl, QStringLiteral("StartTime")).has_value());
}

void TestRegistry::keyNamesFromData_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::newRow("digits") << QStringLiteral("5551234") << true;
    QTest::newRow("spaces and dots inside") << QStringLiteral("my account.2") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("dot") << QStringLiteral(".") << false;
    QTest::newRow("dot dot") << QStringLiteral("..") << false;
    // A backslash separates key levels, so such a name would span two of them.
    QTest::newRow("backslash") << QStringLiteral("..\\IPL") << false;
    QTest::newRow("slash") << QStringLiteral("a/b") << false;
    QTest::newRow("control") << QStringLiteral("a\nb") << false;
    // 256 characters are already refused, so the longest name allowed is no more than 255.
    QTest::newRow("too long") << QString(256, QLatin1Char('a')) << false;
}

void TestRegistry::keyNamesFromData()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QCOMPARE(CRegistry::IsSafeKeyName(name), safe);
    // A path built from an unsafe name is refused rather than reaching
    // another key.
    test::ScopedRegistry reg;
    // For the empty name this path ends in a backslash, and it must be refused instead of being
    // taken as Software\Zelto.
    const QString path = QStringLiteral("Software\\Zelto\\") + name;
    // CreateKey has to agree with IsSafeKeyName on each row, so the one flag serves both checks.
    QCOMPARE(CRegistry::CreateKey(RegRoot::LocalMachine, path), safe);
    if (!safe)
        QVERIFY(!CRegistry::KeyExists(RegRoot::LocalMachine, QStringLiteral("Software\\Zelto\\IPL")));
}

void TestRegistry::damagedStoreIsSetAsideNotLost()
{
    test::ScopedRegistry reg;
    const QString store = CRegistry::StorePath(RegRoot::LocalMachine);
    QFile f(store);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("{ not json at all \x01\x02");
    f.close();
    // A store that cannot be parsed reads as having no keys, and the create that follows must
    // still work.
    QVERIFY(!CRegistry::KeyExists(RegRoot::LocalMachine, QStringLiteral("Software")));
    QVERIFY(CRegistry::CreateKey(RegRoot::LocalMachine, QStringLiteral("Software\\Zelto")));
    QVERIFY(CRegistry::KeyExists(RegRoot::LocalMachine, QStringLiteral("Software\\Zelto")));
    const QStringList aside = QDir(reg.path()).entryList({QStringLiteral("*.damaged-*")});
    // Exactly one copy is set aside, although three calls have gone to the store by now.
    QCOMPARE(aside.size(), 1);
}

void TestRegistry::storeBytesReadAsWritten()
{
    // A hand-edited store: a numbered type, a repeated name (the first
    // counts), an unknown type name and a key that is no path are left out.
    const QByteArray file = R"({"zelto-registry": 1, "keys": [
        {"path": "Software\\Zelto", "values": [
            {"name": "A", "type": 4, "data": "01000000"},
            {"name": "a", "type": "REG_SZ", "data": "ff"},
            {"name": "B", "type": "REG_0x2A", "data": "6869"},
            {"name": "C", "type": "REG_WHAT", "data": ""}]},
        {"path": "Software\\\\Twice", "values": []}]})";
    bool ok = false;
    const QList<RegStoreKey> keys = CRegistry::ReadStore(file, &ok);
    QVERIFY(ok);
    // Type 4 is REG_DWORD, and "a" repeats "A" because names ignore case. REG_0x2A carries a type
    // without a name of its own as its number, and the hex data 6869 is "hi". In the second path
    // the JSON escapes decode to two backslashes in a row, which leaves an empty level, so that
    // key is dropped.
    const QList<RegStoreKey> expected = {
        {QStringLiteral("Software\\Zelto"),
         {{QStringLiteral("A"), RegValue{REG_DWORD, QByteArray("\x01\0\0\0", 4)}},
          {QStringLiteral("B"), RegValue{0x2A, "hi"}}}}};
    QCOMPARE(keys, expected);
    // What a write leaves reads back the same.
    QCOMPARE(CRegistry::ReadStore(CRegistry::WriteStore(keys), &ok), keys);
    QVERIFY(ok);
    // This is valid JSON but not an object. The flag must be false, since the empty list alone
    // would look like a store without keys.
    QVERIFY(CRegistry::ReadStore("[1, 2]", &ok).isEmpty());
    QVERIFY(!ok);
}

void TestRegistry::concurrentProcessesLoseNoWrite()
{
    // Several zelto-reg processes write to one store at once; every value
    // must survive the read-modify-write of the others.
    test::ScopedRegistry reg;
    const QString tool = test::binaryDir() + QStringLiteral("/zelto-reg");
    // The tool has to be built before this test runs; checking here gives a clearer failure than
    // eight processes that do not start.
    QVERIFY(QFile::exists(tool));
    constexpr int kWriters = 8;
    QList<QProcess*> procs;
    for (int i = 0; i < kWriters; ++i) {
        auto* p = new QProcess(this);
        // Each writer adds its own value to the same key: writer 5 stores V5 with the hex data 05,
        // the single byte 5 expected at the end. Creating the key is part of the race, since
        // nothing makes it beforehand.
        p->start(tool, {QStringLiteral("add"), QStringLiteral("HKLM\\Software\\Zelto\\Race"),
                        QStringLiteral("/v"), QStringLiteral("V%1").arg(i), QStringLiteral("/t"),
                        QStringLiteral("REG_BINARY"), QStringLiteral("/d"),
                        QStringLiteral("%1").arg(i, 2, 16, QLatin1Char('0')), QStringLiteral("/f")});
        procs << p;
    }
    // Waiting starts only once all the writers have been started; waiting inside the first loop
    // would run them one after another and test no overlap.
    for (QProcess* p : procs) {
        QVERIFY(p->waitForFinished(20000));
        QCOMPARE(p->exitCode(), 0);
    }
    // A lost update would show as fewer than eight names; the loop after it checks that each name
    // kept its own writer's byte.
    QCOMPARE(CRegistry::ValueNames(RegRoot::LocalMachine, QStringLiteral("Software\\Zelto\\Race")).size(),
             kWriters);
    for (int i = 0; i < kWriters; ++i)
        QCOMPARE(CRegistry::QueryValue(RegRoot::LocalMachine, QStringLiteral("Software\\Zelto\\Race"),
                                       QStringLiteral("V%1").arg(i))
                     ->data,
                 QByteArray(1, static_cast<char>(i)));
}

QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
