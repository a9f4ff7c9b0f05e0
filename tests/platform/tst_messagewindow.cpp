/*
 * Exercises a message window that is fed by posts, direct sends and timers. A recording subclass
 * stores what its handlers receive, and each test acts on the window's handle, then checks those
 * records. Posted messages and timer ticks are waited for with the event loop running, while a
 * send is checked right after the call. The time scale belongs to the class and not to one window,
 * so the test that changes it sets it back to 1.0 at its end.
 */
#include "platform/MessageWindow.h"
#include "platform/UserMessages.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <memory>

using namespace zelto;

namespace {

// Records what arrives, in order.
class Recorder : public CMessageWindow {
public:
    Recorder()
    {
        // The 7 lets sendDispatchesAtOnce tell a handled message from the 0 it expects when the
        // handle has no window.
        On(WM_MAKE_CALL, [this](const WindowMessage& m) {
            texts << m.ReadText(kMakeCallBuffer);
            return 7;
        });
    }
    QList<WindowMessage> got;
    QByteArrayList texts;
    QList<int> timers;

protected:
    // Receives ids without an On handler, such as WM_HTTP_COMPLETE in the thread test.
    LRESULT DefaultHandler(const WindowMessage& m) override
    {
        got << m;
        return 0;
    }
    void OnTimer(int id) override { timers << id; }
};

} // namespace

class TestMessageWindow : public QObject {
    Q_OBJECT
private slots:
    void postedMessagesArriveInOrderFromManyThreads();
    void postToAGoneWindowIsDropped();
    void textsAreReadWithTheirBufferLimit();
    void sendDispatchesAtOnce();
    void timersByIdReplaceAndKill();
};

void TestMessageWindow::postedMessagesArriveInOrderFromManyThreads()
{
    Recorder r;
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    QList<QThread*> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The handle is captured by value, so the workers never touch the Recorder itself. wParam
        // names the sender and lParam counts its messages from 0, which the order check below
        // relies on.
        threads << QThread::create([h = r.Handle(), t] {
            for (int i = 0; i < kEach; ++i)
                CMessageWindow::PostMessage(h, WM_HTTP_COMPLETE, static_cast<WPARAM>(t), i);
        });
        threads.last()->start();
    }
    for (QThread* th : threads) {
        QVERIFY(th->wait(10000));
        delete th;
    }
    QTRY_COMPARE_WITH_TIMEOUT(r.got.size(), kThreads * kEach, 5000);
    // Per sender the order is kept.
    QList<int> last(kThreads, -1);
    // Senders may interleave freely, so the last number is tracked for each one, starting at -1 so
    // that 0 passes. With a total of 4 * 500 = 2000, a strict rise per sender also rules out
    // duplicates and gaps.
    for (const WindowMessage& m : r.got) {
        QCOMPARE(m.id, WM_HTTP_COMPLETE);
        QVERIFY(m.lParam > last[static_cast<int>(m.wParam)]);
        last[static_cast<int>(m.wParam)] = static_cast<int>(m.lParam);
    }
}

void TestMessageWindow::postToAGoneWindowIsDropped()
{
    auto r = std::make_unique<Recorder>();
    const WindowHandle h = r->Handle();
    QVERIFY(CMessageWindow::PostMessage(h, WM_EXIT));
    r.reset(); // with a message still queued for it
    QVERIFY(!CMessageWindow::PostMessage(h, WM_EXIT));
    QVERIFY(CMessageWindow::FromHandle(h) == nullptr);
    QCoreApplication::processEvents(); // the queued one must not reach freed memory

    // Handles are not reused by the next window.
    Recorder other;
    QVERIFY(other.Handle() != h);
}

void TestMessageWindow::textsAreReadWithTheirBufferLimit()
{
    Recorder r;
    const QByteArray longNumber(60, '5');
    QVERIFY(CMessageWindow::PostText(r.Handle(), WM_MAKE_CALL, longNumber));
    QVERIFY(CMessageWindow::PostText(r.Handle(), WM_MAKE_CALL, "5551234"));
    QTRY_COMPARE(r.texts.size(), 2);
    QCOMPARE(r.texts[0], QByteArray(39, '5')); // a 40-byte buffer holds 39 characters
    QCOMPARE(r.texts[1], QByteArray("5551234"));
}

void TestMessageWindow::sendDispatchesAtOnce()
{
    Recorder r;
    const QByteArray number("123");
    // The text is passed by address, which works with a local because the handler has finished by
    // the time its result is returned.
    QCOMPARE(CMessageWindow::SendMessage(r.Handle(), WM_MAKE_CALL, 0, 0, &number), 7);
    QCOMPARE(r.texts, QByteArrayList{"123"});
    QCOMPARE(CMessageWindow::SendMessage(0xFFFFFF, WM_MAKE_CALL), 0);
}

void TestMessageWindow::timersByIdReplaceAndKill()
{
    Recorder r;
    r.SetTimer(113, 30000);
    // 30000 ms is far longer than the 2000 ms wait below, so the ticks counted there can only come
    // from the second setting.
    QCOMPARE(r.TimerPeriod(113), 30000);
    // Setting the same id again restarts it with the new period.
    r.SetTimer(113, 20);
    QCOMPARE(r.TimerPeriod(113), 20);
    QTRY_VERIFY_WITH_TIMEOUT(r.timers.count(113) >= 2, 2000); // repeating
    r.KillTimer(113);
    QVERIFY(!r.IsTimerActive(113));
    // Counted after the kill; the 100 ms wait spans five periods of 20 ms, so a timer still
    // running would add to it.
    const qsizetype fired = r.timers.size();
    QTest::qWait(100);
    QCOMPARE(r.timers.size(), fired);
    r.KillTimer(113); // killing twice is harmless

    // The time scale shortens the real wait, not the period asked for.
    CMessageWindow::SetTimeScale(0.001);
    QElapsedTimer clock;
    clock.start();
    // With the scale at 0.001, 600000 ms becomes a real wait of about 600 ms, well inside the 5000
    // ms limit.
    r.SetTimer(115, 600000);
    QCOMPARE(r.TimerPeriod(115), 600000);
    QTRY_VERIFY_WITH_TIMEOUT(r.timers.contains(115), 5000);
    QVERIFY(clock.elapsed() < 5000);
    CMessageWindow::SetTimeScale(1.0);
}

QTEST_GUILESS_MAIN(TestMessageWindow)
#include "tst_messagewindow.moc"
