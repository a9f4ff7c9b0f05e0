/*
 * Drives SkinButton without a user: mouse events go straight to the widget, and the commands it
 * posts come back to a Window that records them. Posted commands arrive only when events are
 * processed, so the tests call process() before they look at the list. Repeat and flash timing is
 * mostly checked by calling the timer handler by hand, with a few checks left to the real timers.
 * A new window is made before each test and destroyed after it, while the skin picture stays alive
 * throughout.
 */
#include "skin/SkinButton.h"

#include "platform/UserMessages.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

using namespace zelto;

namespace {

// Holds no alpha bits, so a pixel must be masked with 0xFFFFFF before it is compared with this.
constexpr QRgb kKeypadKey = 0x9C9C63;

// A window that records the commands its buttons post.
class Window : public QWidget, public CMessageWindow {
public:
    Window()
    {
        // The size of skin picture 181, so a button's position in the window is also its position
        // on the skin.
        resize(500, 300);
        On(WM_COMMAND, [this](const WindowMessage& m) {
            commands.append(m);
            return LRESULT(0);
        });
    }
    // In order of arrival; clicks and auto-repeats both end up here.
    QList<WindowMessage> commands;
};

// The button's timer handler made reachable, to run the clock by hand.
class Button : public SkinButton {
public:
    using SkinButton::OnTimer;
    // Lets pictureSets() tell a change that redraws from one that does not.
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        ++paints;
        SkinButton::paintEvent(e);
    }
};

void send(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons = Qt::LeftButton)
{
    // A move changes no button, so it names none here; the buttons argument still tells which ones
    // are held, and that makes it a drag or a hover.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    // Handled before this returns, without running the event loop: timers and posted commands wait
    // until the test processes events.
    QCoreApplication::sendEvent(w, &e);
}
void press(QWidget* w, QPoint at = {5, 5})
{
    send(w, QEvent::MouseButtonPress, at);
}
void release(QWidget* w, QPoint at = {5, 5})
{
    // Qt reports the buttons still down after the event, so the released one is no longer among
    // them.
    send(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
}
void move(QWidget* w, QPoint at, Qt::MouseButtons buttons)
{
    send(w, QEvent::MouseMove, at, buttons);
}

} // namespace

// Clicks, drags, double clicks, auto-repeat, keyboard lighting and picture
// sets of the skin buttons, headless.
class TestSkinButton : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void clickGivesOneCommandAtRelease();
    void releaseOutsideGivesNothing();
    void dragOutWithHoverPicture();
    void hoverPicture();
    void doubleClick_data();
    void doubleClick();
    void autoRepeatSchedule_data();
    void autoRepeatSchedule();
    void autoRepeatRunsOnRealTimers();
    void keyboardFlash();
    void pictureSets();
    void disabledThreePictureButton();
    void paintsBackgroundUnderTransparentCorners();

private:
    void process() { QCoreApplication::processEvents(); }
    // Valid only between init() and cleanup(). The tests create their buttons in it and delete
    // none themselves.
    std::unique_ptr<Window> m_window;
    // Buttons are given a pointer to this picture, so it has to outlive them; cleanup() destroys
    // the window while it still exists.
    SkinBitmap m_skin;
};

void TestSkinButton::init()
{
    m_window = std::make_unique<Window>();
    m_skin.Load(181);
    m_window->show();
    // The scale is static and not tied to one window. At 1.0 the periods checked below are plain
    // milliseconds.
    CMessageWindow::SetTimeScale(1.0);
}

void TestSkinButton::cleanup()
{
    m_window.reset();
}

void TestSkinButton::clickGivesOneCommandAtRelease()
{
    auto* b = new Button;
    b->CreateTwoImage(404, 416, &m_skin, 365, 112, m_window.get(), 6048, kKeypadKey);
    QCOMPARE(b->geometry(), QRect(365, 112, 40, 38));
    press(b);
    // Deliver whatever the press may have posted; without this the list would be empty even if the
    // command came too early.
    process();
    QVERIFY(b->IsLit());
    QVERIFY(m_window->commands.isEmpty());
    release(b);
    process();
    QVERIFY(!b->IsLit());
    QCOMPARE(m_window->commands.size(), 1);
    QCOMPARE(m_window->commands[0].wParam, WPARAM(6048));
    QCOMPARE(m_window->commands[0].lParam, LPARAM(b->Handle()));
}

void TestSkinButton::releaseOutsideGivesNothing()
{
    // Without a hover picture the button stays lit while dragged out.
    auto* b = new Button;
    b->CreateTwoImage(404, 416, &m_skin, 365, 112, m_window.get(), 6048, kKeypadKey);
    press(b);
    // The button is 40 wide, so x = 60 lies well outside it.
    move(b, {60, 5}, Qt::LeftButton);
    QVERIFY(b->IsLit());
    release(b, {60, 5});
    process();
    QVERIFY(!b->IsLit());
    QVERIFY(m_window->commands.isEmpty());
    // The edge is outside: width x height is the first point beyond.
    press(b);
    release(b, {40, 10});
    process();
    QVERIFY(m_window->commands.isEmpty());
}

void TestSkinButton::dragOutWithHoverPicture()
{
    auto* b = new Button;
    b->CreateTwoImage(424, 425, &m_skin, 8, 54, m_window.get(), 6057, 0xFF0000);
    b->SetHoverImage(436);
    b->SetAutoRepeat(200, -20, 6057);
    press(b);
    QVERIFY(b->IsLit());
    QVERIFY(b->IsTimerActive(6057));
    // With a hover picture, dragging out darkens the button and stops the repeat, unlike the plain
    // button above; coming back undoes both.
    move(b, {80, 5}, Qt::LeftButton);
    QVERIFY(!b->IsLit());
    QVERIFY(!b->IsTimerActive(6057));
    move(b, {5, 5}, Qt::LeftButton);
    QVERIFY(b->IsLit());
    QVERIFY(b->IsTimerActive(6057));
    QCOMPARE(b->TimerPeriod(6057), 200);
    release(b);
    process();
    // No events were processed between press and release, so no repeat could fire, however slow
    // the machine: the one command is the click.
    QCOMPARE(m_window->commands.size(), 1);
    QVERIFY(!b->IsTimerActive(6057));
}

void TestSkinButton::hoverPicture()
{
    auto* b = new Button;
    b->CreateTwoImage(226, 227, &m_skin, 71, 54, m_window.get(), 6042, 0xFFFF00);
    b->SetHoverImage(430);
    const QImage normal = b->CurrentImage()->Image();
    move(b, {5, 5}, Qt::NoButton);
    QVERIFY(b->IsHovered());
    // Checked first, because the comparison with picture 430 would prove little if it looked like
    // the normal one.
    QVERIFY(b->CurrentImage()->Image() != normal);
    SkinBitmap hover;
    hover.Load(430);
    QCOMPARE(b->CurrentImage()->Image(), hover.Image());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(b, &leave);
    QVERIFY(!b->IsHovered());
    QCOMPARE(b->CurrentImage()->Image(), normal);
}

void TestSkinButton::doubleClick_data()
{
    QTest::addColumn<bool>("repeats");
    QTest::addColumn<int>("commands");
    QTest::newRow("repeats") << true << 2;
    QTest::newRow("one command") << false << 1;
}

void TestSkinButton::doubleClick()
{
    QFETCH(bool, repeats);
    QFETCH(int, commands);
    auto* b = new Button;
    b->CreateTwoImage(206, 207, &m_skin, 355, 237, m_window.get(), 6040, 0x000000);
    b->SetDoubleClickRepeats(repeats);
    // The order the window system delivers: down, up, double click, up.
    press(b);
    release(b);
    // The window system sends this in place of the second press. With repeats on it counts as a
    // press and its release gives a second command; with repeats off that release gives none.
    send(b, QEvent::MouseButtonDblClick, {5, 5});
    release(b);
    process();
    QCOMPARE(m_window->commands.size(), commands);
    // The next ordinary click is not swallowed.
    press(b);
    release(b);
    process();
    QCOMPARE(m_window->commands.size(), commands + 1);
}

// Each repeat shortens the next period by the step: 200, then 180 makes 380, 160 makes 540, and so
// on down to 80, which makes 980. The next period of 60 would end at 1040, past the second. With
// step 0 the repeat at exactly 1000 still counts.
void TestSkinButton::autoRepeatSchedule_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QList<int>>("times");
    // Holding for one second.
    QTest::newRow("accelerating") << -20 << QList<int>{200, 380, 540, 680, 800, 900, 980};
    QTest::newRow("constant") << 0 << QList<int>{200, 400, 600, 800, 1000};
}

void TestSkinButton::autoRepeatSchedule()
{
    QFETCH(int, step);
    QFETCH(QList<int>, times);
    auto* b = new Button;
    b->CreateTwoImage(307, 308, &m_skin, 456, 81, m_window.get(), 6064, 0x000000);
    b->SetAutoRepeat(200, step, 6064);
    press(b);
    // Run the clock by hand: each repeat fires when its period has passed.
    QList<int> fired;
    int now = 0;
    while (true) {
        QVERIFY(b->IsTimerActive(6064));
        // Read the period before calling OnTimer, which sets the next, shorter one. The real timer
        // cannot interfere, as no events are processed in this loop.
        now += b->TimerPeriod(6064);
        if (now > 1000)
            break;
        b->OnTimer(6064);
        fired.append(now);
    }
    QCOMPARE(fired, times);
    release(b);
    process();
    // One command for each repeat and one more for the release, which still counts as a click.
    QCOMPARE(m_window->commands.size(), times.size() + 1);
    QVERIFY(!b->IsTimerActive(6064));
    // The period bottoms out above 50 ms.
    press(b);
    for (int i = 0; i < 20; ++i)
        b->OnTimer(6064);
    // From 200 in steps of 20, seven calls reach 60 and the other thirteen leave it there.
    QCOMPARE(b->TimerPeriod(6064), step ? 60 : 200);
    release(b);
}

void TestSkinButton::autoRepeatRunsOnRealTimers()
{
    auto* b = new Button;
    b->CreateTwoImage(280, 281, nullptr, 276, 232, m_window.get(), 6036, 0xF5F5EB);
    b->SetAutoRepeat(200, -20, 6036);
    QElapsedTimer clock;
    press(b);
    // Started after the press, so the measured time can fall slightly short of 380 ms; the lower
    // bound below allows for that.
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->commands.size() >= 2, 3000);
    // Two repeats come after 200 + 180 ms; generous room for a busy machine.
    QVERIFY(clock.elapsed() >= 370);
    release(b);
}

void TestSkinButton::keyboardFlash()
{
    auto* b = new Button;
    b->CreateTwoImage(218, 219, &m_skin, 6, 262, m_window.get(), 6027, 0xF5F5EB);
    // Needed for the flash: a button whose double clicks repeat goes dark right at release, as the
    // end of this test shows.
    b->SetDoubleClickRepeats(false);
    // A quick key: stays lit until the flash time has passed.
    b->Press();
    b->Release(false);
    QVERIFY(b->IsLit());
    QCOMPARE(b->TimerPeriod(SkinButton::kFlashTimerId), 250);
    b->OnTimer(SkinButton::kFlashTimerId);
    QVERIFY(!b->IsLit());
    QVERIFY(!b->IsTimerActive(SkinButton::kFlashTimerId));
    // Forced: dark at once.
    b->Press();
    b->Release(true);
    QVERIFY(!b->IsLit());
    // Held past the flash time: dark only at release.
    b->Press();
    // The flash time runs out while the key is still down, which must not darken it, but leaves
    // nothing to wait for at release.
    b->OnTimer(SkinButton::kFlashTimerId);
    QVERIFY(b->IsLit());
    b->Release(false);
    QVERIFY(!b->IsLit());
    // The real timer ends the flash by itself.
    b->Press();
    b->Release(false);
    QTRY_VERIFY_WITH_TIMEOUT(!b->IsLit(), 2000);

    // With double clicks repeating there is no minimum flash.
    auto* key = new Button;
    key->CreateTwoImage(404, 416, &m_skin, 365, 112, m_window.get(), 6048, kKeypadKey);
    key->Press();
    QVERIFY(key->IsLit());
    QVERIFY(!key->IsTimerActive(SkinButton::kFlashTimerId));
    key->Release(false);
    QVERIFY(!key->IsLit());
    process();
    // Press and Release change only the lighting; the keyboard path posts no command.
    QVERIFY(m_window->commands.isEmpty());
}

void TestSkinButton::pictureSets()
{
    auto* b = new Button;
    b->CreateTwoImage(206, 207, &m_skin, 355, 237, m_window.get(), 6040, 0x000000);
    const QImage call = b->CurrentImage()->Image();
    // -1 stands for the pictures the button was created with.
    QCOMPARE(b->ImageSetId(), -1);
    b->SelectImageSet(1); // not registered: nothing changes
    QCOMPARE(b->ImageSetId(), -1);
    QCOMPARE(b->CurrentImage()->Image(), call);
    b->AddImageSet(1, 208, 209);
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Wait for the first paint, or it could arrive after the count is taken and look like a
    // redraw.
    QTRY_VERIFY(b->paints > 0);
    // Selecting the set already shown does not redraw.
    const int paints = b->paints;
    b->SelectImageSet(-1);
    // Runs the event loop long enough for an unwanted repaint to show up in the count.
    QTest::qWait(50);
    QCOMPARE(b->paints, paints);
    b->SelectImageSet(1);
    QCOMPARE(b->ImageSetId(), 1);
    QTRY_VERIFY(b->paints > paints);
    SkinBitmap hangUp, hangUpPressed;
    hangUp.Load(208);
    hangUpPressed.Load(209);
    QCOMPARE(b->CurrentImage()->Image(), hangUp.Image());
    press(b);
    QCOMPARE(b->CurrentImage()->Image(), hangUpPressed.Image());
    release(b);
    b->SelectDefaultImageSet();
    QCOMPARE(b->ImageSetId(), -1);
    QCOMPARE(b->CurrentImage()->Image(), call);
}

void TestSkinButton::disabledThreePictureButton()
{
    auto* b = new Button;
    b->CreateThreeImage(339, 340, 361, nullptr, 8, 54, m_window.get(), 6065, 0x000000);
    b->SetHoverImage(338);
    b->Disable();
    SkinBitmap disabled;
    disabled.Load(361);
    QCOMPARE(b->CurrentImage()->Image(), disabled.Image());
    press(b);
    // Even with a hover picture set, the pointer must not bring a disabled button to life.
    move(b, {5, 5}, Qt::NoButton);
    release(b);
    process();
    QVERIFY(!b->IsLit());
    QVERIFY(m_window->commands.isEmpty());
    b->Enable();
    press(b);
    release(b);
    process();
    // Exactly one: the click made while disabled was dropped, not kept for later.
    QCOMPARE(m_window->commands.size(), 1);
}

void TestSkinButton::paintsBackgroundUnderTransparentCorners()
{
    auto* b = new Button;
    b->CreateTwoImage(404, 416, &m_skin, 365, 112, m_window.get(), 6048, kKeypadKey);
    // QImage equality also compares the format, so the grab is brought to the one that the
    // expected picture is built in.
    const QImage shot = b->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Built independently of the button: the piece of skin under it, with the key picture drawn
    // over it by its transparent colour.
    QImage expect = m_skin.Image().copy(365, 112, 40, 38);
    {
        SkinBitmap key;
        key.Load(404);
        // The inner block ends this painter before the image it draws on is compared.
        QPainter p(&expect);
        key.DrawTransparent(p, 0, 0, kKeypadKey);
    }
    QCOMPARE(shot, expect);
    // The corner shows the skin, not the key colour.
    QCOMPARE(shot.pixel(0, 0), m_skin.Image().pixel(365, 112));
    QVERIFY((shot.pixel(0, 0) & 0xFFFFFF) != kKeypadKey);
}

int main(int argc, char** argv)
{
    // Must exist before the tests create widgets, and as the first local it is also destroyed
    // last, after the test object.
    QApplication app(argc, argv);
    TestSkinButton test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_skinbutton.moc"
