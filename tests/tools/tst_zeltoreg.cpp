/*
 * These tests start the real zelto-reg program as a child process and judge it by its exit code,
 * standard output and standard error. Run carries those three results from reg() back to the test.
 * The m_reg member lives as long as the test object, so the test functions share it. Tests
 * therefore add the keys they depend on themselves before they query or delete.
 */
#include "TestEnv.h"

#include <QProcess>
#include <QtTest>

// zelto-reg as people and scripts use it: the reg tool's syntax and output.
class TestZeltoReg : public QObject {
    Q_OBJECT
private slots:
    void addThenQueryPrintsLikeReg();
    void badInputIsRefusedClearly_data();
    void badInputIsRefusedClearly();
    void deleteValueAndKey();

private:
    struct Run {
        int code;
        QString out;
        QString err;
    };
    Run reg(const QStringList& args);
    zelto::test::ScopedRegistry m_reg;
};

// Blocks for at most ten seconds. A program that cannot start or does not finish gives code -1,
// which matches neither the 0 nor the 1 the tests expect, so it cannot pass as a refusal.
TestZeltoReg::Run TestZeltoReg::reg(const QStringList& args)
{
    QProcess p;
    p.start(zelto::test::binaryDir() + QStringLiteral("/zelto-reg"), args);
    if (!p.waitForFinished(10000))
        return {-1, {}, {}};
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

void TestZeltoReg::addThenQueryPrintsLikeReg()
{
    const QString key = QStringLiteral("HKLM\\Software\\Zelto\\5551234");
    Run r = reg({"add", key, "/v", "DID", "/t", "REG_BINARY", "/d", "35353531323334", "/f"});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("The operation completed successfully.\n"));
    QCOMPARE(reg({"add", key, "/v", "Server", "/t", "REG_SZ", "/d", "http://127.0.0.1:8080", "/f"}).code, 0);
    QCOMPARE(reg({"add", key, "/v", "Quit", "/t", "REG_DWORD", "/d", "0x1f", "/f"}).code, 0);
    // This subkey holds a value of its own, so the query below can show that subkeys are listed by
    // path without their values.
    QCOMPARE(reg({"add", key + QStringLiteral("\\Gui"), "/v", "ProxyPort", "/t", "REG_BINARY", "/d",
                  "38303830", "/f"})
                 .code,
             0);

    r = reg({"query", key});
    QCOMPARE(r.code, 0);
    // The short root name is written out in full, values come in the order they were added with
    // four spaces between fields, and subkeys follow after an empty line.
    QCOMPARE(r.out, QStringLiteral("\nHKEY_LOCAL_MACHINE\\Software\\Zelto\\5551234\n"
                                   "    DID    REG_BINARY    35353531323334\n"
                                   "    Server    REG_SZ    http://127.0.0.1:8080\n"
                                   "    Quit    REG_DWORD    0x1f\n"
                                   "\n"
                                   "HKEY_LOCAL_MACHINE\\Software\\Zelto\\5551234\\Gui\n\n"));
    // Lookup ignores case. The root is printed in its standard spelling, the rest of the path as
    // it was typed, and the value name as it was stored. With /v the subkey is not listed.
    r = reg({"query", QStringLiteral("hkey_local_machine\\software\\zelto\\5551234"), "/v", "server"});
    QCOMPARE(r.out, QStringLiteral("\nHKEY_LOCAL_MACHINE\\software\\zelto\\5551234\n"
                                   "    Server    REG_SZ    http://127.0.0.1:8080\n\n"));
}

void TestZeltoReg::badInputIsRefusedClearly_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("no such key") << QStringList{"query", "HKCU\\Software\\Nope"}
                                 << QStringLiteral("unable to find");
    QTest::newRow("no such value") << QStringList{"query", "HKLM\\Software\\Zelto\\5551234", "/v", "Nope"}
                                   << QStringLiteral("unable to find");
    QTest::newRow("unknown root") << QStringList{"query", "HKCR\\Software"}
                                  << QStringLiteral("Invalid key name");
    // Two hex digits make one byte, so three digits leave half a byte over.
    QTest::newRow("odd hex")
        << QStringList{"add", "HKCU\\Software\\Zelto", "/v", "B", "/t", "REG_BINARY", "/d", "123", "/f"}
        << QStringLiteral("Invalid binary data");
    QTest::newRow("not hex")
        << QStringList{"add", "HKCU\\Software\\Zelto", "/v", "B", "/t", "REG_BINARY", "/d", "zz", "/f"}
        << QStringLiteral("Invalid binary data");
    QTest::newRow("bad dword")
        << QStringList{"add", "HKCU\\Software\\Zelto", "/v", "D", "/t", "REG_DWORD", "/d", "ten", "/f"}
        << QStringLiteral("Invalid DWORD");
    QTest::newRow("dot dot") << QStringList{"add", "HKCU\\Software\\..\\Zelto", "/f"}
                             << QStringLiteral("Invalid key name");
    QTest::newRow("missing value") << QStringList{"add", "HKCU\\Software", "/v"}
                                   << QStringLiteral("needs a value");
    QTest::newRow("unknown verb") << QStringList{"copy", "HKCU\\Software"}
                                  << QStringLiteral("Invalid syntax");
}

void TestZeltoReg::badInputIsRefusedClearly()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    // The key has to exist for the "no such value" row; otherwise that query would fail on the key
    // and not on the value.
    QCOMPARE(reg({"add", "HKLM\\Software\\Zelto\\5551234", "/v", "DID", "/t", "REG_BINARY", "/d", "35", "/f"})
                 .code,
             0);
    const Run r = reg(args);
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
}

void TestZeltoReg::deleteValueAndKey()
{
    const QString key = QStringLiteral("HKCU\\Software\\Zelto\\IPL");
    // Without /t the value is still accepted, so the type may be left out.
    QCOMPARE(reg({"add", key, "/v", "Primary", "/d", "5551234", "/f"}).code, 0);
    QCOMPARE(reg({"delete", key, "/v", "Primary"}).code, 1); // asks no questions without /f
    QCOMPARE(reg({"delete", key, "/v", "Primary", "/f"}).code, 0);
    QCOMPARE(reg({"query", key, "/v", "Primary"}).code, 1);
    // Deleting the parent takes the IPL key below it along, which the last query confirms.
    QCOMPARE(reg({"delete", QStringLiteral("HKCU\\Software\\Zelto"), "/f"}).code, 0);
    QCOMPARE(reg({"query", key}).code, 1);
}

// No widgets are involved, so the test runs on a core application without a display.
QTEST_GUILESS_MAIN(TestZeltoReg)
#include "tst_zeltoreg.moc"
