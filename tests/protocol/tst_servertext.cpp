// Kinds of server texts, their event names, and cutting the bytes of one
// receive into texts.
#include "protocol/ServerText.h"

#include <QTest>

using namespace zelto;

// QFETCH and addColumn pass values through Qt's meta type system. The macro has to stand outside
// any namespace and ahead of the first use of the type as a column.
Q_DECLARE_METATYPE(ServerTextKind)

class TestServerText : public QObject {
    Q_OBJECT
private slots:
    void classify_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<ServerTextKind>("kind");
        QTest::addColumn<QByteArray>("eventName");
        QTest::newRow("event") << QByteArray("EVENT=HB;FRM=17;") << ServerTextKind::Event << QByteArray("HB");
        // "EVENT=" is looked for in the whole text, so a key in front of it changes neither kind
        // nor name.
        QTest::newRow("event not at start")
            << QByteArray("FRM=1;EVENT=INCOMING;") << ServerTextKind::Event << QByteArray("INCOMING");
        QTest::newRow("CMD as fallback name")
            << QByteArray("CMD=RESTART;") << ServerTextKind::Event << QByteArray("RESTART");
        // CMD= stands first here and still loses: it gives the name only when there is no EVENT=.
        QTest::newRow("EVENT wins over CMD")
            << QByteArray("CMD=X;EVENT=HB;") << ServerTextKind::Event << QByteArray("HB");
        // The leading sign alone decides the kind, while the name is still read from EVENT=. So a
        // reply may have a name, and code that wants events must check the kind as well.
        QTest::newRow("positive reply whatever it holds")
            << QByteArray("+DIDEXTID=123;EVENT=HB;") << ServerTextKind::Positive << QByteArray("HB");
        QTest::newRow("negative reply")
            << QByteArray("-REASON=INVALIDLOGIN;") << ServerTextKind::Negative << QByteArray();
        QTest::newRow("empty") << QByteArray() << ServerTextKind::Empty << QByteArray();
        QTest::newRow("unknown") << QByteArray("HELLO") << ServerTextKind::Unknown << QByteArray();
        // Keys are case sensitive; "event=" is not recognised and gives neither kind nor name.
        QTest::newRow("lower case key") << QByteArray("event=HB;") << ServerTextKind::Unknown << QByteArray();
    }
    void classify()
    {
        QFETCH(QByteArray, text);
        QFETCH(ServerTextKind, kind);
        QFETCH(QByteArray, eventName);
        const ServerText parsed(text);
        QCOMPARE(parsed.Kind(), kind);
        QCOMPARE(parsed.Name(), eventName);
        // Parsing leaves the bytes as they came, including the sign and the last ";".
        QCOMPARE(parsed.Text(), text);
    }

    void values()
    {
        // The first "KEY=" wins, even inside another key's name; a key at
        // the end without ";" still reads.
        const ServerText text("EVENT=INCOMING;XCALLERID=1;CALLERID=212;SRCIP=127.0.0.1");
        // "CALLERID=" is first found inside "XCALLERID=1", so the answer is 1 and not 212. A key
        // whose name ends in another key's name therefore hides it when it comes first.
        QCOMPARE(text.Value("CALLERID="), QByteArray("1"));
        QCOMPARE(text.Value("SRCIP="), QByteArray("127.0.0.1"));
        // A missing key reads as an empty value and is no error.
        QCOMPARE(text.Value("FRM="), QByteArray());
    }

    void split_data()
    {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<QList<QByteArray>>("texts");
        QTest::newRow("one event") << QByteArray("EVENT=HB;FRM=1;") << QList<QByteArray>{"EVENT=HB;FRM=1;"};
        QTest::newRow("two events") << QByteArray("EVENT=NEWMESSAGE;MSGID=5;EVENT=INCOMING;CALLERID=12;")
                                    << QList<QByteArray>{"EVENT=NEWMESSAGE;MSGID=5;",
                                                         "EVENT=INCOMING;CALLERID=12;"};
        // Cut from received bytes, a reply ends where "EVENT=" begins. The similar text in
        // classify_data stays whole because ServerText does no splitting.
        QTest::newRow("reply then event") << QByteArray("+DIDEXTID=9;EVENT=HB;FRM=2;")
                                          << QList<QByteArray>{"+DIDEXTID=9;", "EVENT=HB;FRM=2;"};
        QTest::newRow("event then reply") << QByteArray("EVENT=HB;FRM=2;+GKIP=1.2.3.4;")
                                          << QList<QByteArray>{"EVENT=HB;FRM=2;", "+GKIP=1.2.3.4;"};
        // A sign with nothing but ";" is already a complete reply.
        QTest::newRow("two replies") << QByteArray("+;-REASON=FAILED;")
                                     << QList<QByteArray>{"+;", "-REASON=FAILED;"};
        QTest::newRow("three texts") << QByteArray("EVENT=A;EVENT=B;EVENT=C;")
                                     << QList<QByteArray>{"EVENT=A;", "EVENT=B;", "EVENT=C;"};
        // After a CMD= text "EVENT=" opens no new text, unlike after an event or a reply. This
        // fits ServerText, which takes the name HB from such a text.
        QTest::newRow("CMD then EVENT stays one")
            << QByteArray("CMD=X;EVENT=HB;") << QList<QByteArray>{"CMD=X;EVENT=HB;"};
        // "EVENT=" counts as a beginning only directly after a ";". Here "SUB" stands between, so
        // the bytes stay together.
        QTest::newRow("key ending in EVENT= is no boundary")
            << QByteArray("EVENT=A;SUBEVENT=B;") << QList<QByteArray>{"EVENT=A;SUBEVENT=B;"};
        // Both signs follow "=" and not ";", so they belong to the values.
        QTest::newRow("sign inside a value is no boundary")
            << QByteArray("EVENT=A;X=+1;Y=-2;") << QList<QByteArray>{"EVENT=A;X=+1;Y=-2;"};
        // The splitter hands over an unfinished last text and does not drop or hold it.
        QTest::newRow("text without end kept")
            << QByteArray("EVENT=A;EVENT=B") << QList<QByteArray>{"EVENT=A;", "EVENT=B"};
        // The size has to be given, since a QByteArray made from a plain C string ends at the
        // first zero byte: 8 + 1 + 8 + 1 = 18. The zero bytes are part of neither text.
        QTest::newRow("zero byte ends a text")
            << QByteArray("EVENT=A;\0EVENT=B;\0", 18) << QList<QByteArray>{"EVENT=A;", "EVENT=B;"};
        // No bytes give an empty list and not a list with one empty text.
        QTest::newRow("nothing") << QByteArray() << QList<QByteArray>{};
    }
    void split()
    {
        QFETCH(QByteArray, received);
        QFETCH(QList<QByteArray>, texts);
        // Compares the whole list, so a wrong order or a surplus empty text fails as well.
        QCOMPARE(SplitServerTexts(received), texts);
    }
};

QTEST_GUILESS_MAIN(TestServerText)
#include "tst_servertext.moc"
