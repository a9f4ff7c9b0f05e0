// Reading HTTP answers from their bytes, however they are split on arrival.
#include "protocol/HttpResponseParser.h"

#include <QTest>

#include <cstring>

using namespace zelto;
using Phase = HttpResponseParser::Phase;

namespace {

// What one pass through the parser gave. A status of 0 is the parser's own refusal, while -1 is
// set by read() itself when Feed takes nothing, so a stall can't pass for an expected refusal: no
// row expects -1.
struct Reading {
    int status;
    QByteArray body;
};

// Pieces of the given size (0: all at once); the body received straight
// into the parser's buffer, as the client's worker does.
Reading read(const QByteArray& answer, qsizetype piece)
{
    HttpResponseParser parser;
    qsizetype at = 0;
    // Stopping at Done leaves what follows a complete answer unread, such as the "extra" after the
    // five bytes of "hello".
    while (at < answer.size() && parser.CurrentPhase() != Phase::Done) {
        const qsizetype n = piece > 0 ? std::min(piece, answer.size() - at) : answer.size() - at;
        if (parser.CurrentPhase() == Phase::Body) {
            // The smallest of the piece and what the parser still wants, so the copy stays inside
            // the answer and doesn't run on into bytes after the body.
            const int want = static_cast<int>(std::min<qsizetype>(parser.BodyWant(64 * 1024), n));
            std::memcpy(parser.BodySpace(want), answer.constData() + at, static_cast<size_t>(want));
            // Space first, then the copy, then the count: the parser can't see the memcpy and
            // learns only here how many bytes arrived.
            parser.BodyReceived(want);
            at += want;
        } else {
            // Until the answer is complete every byte is taken.
            const qsizetype took = parser.Feed(answer.constData() + at, n);
            if (took == 0)
                return {-1, {}};
            // Moves on by what was taken, not by n, so bytes that Feed leaves are offered again in
            // the next round, in whichever phase the parser is by then.
            at += took;
        }
    }
    // Stands for the closed connection. It ends a body that came without a length, and turns a cut
    // header or a body shorter than its length into status 0.
    parser.Finish();
    return {parser.Status(), parser.Body()};
}

} // namespace

// Qt Test runs each private slot as a test and takes its rows from the slot of the same name with
// _data added, so the two must be renamed together and the columns fetched by the same names and
// types.
class TestHttpResponseParser : public QObject {
    Q_OBJECT
private slots:
    void answers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloextra") << 200
                                << QByteArray("hello");
        QTest::newRow("bare line feeds")
            << QByteArray("HTTP/1.0 200 OK\nContent-Length: 2\n\nok") << 200 << QByteArray("ok");
        QTest::newRow("to the close") << QByteArray("HTTP/1.0 200 OK\r\n\r\nSKNAddr=h\tSKNPort=1") << 200
                                      << QByteArray("SKNAddr=h\tSKNPort=1");
        QTest::newRow("continue, then the answer")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc")
            << 200 << QByteArray("abc");
        QTest::newRow("no content") << QByteArray("HTTP/1.0 204 No Content\r\n\r\nstray") << 204
                                    << QByteArray();
        QTest::newRow("404 reads no body")
            << QByteArray("HTTP/1.0 404 Not Found\r\nContent-Length: 4\r\n\r\nnope") << 404 << QByteArray();
        // The block between the two status lines has none of its own and is passed over; the 200
        // after it decides, and its body runs to the close.
        QTest::newRow("other statuses wait for the next block")
            << QByteArray("HTTP/1.0 301 Moved\r\n\r\nContent-Length: 2\r\n\r\nHTTP/1.0 200 OK\r\n\r\nab")
            << 200 << QByteArray("ab");
        QTest::newRow("no status line") << QByteArray("hello there\r\n\r\nbody") << 0 << QByteArray();
        QTest::newRow("status code too long to read")
            << QByteArray("HTTP/1.0 99999999999999999999 OK\r\nContent-Length: 2\r\n\r\nok") << 0
            << QByteArray();
        QTest::newRow("version missing")
            << QByteArray("HTTP/ 200 OK\r\nContent-Length: 2\r\n\r\nok") << 0 << QByteArray();
        QTest::newRow("negative length")
            << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\nx") << 0 << QByteArray();
        // 67108865 is 64 * 1024 * 1024 + 1. Being a literal, it doesn't follow kHttpMaxBody when
        // that changes.
        QTest::newRow("length over the cap")
            << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 67108865\r\n\r\nx") << 0 << QByteArray();
        // The header is longer than 4096 bytes, so even the largest fixed piece splits it. The
        // length stands before the padding and must still bound the body to "hello".
        QTest::newRow("cut header keeps its first block's length")
            << "HTTP/1.0 200 OK\r\nContent-Length: 5\r\nX-Pad: " + QByteArray(5000, 'p') +
                   "\r\n\r\nhelloextra"
            << 200 << QByteArray("hello");
        // The padding alone is kHttpMaxHeader bytes, so the header is over that size whatever its
        // value, and the 200 at its start doesn't count.
        QTest::newRow("header that never ends")
            << "HTTP/1.0 200 OK\r\nX-Pad: " + QByteArray(kHttpMaxHeader, 'p') + "\r\n\r\nhello" << 0
            << QByteArray();
        QTest::newRow("closed mid-header")
            << QByteArray("HTTP/1.0 200 OK\r\nContent-Le") << 0 << QByteArray();
        // 65736 is 65536 + 200: cut to 16 bits it would pass for a 200.
        QTest::newRow("status code beyond 16 bits")
            << QByteArray("HTTP/1.0 65736 OK\r\nContent-Length: 2\r\n\r\nok") << 0 << QByteArray();
        QTest::newRow("status code of two digits")
            << QByteArray("HTTP/1.0 20 OK\r\nContent-Length: 2\r\n\r\nok") << 0 << QByteArray();
        // 3000 blocks of 25 bytes make 75000 bytes before the real answer, which must then no
        // longer be accepted.
        QTest::newRow("continue without end") << QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(3000) +
                                                     "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"
                                              << 0 << QByteArray();
        // 8000 lines of 10 bytes, 80000 in all, come before the first blank line; the valid answer
        // after them is refused too.
        QTest::newRow("lines without a blank one, then an answer")
            << QByteArray("X-Pad: y\r\n").repeated(8000) + "\r\n\r\nHTTP/1.0 200 OK\r\n\r\nabc" << 0
            << QByteArray();
        // 700 times 104 bytes, 72800 in all, follow the header. Unlike the endless 100 blocks,
        // this much text doesn't reset the status, as 404 is already final.
        QTest::newRow("a long text after 404 keeps the status")
            << "HTTP/1.0 404 Not Found\r\n\r\n" + (QByteArray(100, 'x') + "\r\n\r\n").repeated(700) << 404
            << QByteArray();
        QTest::newRow("body shorter than its length")
            << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc") << 0 << QByteArray();
        // Zero is a length like others: the answer is complete with an empty body, and only the
        // status of 200 tells it from a refusal.
        QTest::newRow("length zero") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n") << 200
                                     << QByteArray();
    }
    void answers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        // Size 0 gives the whole answer at once; size 1 cuts between all bytes, also inside the
        // blank line that ends a header. The result must be the same for each size.
        for (qsizetype piece : {0, 1, 2, 3, 7, 4096}) {
            const Reading r = read(answer, piece);
            QCOMPARE(r.status, status);
            QCOMPARE(r.body, body);
        }
    }

    // A worker that stops reading: the answer is refused, unless a final
    // status other than 200 and 204 has been read.
    void giveUp_data()
    {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<int>("status");
        QTest::newRow("nothing yet") << QByteArray() << 0;
        QTest::newRow("half a 200 header") << QByteArray("HTTP/1.0 200 OK\r\nX: 1") << 0;
        QTest::newRow("after continue") << QByteArray("HTTP/1.1 100 Continue\r\n\r\n") << 0;
        // The three bytes already received must be dropped along with the status.
        QTest::newRow("in a 200 body") << QByteArray("HTTP/1.0 200 OK\r\n\r\nabc") << 0;
        QTest::newRow("past a 404") << QByteArray("HTTP/1.0 404 No\r\n\r\nsome te") << 404;
    }
    void giveUp()
    {
        QFETCH(QByteArray, received);
        QFETCH(int, status);
        QByteArray notes;
        // The parser may report other texts before this one, so the test looks only at how the
        // collected notes end.
        HttpResponseParser parser([&](const QByteArray& text) { notes += text; });
        parser.Feed(received);
        parser.GiveUp("Too late\n");
        QCOMPARE(parser.CurrentPhase(), Phase::Done);
        // Closing after giving up must change nothing: the refusal or the 404 stands.
        parser.Finish();
        QCOMPARE(parser.Status(), status);
        QVERIFY(parser.Body().isEmpty());
        QVERIFY(notes.endsWith("Too late\n"));
    }

    // A body without a length ends at the close, up to the cap.
    void bodyCap_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("status");
        QTest::newRow("at the cap") << kHttpMaxBody << 200;
        QTest::newRow("one byte over") << kHttpMaxBody + 1 << 0;
    }
    // Sends the body through Feed, where read() writes into the parser's buffer, so the cap is
    // tested on this way in as well.
    void bodyCap()
    {
        QFETCH(qint64, size);
        QFETCH(int, status);
        HttpResponseParser parser;
        parser.Feed(QByteArray("HTTP/1.0 200 OK\r\n\r\n"));
        const QByteArray piece(1024 * 1024, 'b');
        // One buffer serves for all pieces, and the last is shortened so that exactly size bytes
        // are sent. Feed's result is ignored, since past the cap only the final status matters.
        for (qint64 fed = 0; fed < size; fed += piece.size())
            parser.Feed(piece.constData(), std::min<qint64>(piece.size(), size - fed));
        parser.Finish();
        QCOMPARE(parser.Status(), status);
        QCOMPARE(parser.Body().size(), status == 200 ? size : 0);
    }
};

// Runs without an application object, so tests added here can't rely on an event loop.
QTEST_APPLESS_MAIN(TestHttpResponseParser)
#include "tst_httpresponseparser.moc"
