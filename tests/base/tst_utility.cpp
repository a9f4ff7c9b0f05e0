/*
 * Checks the trace files that CUtility writes, and its version texts and number reading. Each
 * trace test works in a temporary folder of its own, lets one or more CUtility objects write there
 * and then reads the files back. An object remembers its trace file once it has one, whether from
 * StartTraceFile() or from its first Trace(), while the on/off switch is static and shared by all
 * objects. The tests therefore depend on tracing being on, and the one that turns it off must turn
 * it on again.
 */
#include "base/Utility.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace zelto;

namespace {
// Gives an empty array both for an empty file and for one that cannot be opened, so tests that
// need a file to be absent ask QFile::exists() instead.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// Leaves an empty file, emptying one that exists. A failed QVERIFY here marks the test as failed
// but returns only from this helper; the caller carries on.
void touch(const QString& path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}
} // namespace

class TestUtility : public QObject {
    Q_OBJECT
private slots:
    // Runs once, before the first test; the switch then stays on for all objects created later.
    void initTestCase() { CUtility::SetTraceEnabled(true); }
    void numberedFileFollowsTheCount();
    void freshStartClearsOldTraces();
    void headerComesFirst();
    void textsAreAppendedWhole();
    void secretsAreLeftOut_data();
    void secretsAreLeftOut();
    void missingFolderWritesNothing();
    void switchOffWritesNothing();
    void versionTexts();
    void readNumber_data();
    void readNumber();
};

void TestUtility::numberedFileFollowsTheCount()
{
    QTemporaryDir dir;
    // The component below is given no folder and so writes to the current one, which has to be the
    // temporary folder.
    QDir::setCurrent(dir.path());
    for (const char* n : {"Brevant00.trk", "Brevant01.trk", "http.trk"})
        touch(dir.filePath(QLatin1String(n)));
    // A component that never started a file starts one in "." at its first text.
    CUtility phone;
    phone.Trace("OnKeyDown 5 \n");
    // The number is the count of .trk files, http.trk included, not the highest number plus one:
    // three files give 3, where 01 plus one would give 2.
    QCOMPARE(QFileInfo(phone.TraceFilePath()).fileName(), QStringLiteral("Brevant03.trk"));
    QVERIFY(readAll(dir.filePath(QStringLiteral("Brevant03.trk"))).endsWith("OnKeyDown 5 \n"));

    // The "0" after the name is literal: ten files give Brevant010.trk.
    QTemporaryDir ten;
    for (int i = 0; i < 10; ++i)
        touch(ten.filePath(QStringLiteral("x%1.trk").arg(i)));
    CUtility u;
    // With false the files already there are kept and counted; with true, as in the next test,
    // they are removed first and the number starts at 0 again.
    u.StartTraceFile(ten.path(), false);
    QCOMPARE(QFileInfo(u.TraceFilePath()).fileName(), QStringLiteral("Brevant010.trk"));
}

void TestUtility::freshStartClearsOldTraces()
{
    QTemporaryDir dir;
    for (const char* n : {"Brevant00.trk", "Brevant01.trk", "http.trk"})
        touch(dir.filePath(QLatin1String(n)));
    touch(dir.filePath(QStringLiteral("keep.txt")));
    // The second round has to remove the file of the first, so both rounds end up with the name
    // Brevant00.trk.
    for (int start = 0; start < 2; ++start) {
        CUtility controller;
        controller.StartTraceFile(dir.path(), true);
        controller.Trace(QByteArray("start ") + QByteArray::number(start) + "\n");
    }
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.trk")}),
             QStringList{QStringLiteral("Brevant00.trk")});
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("keep.txt"))));
    const QByteArray text = readAll(dir.filePath(QStringLiteral("Brevant00.trk")));
    QVERIFY(text.startsWith("Computer Name = "));
    QVERIFY(text.contains("start 1\n"));
    QVERIFY(!text.contains("start 0\n")); // only the second start's file is left
}

void TestUtility::headerComesFirst()
{
    QTemporaryDir dir;
    CUtility u;
    u.StartTraceFile(dir.path(), true);
    const QList<QByteArray> lines = readAll(u.TraceFilePath()).split('\n');
    // Must come before the lines are indexed: QVERIFY leaves the test here if the header is
    // shorter than the six lines read below.
    QVERIFY(lines.size() >= 6);
    QVERIFY(lines[0].startsWith("Computer Name = ") && lines[0].endsWith(' '));
    // The last number must not be 0, while the other two may be; the blank before the line's end
    // is part of the format.
    QVERIFY(QRegularExpression(QStringLiteral("^Processor Type = \\d+, Level = \\d+, OnBoard = [1-9]\\d* $"))
                .match(QString::fromLatin1(lines[1]))
                .hasMatch());
    QVERIFY(QRegularExpression(QStringLiteral("^OS: Ver = \\d+\\.\\d+ Build \\d+ PlatformID \\d+ .*$"))
                .match(QString::fromLatin1(lines[2]))
                .hasMatch());
    QVERIFY(
        QRegularExpression(QStringLiteral("^Memory: Util = \\d+, Total Phys = [1-9]\\d*, Avail Phys = \\d+, "
                                          "Total Vir = \\d+, Avail Vir = \\d+$"))
            .match(QString::fromLatin1(lines[3]))
            .hasMatch());
    QCOMPARE(lines[4], QByteArray("Keyboard Type = 0"));
    QCOMPARE(lines[5], QByteArray("*************** End of header info ******************"));
}

void TestUtility::textsAreAppendedWhole()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shared.trk"));
    CUtility a;
    CUtility b;
    a.Trace("one\n", path);
    // A second object writing to the same file must add after the first one's text, neither
    // truncating it nor writing from a position of its own.
    b.Trace("two\n", path);
    // No path is given: the object goes on with the file named in its first call.
    a.Trace("three\n");
    QCOMPARE(readAll(path), QByteArray("one\ntwo\nthree\n"));
    const QFileDevice::Permissions others =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    // Owner rights are masked out, so this holds only if group and others have no right to read or
    // write the file.
    QCOMPARE(QFile::permissions(path) & others, QFileDevice::Permissions());
    a.Trace("over\n", QString(), true); // the overwrite flag truncates
    QCOMPARE(readAll(path), QByteArray("over\n"));
}

void TestUtility::secretsAreLeftOut_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("traced");
    // Only the value goes: the key and the ";" after it stay, so the traced line keeps its form. A
    // value also ends at "&" or at the end of the text, as the rows below show.
    QTest::newRow("updprop") << QByteArray("ParseText:EVENT=UPDPROP;PWD=98765;NEWDID=1;\n")
                             << QByteArray("ParseText:EVENT=UPDPROP;PWD=;NEWDID=1;\n");
    QTest::newRow("pwd at end") << QByteArray("CMD=RM;DIDEXT=12345;PWD=4242")
                                << QByteArray("CMD=RM;DIDEXT=12345;PWD=");
    QTest::newRow("two passwords") << QByteArray("PWD=1;x;PWD=2;") << QByteArray("PWD=;x;PWD=;");
    QTest::newRow("token in url") << QByteArray(
                                         "GET /ipl/GetMessage.asp?DIDExtID=9&Tok=123456&MsgID=4 HTTP/1.0\n")
                                  << QByteArray("GET /ipl/GetMessage.asp?DIDExtID=9&Tok=&MsgID=4 HTTP/1.0\n");
    QTest::newRow("nothing secret") << QByteArray("OnHangup by User\n") << QByteArray("OnHangup by User\n");
}

void TestUtility::secretsAreLeftOut()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, traced);
    // The function is checked alone first, then through Trace(), which has to apply it before
    // writing. The exact match also shows that a path given to Trace() gets no header.
    QCOMPARE(CUtility::RedactSecrets(text), traced);
    QTemporaryDir dir;
    CUtility u;
    u.Trace(text, dir.filePath(QStringLiteral("t.trk")));
    QCOMPARE(readAll(dir.filePath(QStringLiteral("t.trk"))), traced);
}

void TestUtility::missingFolderWritesNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("no/such/folder/x.trk"));
    CUtility u;
    u.Trace("text\n", path);
    QVERIFY(!QFile::exists(path));
    u.StartTraceFile(dir.filePath(QStringLiteral("nowhere")), true); // must not fail either
}

void TestUtility::switchOffWritesNothing()
{
    QTemporaryDir dir;
    CUtility::SetTraceEnabled(false);
    CUtility u;
    u.Trace("text\n", dir.filePath(QStringLiteral("x.trk")));
    // Turned on again before the check, because a failing QVERIFY returns at once and would leave
    // tracing off for the tests that follow.
    CUtility::SetTraceEnabled(true);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x.trk"))));
}

void TestUtility::versionTexts()
{
    const QRegularExpression four(QStringLiteral("^(\\d+)\\.(\\d+)\\.(\\d+)\\.(\\d+)$"));
    const auto m = four.match(QString::fromLatin1(CUtility::VersionText4()));
    QVERIFY(m.hasMatch());
    QCOMPARE(CUtility::VersionText3(),
             (m.captured(1) + '.' + m.captured(2) + '.' + m.captured(3)).toLatin1());
    QCOMPARE(CUtility::VersionText2(), (m.captured(1) + '.' + m.captured(2)).toLatin1());
    QCOMPARE(CUtility::VersionTextComma(), CUtility::VersionText4().replace('.', ','));
}

void TestUtility::readNumber_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << QByteArray("30") << 30;
    QTest::newRow("leading blanks and sign") << QByteArray("  -12x") << -12;
    QTest::newRow("digits then text") << QByteArray("8080abc") << 8080;
    QTest::newRow("no digits") << QByteArray("abc") << 0;
    QTest::newRow("empty") << QByteArray() << 0;
    // 4294967297 is 2^32 + 1, so keeping the low 32 bits leaves 1; a reader that stops at the
    // largest int would fail here.
    QTest::newRow("wraps like 32 bits") << QByteArray("4294967297") << 1;
}

void TestUtility::readNumber()
{
    QFETCH(QByteArray, text);
    QFETCH(int, value);
    QCOMPARE(CUtility::ReadNumber(text), value);
}

QTEST_GUILESS_MAIN(TestUtility)
#include "tst_utility.moc"
