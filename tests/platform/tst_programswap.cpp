/*
 * Checks replacing a program on disk with new bytes while the replaced one is kept beside it as a
 * way back. Each test starts with a small shell script in a fresh temporary folder, and most judge
 * the outcome by running it, so both its contents and its execute permission count. Faults are
 * injected through a setting of the class that outlasts a single swap, so cleanup clears it after
 * each test.
 */
#include "platform/ProgramSwap.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace zelto;

namespace {

// The scripts differ only in the word they print, which tells the tests which one is in place.
const QByteArray kOld("#!/bin/sh\necho old\n");
const QByteArray kNew("#!/bin/sh\necho new\n");

// A program that cannot be started yields empty output, which matches neither version.
QByteArray Run(const QString& program)
{
    QProcess p;
    p.start(program, {});
    p.waitForFinished(10000);
    return p.readAllStandardOutput();
}

// A file that cannot be opened reads as empty, so a missing previous copy fails the comparison
// with kOld or kNew.
QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestProgramSwap : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void swapsAndKeepsThePrevious();
    void failedSwapLeavesTheOldProgram_data();
    void failedSwapLeavesTheOldProgram();
    void restoresThePrevious();
    void installedCopiesAreNotReplaced_data();
    void installedCopiesAreNotReplaced();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_program;
};

void TestProgramSwap::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_program = m_dir->filePath(QStringLiteral("zelto"));
    QFile f(m_program);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(kOld);
    // Closing writes out the buffered script; the run below could otherwise find an empty file.
    f.close();
    // These modes amount to 0700, so the 0755 expected after a swap is set by the swap and not
    // carried over from the old file.
    QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QCOMPARE(Run(m_program), QByteArray("old\n"));
}

void TestProgramSwap::cleanup()
{
    CProgramSwap::SetFaultForTest(CProgramSwap::Fault::None);
    m_dir.reset();
}

void TestProgramSwap::swapsAndKeepsThePrevious()
{
    QString why;
    QVERIFY2(CProgramSwap::MayReplace(m_program, &why), qPrintable(why));
    QString error;
    QVERIFY2(CProgramSwap::Swap(m_program, kNew, &error), qPrintable(error));
    QCOMPARE(Run(m_program), QByteArray("new\n"));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(m_program).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0755));
    QCOMPARE(Read(CProgramSwap::PreviousPath(m_program)), kOld);
    QVERIFY(!QFileInfo::exists(CProgramSwap::NewPath(m_program)));
    // A previous version from an earlier update is replaced.
    QVERIFY(CProgramSwap::Swap(m_program, "#!/bin/sh\necho newer\n", &error));
    // Only one step back is kept: the second swap replaces kOld with kNew, the program that was
    // running until then.
    QCOMPARE(Read(CProgramSwap::PreviousPath(m_program)), kNew);
}

void TestProgramSwap::failedSwapLeavesTheOldProgram_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("write") << int(CProgramSwap::Fault::Write) << kNew;
    QTest::newRow("link") << int(CProgramSwap::Fault::Link) << kNew;
    QTest::newRow("rename") << int(CProgramSwap::Fault::Rename) << kNew;
    // No fault is set here; the empty contents alone must make the swap fail, or the program would
    // become an empty file.
    QTest::newRow("nothing to write") << int(CProgramSwap::Fault::None) << QByteArray();
}

void TestProgramSwap::failedSwapLeavesTheOldProgram()
{
    QFETCH(int, fault);
    QFETCH(QByteArray, bytes);
    CProgramSwap::SetFaultForTest(static_cast<CProgramSwap::Fault>(fault));
    QString error;
    QVERIFY(!CProgramSwap::Swap(m_program, bytes, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(Run(m_program), QByteArray("old\n"));
    // A failed swap has to clear away its new file as well, at whichever step it stopped.
    QVERIFY(!QFileInfo::exists(CProgramSwap::NewPath(m_program)));
}

void TestProgramSwap::restoresThePrevious()
{
    QString error;
    QVERIFY(CProgramSwap::Swap(m_program, kNew, &error));
    // Needs the swap above, which leaves the previous copy that is put back here.
    QVERIFY2(CProgramSwap::Restore(m_program, &error), qPrintable(error));
    QCOMPARE(Run(m_program), QByteArray("old\n"));
    QVERIFY(!QFileInfo::exists(CProgramSwap::NewPath(m_program)));
}

void TestProgramSwap::installedCopiesAreNotReplaced_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("system program") << QStringLiteral("/usr/bin/env");
    QTest::newRow("missing") << QStringLiteral("/nonexistent/zelto");
}

void TestProgramSwap::installedCopiesAreNotReplaced()
{
    QFETCH(QString, program);
    QString why;
    QVERIFY(!CProgramSwap::MayReplace(program, &why));
    // The wording of the reason is left open, but a refusal must give one.
    QVERIFY(!why.isEmpty());
}

QTEST_GUILESS_MAIN(TestProgramSwap)
#include "tst_programswap.moc"
