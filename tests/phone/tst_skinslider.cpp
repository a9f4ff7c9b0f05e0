/*
 * Drives SkinSlider widgets with made-up mouse and key events, then checks their value, thumb
 * rectangle, painted pixels and the scroll messages they send. Each test gets a fresh parent
 * window, which records those messages, and builds one slider on it, horizontal or vertical. Both
 * are sized so that one unit of range is one pixel of thumb travel, which lets the tests read
 * pixel places straight from values. Expected pixels come from loading the same skin pictures
 * separately.
 */
#include "phone/SkinSlider.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

using namespace zelto;

namespace {

// A window that records the scroll notifications of its sliders.
class Window : public QWidget, public CMessageWindow {
public:
    struct Note {
        uint32_t id;
        int code;
        int position;
    };
    Window()
    {
        resize(500, 300);
        auto record = [this](const WindowMessage& m) {
            // The low 16 bits of wParam carry the scroll code and the high 16 bits the position:
            // 70 arrives as 0x0046 in the upper half. A position above 65535 would not fit, and
            // the tests that read notes stay at 157 or below.
            notes.append({m.id, int(m.wParam & 0xFFFF), int((m.wParam >> 16) & 0xFFFF)});
            return LRESULT(0);
        };
        On(WM_HSCROLL, record);
        On(WM_VSCROLL, record);
    }
    QList<Note> notes;
};

void mouse(QWidget* w, QEvent::Type type, QPoint at)
{
    // Follows Qt's rules for mouse events: a move names no button as its cause, but still lists
    // the left one as held, and a release lists none as held any more. Dragging depends on that
    // held state.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    // Sent straight to the widget and handled before this returns, so callers can check at once.
    // Neither the mask nor the widget's bounds filter it, which is why the tests may use points
    // such as x = 400.
    QCoreApplication::sendEvent(w, &e);
}

} // namespace

// Thumb positions, the pressed thumb, paging and dragging of the skinned
// sliders as the phone window sets them up.
class TestSkinSlider : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void thumbPositions_data();
    void thumbPositions();
    void paintsChannelAndThumb();
    void pressOnThumbShowsPressedPicture();
    void pressOnChannelPages();
    void secondSetBitmapsKeepsPictures();
    void keysDoNotMoveIt();

private:
    SkinSlider* positionBar();
    SkinSlider* scrollSlider();
    std::unique_ptr<Window> m_window;
};

void TestSkinSlider::init()
{
    m_window = std::make_unique<Window>();
    m_window->show();
}

void TestSkinSlider::cleanup()
{
    m_window.reset();
}

// Set up in the phone window's order: create, region, pictures,
// orientation, range, selection.
SkinSlider* TestSkinSlider::positionBar()
{
    auto* s = new SkinSlider(m_window.get(), 69);
    s->setGeometry(39, 268, 197, 20);
    // The visible region runs from x = 10 to 187. Less the thumb's 20 pixels, that leaves 157 of
    // travel, the same as the range set below.
    s->setMask(QRegion(10, 0, 177, 20));
    // In order: the channel, the thumb at rest and the pressed thumb.
    s->SetBitmaps(294, 295, 302);
    s->SetVertical(false);
    s->setRange(0, 157);
    s->SetSelection(0, 157);
    s->show();
    return s;
}

SkinSlider* TestSkinSlider::scrollSlider()
{
    auto* s = new SkinSlider(m_window.get(), 71);
    s->setGeometry(276, 117, 20, 116);
    // The same sum upright: 96 pixels of region less the 20 of the thumb leave 76, the range
    // below.
    s->setMask(QRegion(0, 10, 20, 96));
    s->SetBitmaps(298, 297, 300);
    s->SetVertical(true);
    s->setRange(0, 76);
    s->SetSelection(0, 76);
    s->show();
    return s;
}

void TestSkinSlider::thumbPositions_data()
{
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("at");
    QTest::newRow("bar start") << false << 0 << 157 << 0 << 10;
    QTest::newRow("bar end") << false << 0 << 157 << 157 << 167;
    // 157 of 314 is half the travel, 78.5 pixels; the fraction is dropped, so the thumb stands at
    // 10 + 78.
    QTest::newRow("bar twice the range") << false << 0 << 314 << 157 << 88;
    // One unit short of the end comes to 156.99 pixels, and rounding down gives 156. Only the
    // maximum itself reaches 157.
    QTest::newRow("bar long message") << false << 0 << 600000 << 599999 << 10 + 156;
    // There is no span to divide by here. The expected place is the region's edge at 10 plus the
    // position, 5.
    QTest::newRow("empty range") << false << 5 << 5 << 5 << 15;
    QTest::newRow("scroll start") << true << 0 << 76 << 0 << 10;
    QTest::newRow("scroll end") << true << 0 << 76 << 76 << 86;
}

void TestSkinSlider::thumbPositions()
{
    QFETCH(bool, vertical);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, position);
    QFETCH(int, at);
    SkinSlider* s = vertical ? scrollSlider() : positionBar();
    // Replaces the range set by the helper, while the region and so the travel stay as they were.
    s->setRange(minimum, maximum);
    s->setValue(position);
    const QRect thumb = s->ThumbRect();
    QCOMPARE(vertical ? thumb.y() : thumb.x(), at);
    QCOMPARE(thumb.size(), QSize(20, 20));
}

void TestSkinSlider::paintsChannelAndThumb()
{
    SkinSlider* s = positionBar();
    s->setValue(100);
    // QImage counts pictures of different formats as unequal, so the shot is brought to one fixed
    // format before comparing.
    const QImage shot = s->grab().toImage().convertToFormat(QImage::Format_RGB32);
    SkinBitmap channel, thumb;
    channel.Load(294);
    thumb.Load(295);
    // Value 100 puts the thumb at x = 10 + 100. The channel must show unchanged in the 100 pixels
    // to its left.
    QCOMPARE(shot.copy(110, 0, 20, 20), thumb.Image());
    QCOMPARE(shot.copy(10, 0, 100, 20), channel.Image().copy(10, 0, 100, 20));
}

void TestSkinSlider::pressOnThumbShowsPressedPicture()
{
    SkinSlider* s = positionBar();
    s->setValue(20); // thumb covers x = 30..50
    mouse(s, QEvent::MouseButtonPress, {40, 10});
    QVERIFY(s->IsPressed());
    SkinBitmap pressed;
    pressed.Load(302);
    QCOMPARE(s->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(30, 0, 20, 20), pressed.Image());
    // Dragging keeps the pressed thumb and tracks one unit per pixel.
    mouse(s, QEvent::MouseMove, {90, 10});
    QVERIFY(s->IsPressed());
    // The pointer went from 40 to 90, so the value rises by 50 from 20. The next move would take
    // it to 380 and is held at the maximum.
    QCOMPARE(s->value(), 70);
    mouse(s, QEvent::MouseMove, {400, 10});
    QCOMPARE(s->value(), 157);
    mouse(s, QEvent::MouseButtonRelease, {400, 10});
    QVERIFY(!s->IsPressed());
    const auto& n = m_window->notes;
    // Two moves give two track notes, and the release gives the final position and then the end of
    // the scroll. The press on the thumb sends nothing.
    QCOMPARE(n.size(), 4);
    QCOMPARE(n[0].id, WM_HSCROLL);
    QCOMPARE(n[0].code, int(SB_THUMBTRACK));
    QCOMPARE(n[0].position, 70);
    QCOMPARE(n[1].position, 157);
    QCOMPARE(n[2].code, int(SB_THUMBPOSITION));
    QCOMPARE(n[2].position, 157);
    QCOMPARE(n[3].code, int(SB_ENDSCROLL));
}

void TestSkinSlider::pressOnChannelPages()
{
    SkinSlider* s = scrollSlider();
    s->setValue(0); // thumb covers y = 10..30
    mouse(s, QEvent::MouseButtonPress, {10, 80});
    QVERIFY(!s->IsPressed());
    // A press below the thumb moves it by one page, a fifth of the range: 76 / 5 is 15 in whole
    // numbers.
    QCOMPARE(s->value(), 76 / 5);
    mouse(s, QEvent::MouseButtonRelease, {10, 80});
    // The thumb now covers y = 25 to 45, so this press lies above it and pages back from 15 to 0.
    mouse(s, QEvent::MouseButtonPress, {10, 5});
    QCOMPARE(s->value(), 0);
    mouse(s, QEvent::MouseButtonRelease, {10, 5});
    const auto& n = m_window->notes;
    QCOMPARE(n.size(), 4);
    QCOMPARE(n[0].id, WM_VSCROLL);
    QCOMPARE(n[0].code, int(SB_PAGEDOWN));
    QCOMPARE(n[1].code, int(SB_ENDSCROLL));
    QCOMPARE(n[2].code, int(SB_PAGEUP));
    // The rest picture is drawn at the new place.
    SkinBitmap thumb;
    thumb.Load(297);
    QCOMPARE(s->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(0, 10, 20, 20), thumb.Image());
}

void TestSkinSlider::secondSetBitmapsKeepsPictures()
{
    SkinSlider* s = positionBar();
    s->SetBitmaps(298, 297, 300);
    // The length reads 40 after the second call, although the thumb picture is 20 long and the
    // pictures remain those of the first call.
    QCOMPARE(s->ThumbLength(), 40);
    const QImage shot = s->grab().toImage();
    QCOMPARE(shot.size(), QSize(197, 20));
    SkinBitmap channel;
    channel.Load(294);
    // Compared well to the right of the thumb, which stands at the left end with value 0.
    QCOMPARE(shot.convertToFormat(QImage::Format_RGB32).copy(100, 0, 50, 20),
             channel.Image().copy(100, 0, 50, 20));
}

void TestSkinSlider::keysDoNotMoveIt()
{
    SkinSlider* s = positionBar();
    s->setValue(50);
    QCOMPARE(s->focusPolicy(), Qt::NoFocus);
    // keyClick delivers to the widget itself, so the keys arrive even though it takes no focus,
    // and must be ignored there.
    QTest::keyClick(s, Qt::Key_Right);
    QTest::keyClick(s, Qt::Key_PageDown);
    QCOMPARE(s->value(), 50);
    // This also shows that setValue from code sends no scroll message; only the user's actions do.
    QVERIFY(m_window->notes.isEmpty());
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestSkinSlider test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_skinslider.moc"
