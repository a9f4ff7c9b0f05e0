/*
 * Checks where the data folder is placed and which modes it gets, by pointing XDG_DATA_HOME at two
 * temporary folders in turn: one with nothing in it, then one that already holds a zelto folder.
 */
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace zelto;

class TestPaths : public QObject {
    Q_OBJECT
private slots:
    void dataFolderIsPrivateWhenMade();
};

void TestPaths::dataFolderIsPrivateWhenMade()
{
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    QTemporaryDir home;
    // The share folder does not exist yet, so two levels have to be made.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("share"))));
    const QString made = DataFolder();
    QCOMPARE(made, home.filePath(QStringLiteral("share/zelto")));
    QVERIFY(QFileInfo(made).isDir());
    // Only the group and other bits are compared, so the owner's bits are left open.
    QCOMPARE(QFile::permissions(made) & others, QFileDevice::Permissions());

    // A folder the user made (or shares on purpose) keeps its modes.
    QTemporaryDir other;
    QVERIFY(QDir(other.path()).mkdir(QStringLiteral("zelto")));
    const QString own = other.filePath(QStringLiteral("zelto"));
    QVERIFY(
        QFile::setPermissions(own, QFile::permissions(own) | QFileDevice::ReadOther | QFileDevice::ExeOther));
    // The second call must follow the changed variable and not return the path found before.
    qputenv("XDG_DATA_HOME", QFile::encodeName(other.path()));
    QCOMPARE(DataFolder(), own);
    QVERIFY(QFile::permissions(own) & QFileDevice::ReadOther);
}

QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
