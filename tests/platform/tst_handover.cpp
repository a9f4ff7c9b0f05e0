// The word of a new program to the copy that installed it: given, or the
// pipe's end without it, seen at once; only an inherited pipe is a channel.
#include "platform/HandOver.h"

#include <QProcess>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using namespace zelto;

class TestHandOver : public QObject {
    Q_OBJECT
private slots:
    // The new program as a shell: what it writes on its channel, then it ends.
    void wordOrEnd_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("said");
        QTest::newRow("word given") << QStringLiteral("printf 'RUNNING\\n' >/dev/fd/$fd") << true;
        QTest::newRow("word in pieces")
            << QStringLiteral("exec 9>/dev/fd/$fd; printf 'RUN' >&9; sleep 0.2; printf 'NING\\n' >&9")
            << true;
        QTest::newRow("ends without a word") << QStringLiteral("exit 3") << false;
        QTest::newRow("half a word") << QStringLiteral("printf 'RUNN' >/dev/fd/$fd") << false;
        QTest::newRow("another word") << QStringLiteral("printf 'HELLO WORLD\\n' >/dev/fd/$fd") << false;
    }
    void wordOrEnd()
    {
        QFETCH(QString, script);
        QFETCH(bool, said);
        CHandOver handOver;
        QVERIFY(handOver.Open());
        QList<bool> results;
        handOver.SetResultHandler([&](bool word) { results << word; });
        const QString argument = handOver.Argument();
        QVERIFY(argument.startsWith(QLatin1String("--hand-over=")));
        const QString fd = argument.mid(argument.indexOf(QLatin1Char('=')) + 1);
        QVERIFY(QProcess::startDetached(QStringLiteral("/bin/sh"),
                                        {QStringLiteral("-c"), QStringLiteral("fd=%1; %2").arg(fd, script)}));
        handOver.Started();
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 10000);
        QCOMPARE(results.first(), said);
        QTest::qWait(50);
        QCOMPARE(results.size(), 1);
    }

    // The new program's side: its word reaches a listener, and a listener
    // that is gone is told.
    void confirm()
    {
        int fds[2];
        QVERIFY(::pipe(fds) == 0);
        const QStringList args{QStringLiteral("zelto"), QStringLiteral("--hand-over=%1").arg(fds[1])};
        QVERIFY(CHandOver::IsHandOver(args));
        const int channel = CHandOver::ChannelOf(args);
        QCOMPARE(channel, fds[1]);
        QVERIFY(CHandOver::Confirm(channel));
        char word[16] = {};
        QCOMPARE(::read(fds[0], word, sizeof word), qsizetype(8));
        QCOMPARE(QByteArray(word), QByteArray("RUNNING\n"));
        ::close(fds[0]);

        QVERIFY(::pipe(fds) == 0);
        ::close(fds[0]);
        QVERIFY(!CHandOver::Confirm(fds[1]));
    }

    void channelOnlyAnInheritedPipe_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<bool>("handOver");
        QTest::newRow("older program's flag") << QStringLiteral("--hand-over") << true;
        QTest::newRow("standard output") << QStringLiteral("--hand-over=1") << true;
        QTest::newRow("not a number") << QStringLiteral("--hand-over=x") << true;
        QTest::newRow("closed descriptor") << QStringLiteral("--hand-over=999") << true;
        QTest::newRow("no flag") << QStringLiteral("contacts.vcf") << false;
    }
    void channelOnlyAnInheritedPipe()
    {
        QFETCH(QString, argument);
        QFETCH(bool, handOver);
        const QStringList args{QStringLiteral("zelto"), argument};
        QCOMPARE(CHandOver::IsHandOver(args), handOver);
        QCOMPARE(CHandOver::ChannelOf(args), -1);
        // A plain file is no channel either.
        const int file = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        QCOMPARE(CHandOver::ChannelOf({QStringLiteral("--hand-over=%1").arg(file)}), -1);
        ::close(file);
    }
};

QTEST_GUILESS_MAIN(TestHandOver)
#include "tst_handover.moc"
