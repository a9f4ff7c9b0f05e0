// Folders that hold who called (messages, the call engine's files) are the
// user's alone, however they were found.
#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace zelto;

namespace {

// lstat reports a link itself and not its target. The mask drops the file type but keeps the
// setuid, setgid and sticky bits, and -1 for a missing path can equal no real mode.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

class TestPrivateFolder : public QObject {
    Q_OBJECT
private slots:
    void made_data()
    {
        QTest::addColumn<QString>("found"); // what is there before
        QTest::addColumn<int>("mode");      // its modes
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("after"); // the modes afterwards
        QTest::newRow("missing") << "nothing" << 0 << true << 0700;
        QTest::newRow("missing with its parent") << "no parent" << 0 << true << 0700;
        QTest::newRow("open to all") << "folder" << 0777 << true << 0700;
        QTest::newRow("readable by others") << "folder" << 0755 << true << 0700;
        QTest::newRow("already private") << "folder" << 0700 << true << 0700;
        // The refusal must also leave the file's modes as they were.
        QTest::newRow("a file in its place") << "file" << 0644 << false << 0644;
    }
    void made()
    {
        QFETCH(QString, found);
        QFETCH(int, mode);
        QFETCH(bool, ok);
        QFETCH(int, after);
        QTemporaryDir dir;
        // The nested path lacks two parent levels, a and a/b; only the modes of msg itself are
        // checked.
        const QString path =
            dir.filePath(found == "no parent" ? QStringLiteral("a/b/msg") : QStringLiteral("msg"));
        if (found == "folder") {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("msg")));
            // chmod sets the modes exactly, whereas those given by mkdir are cut by the umask.
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
        } else if (found == "file") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
        }
        // Under this umask a plain mkdir with 0777 would give 0755, so finding 0700 shows that the
        // call narrows the modes itself. The umask is process-wide, so the old one is put back
        // before the checks, which can leave the function early.
        const mode_t old = ::umask(022);
        const bool made = MakePrivateFolder(path);
        ::umask(old);
        QCOMPARE(made, ok);
        QCOMPARE(modeOf(path), after);
    }

    // A link is never followed to change the modes of what it points at.
    void linkLeftAlone()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("shared"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("shared")));
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0755), 0);
        const QString link = dir.filePath(QStringLiteral("msg"));
        QVERIFY(QFile::link(target, link));
        // chmod follows links, so without the refusal the target would go from 0755 to 0700.
        QVERIFY(!MakePrivateFolder(link));
        QCOMPARE(modeOf(target), 0755);
    }
};

QTEST_GUILESS_MAIN(TestPrivateFolder)
#include "tst_privatefolder.moc"
