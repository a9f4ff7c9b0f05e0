/*
 * Switches the autostart entry on and off and inspects the desktop file that results, both on disk
 * and as text built for a given program path. XDG_CONFIG_HOME points at a fresh temporary
 * directory around each test, so the entry in the user's own configuration stays untouched. The
 * quoting test needs no file: it compares the Exec line alone.
 */
#include "platform/Autostart.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace zelto;

// "Start with the desktop": the XDG autostart entry written and removed in
// the user's configuration, its Exec line quoted for any program path.
class TestAutostart : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void writtenValidAndRemoved();
    void execQuoting_data();
    void execQuoting();
    void anEntrySwitchedOffElsewhereStaysOff();

private:
    std::unique_ptr<QTemporaryDir> m_config;
    QByteArray m_old;
};

void TestAutostart::init()
{
    m_old = qgetenv("XDG_CONFIG_HOME");
    m_config = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", m_config->path().toLocal8Bit());
}

void TestAutostart::cleanup()
{
    qputenv("XDG_CONFIG_HOME", m_old);
    m_config.reset();
}

void TestAutostart::writtenValidAndRemoved()
{
    QCOMPARE(Autostart::EntryPath(), m_config->path() + "/autostart/com.zelto.Phone.desktop");
    QVERIFY(!Autostart::IsEnabled());
    QVERIFY(Autostart::SetEnabled(true));
    QVERIFY(Autostart::IsEnabled());
    QFile f(Autostart::EntryPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // The leading line break ties the match to the start of a line, and the closing one shows that
    // nothing follows the flag.
    QVERIFY(text.contains("\nExec=" + QCoreApplication::applicationFilePath().toUtf8() + " --autostart\n"));
    // Other users may neither read nor write the entry.
    QCOMPARE(f.permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther),
             QFileDevice::Permissions());
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // The validator is used only where it is installed; it exits with 0 for a valid entry.
    if (!validator.isEmpty())
        QCOMPARE(QProcess::execute(validator, {Autostart::EntryPath()}), 0);
    // Twice on is still one entry; off removes it, and off again is fine.
    QVERIFY(Autostart::SetEnabled(true));
    QVERIFY(Autostart::SetEnabled(false));
    QVERIFY(!QFile::exists(Autostart::EntryPath()));
    QVERIFY(!Autostart::IsEnabled());
    QVERIFY(Autostart::SetEnabled(false));
}

void TestAutostart::execQuoting_data()
{
    QTest::addColumn<QString>("program");
    // An empty value here means that no entry text at all may be made for that path.
    QTest::addColumn<QByteArray>("exec");
    QTest::newRow("plain") << "/home/ann/zelto/zelto"
                           << QByteArray("Exec=/home/ann/zelto/zelto --autostart\n");
    QTest::newRow("space") << "/home/ann/my phone/zelto"
                           << QByteArray("Exec=\"/home/ann/my phone/zelto\" --autostart\n");
    // '$' escaped inside the quotes, then the backslash doubled by the
    // string value's own escape.
    QTest::newRow("dollar") << "/opt/a$b/zelto" << QByteArray("Exec=\"/opt/a\\\\$b/zelto\" --autostart\n");
    // The quotation mark goes the same way as the dollar sign: a backslash before it inside the
    // quotes, then that backslash doubled.
    QTest::newRow("quote") << "/opt/a\"b/zelto" << QByteArray("Exec=\"/opt/a\\\\\"b/zelto\" --autostart\n");
    // A '%' starts a field code: a literal one is written twice.
    QTest::newRow("percent") << "/home/ann/100%/zelto"
                             << QByteArray("Exec=/home/ann/100%%/zelto --autostart\n");
    // Both rules apply at once: the space calls for quotes, and the percent sign is doubled inside
    // them.
    QTest::newRow("percent and space")
        << "/home/ann/my %u/zelto" << QByteArray("Exec=\"/home/ann/my %%u/zelto\" --autostart\n");
    // Written as it is, the line break would end the Exec line early and start a second one, so
    // such a path yields no text.
    QTest::newRow("newline") << "/opt/a\nExec=evil/zelto" << QByteArray();
    QTest::newRow("empty") << "" << QByteArray();
}

void TestAutostart::execQuoting()
{
    QFETCH(QString, program);
    QFETCH(QByteArray, exec);
    const QByteArray text = Autostart::EntryText(program);
    if (exec.isEmpty()) {
        QVERIFY(text.isEmpty());
        return;
    }
    QVERIFY2(text.contains("\n" + exec), text.constData());
    // Guards against a path that brings in an Exec line of its own.
    QCOMPARE(text.count("\nExec="), 1);
}

void TestAutostart::anEntrySwitchedOffElsewhereStaysOff()
{
    QVERIFY(Autostart::SetEnabled(true));
    QFile f(Autostart::EntryPath());
    QVERIFY(f.open(QIODevice::Append));
    // By the desktop entry standard, Hidden=true means the entry counts as deleted. The file is
    // still there, so its mere existence must not be taken as enabled.
    f.write("Hidden=true\n");
    // Closing flushes the buffered line to disk before IsEnabled reads the file.
    f.close();
    QVERIFY(!Autostart::IsEnabled());
}

QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
