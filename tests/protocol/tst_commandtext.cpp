// The command texts, byte for byte, and the values they refuse.
#include "protocol/CommandText.h"

#include "resources/StringTable.h"

#include <QTest>

using namespace zelto;

// The rows of texts() call the builders while the table is filled, so the test itself only
// compares bytes; the refusals are tested apart.
class TestCommandText : public QObject {
    Q_OBJECT
private slots:
    void texts_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("LOGIN") << LoginCommand("123", "45", "9876", "0.8.0.197")
                               << QByteArray("CMD=LOGIN;DID=123;EXT=45;PWD=9876;VER=0.8.0.197;");
        QTest::newRow("LOGOUT") << LogoutCommand("12345") << QByteArray("CMD=LOGOUT;DIDEXTID=12345;");
        QTest::newRow("NTFY") << NtfyCommand("ALIVE", "17") << QByteArray("CMD=NTFY;EVENTNAME=ALIVE;RID=17;");
        QTest::newRow("GETINFO") << GetInfoCommand("7") << QByteArray("CMD=GETINFO;DIDEXTID=7;");
        QTest::newRow("GETNEWMSGLIST")
            << GetNewMsgListCommand("7") << QByteArray("CMD=GETNEWMSGLIST;DIDEXTID=7;");
        QTest::newRow("MAKECALL") << MakeCallCommand("7", "18005551212")
                                  << QByteArray("CMD=MAKECALL;DIDEXTID=7;FON=18005551212;");
        QTest::newRow("ENDCALL") << EndCallCommand("9", "c1", "f2")
                                 << QByteArray("CMD=ENDCALL;DIDEXTID=9;CALLHD=c1;CONFHD=f2;");
        QTest::newRow("RM joins DID and Ext")
            << RmCommand("123", "45", "9876") << QByteArray("CMD=RM;DIDEXT=12345;PWD=9876;");
        QTest::newRow("PING") << PingCommand("7") << QByteArray("CMD=PING;DIDEXTID=7;");
        QTest::newRow("empty values stay empty")
            << LoginCommand("", "", "", "") << QByteArray("CMD=LOGIN;DID=;EXT=;PWD=;VER=;");
        // The NTFY format has two places and gets one argument here; the second place is filled
        // with nothing.
        QTest::newRow("missing argument reads empty")
            << FormatCommand(PendingNtfy, {"ACCEPT"}) << QByteArray("CMD=NTFY;EVENTNAME=ACCEPT;RID=;");
        // The value is put in as it stands and not read again as a format, so %s%d arrives
        // unchanged.
        QTest::newRow("percent in a value is data")
            << MakeCallCommand("7", "%s%d") << QByteArray("CMD=MAKECALL;DIDEXTID=7;FON=%s%d;");
    }
    void texts()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(text, expected);
    }

    // A separator or control character inside a value would let it end its
    // field and add keys of its own; such commands are not built.
    void refusesInjectedValues_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("separator") << QByteArray("1;CMD=RM");
        QTest::newRow("line feed") << QByteArray("1\n2");
        // An octal escape takes at most three digits, so \000 is the zero byte and the 2 after it
        // a character. The length 3 is given because a plain text constructor would stop at the
        // zero.
        QTest::newRow("zero byte") << QByteArray("1\0002", 3);
    }
    void refusesInjectedValues()
    {
        QFETCH(QByteArray, value);
        // The bad value goes in a different place each time, as password, number and extension, so
        // the refusal is not tied to one field. An empty result stands for a refused command.
        QVERIFY(LoginCommand("123", "45", value, "1").isEmpty());
        QVERIFY(MakeCallCommand("7", value).isEmpty());
        QVERIFY(RmCommand("123", value, "1").isEmpty());
    }

    void indexMatchesStringNumber()
    {
        QCOMPARE(kCommandStringBase + PendingPing, 50040);
        QCOMPARE(kCommandStringBase + PendingLogin, int(IDS_CMD_LOGIN));
        // Two places for three arguments: RmCommand joins the first two, so 123 and 45 fill the
        // first place as 12345.
        QCOMPARE(QByteArray(kCommandFormats[PendingRm]), QByteArray("CMD=RM;DIDEXT=%s;PWD=%s;"));
    }
};

QTEST_GUILESS_MAIN(TestCommandText)
#include "tst_commandtext.moc"
