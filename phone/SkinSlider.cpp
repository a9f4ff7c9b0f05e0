/*
 * Maps the slider's position to a pixel place for the thumb, and mouse presses and drags back to
 * positions. Painting and the hit test both start from ThumbOffset, and PositionAt is its inverse
 * for drags. A mouse action first changes the value and then goes through Notify to the target
 * window, so a receiver that reads value() finds the new position. Load the pictures before
 * SetVertical, which measures the thumb.
 */
#include "phone/SkinSlider.h"

#include <QMouseEvent>
#include <QPainter>

namespace zelto {

SkinSlider::SkinSlider(QWidget* parent, int id) : QAbstractSlider(parent), m_id(id)
{
    // With no parent, or one of another kind, the target stays 0 until SetNotifyTarget is called.
    if (auto* window = dynamic_cast<CMessageWindow*>(parent))
        m_target = window->Handle();
    setOrientation(Qt::Horizontal);
    setFocusPolicy(Qt::NoFocus);
    setTracking(true);
}

void SkinSlider::SetBitmaps(int channel, int thumb, int pressedThumb)
{
    if (!m_channelPicture.IsLoaded() && !m_thumbPicture.IsLoaded() && !m_pressedThumbPicture.IsLoaded()) {
        m_channelPicture.Load(channel);
        m_thumbPicture.Load(thumb);
        m_pressedThumbPicture.Load(pressedThumb);
    }
    // Always from the width, for a vertical slider too; the drawing and the hit test use Extent
    // instead.
    m_thumbLength = 2 * m_thumbPicture.Width();
}

void SkinSlider::SetVertical(bool vertical)
{
    m_vertical = vertical;
    setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
    // Computed only here, from the thumb picture as it is now: a slider that never gets this call
    // keeps an inset of 0, even a horizontal one.
    m_thumbInset = Extent() / 2;
}

void SkinSlider::SetSelection(int start, int end)
{
    // Only the difference of the two counts for the thumb: 10 to 110 gives the same 100 pixels of
    // travel as 0 to 100.
    m_selStart = start;
    m_selEnd = end;
    update();
}

int SkinSlider::Extent() const
{
    return m_vertical ? m_thumbPicture.Height() : m_thumbPicture.Width();
}

int SkinSlider::ThumbOffset() const
{
    const int p = value();
    const int m0 = minimum(), m1 = maximum();
    // An empty range would divide by zero. Otherwise, for example, value 50 in a range of 0 to 200
    // with 100 pixels of travel gives 50 * 100 / 200 = 25.
    if (m1 == m0)
        return p;
    // Integer arithmetic truncating towards zero, in 64 bits so long
    // messages cannot overflow.
    return static_cast<int>(qint64(p) * (m_selEnd - m_selStart) / (m1 - m0));
}

QRect SkinSlider::ThumbRect() const
{
    const int at = m_thumbInset + ThumbOffset();
    if (m_vertical)
        return QRect(0, at, m_thumbPicture.Width(), m_thumbPicture.Height());
    return QRect(at, 0, m_thumbPicture.Width(), m_thumbPicture.Height());
}

void SkinSlider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    m_channelPicture.Draw(0, 0, p);
    const QRect thumb = ThumbRect();
    (m_pressed ? m_pressedThumbPicture : m_thumbPicture).Draw(thumb.x(), thumb.y(), p);
}

int SkinSlider::Along(const QPointF& point) const
{
    // Rounds down, so a point just before the slider's edge (-0.5) becomes -1 and not 0.
    return qFloor(m_vertical ? point.y() : point.x());
}

int SkinSlider::PageSize() const
{
    // At least 1, so that a short range still pages: 0 to 3 gives 3 / 5 = 0, raised to 1.
    return m_pageSize > 0 ? m_pageSize : qMax(1, (maximum() - minimum()) / 5);
}

int SkinSlider::PositionAt(int offset) const
{
    const int m0 = minimum(), m1 = maximum();
    const int travel = m_selEnd - m_selStart;
    qint64 p = offset;
    // Adding half the travel rounds to the nearest position: offset 33 of 100 pixels in a range of
    // 0 to 10 gives (330 + 50) / 100 = 3. The bounds below catch a pointer dragged past either
    // end.
    if (m1 != m0 && travel != 0)
        p = (qint64(offset) * (m1 - m0) + travel / 2) / travel;
    return static_cast<int>(qBound(qint64(m0), p, qint64(m1)));
}

void SkinSlider::Notify(int code, int position)
{
    // Code in the low 16 bits, position in the high 16: SB_THUMBTRACK (5) at position 300 gives
    // 0x012C0005.
    CMessageWindow::SendMessage(m_target, m_vertical ? WM_VSCROLL : WM_HSCROLL,
                                static_cast<WPARAM>((code & 0xFFFF) | ((position & 0xFFFF) << 16)),
                                static_cast<LPARAM>(m_id));
}

void SkinSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int at = Along(event->position());
    const int start = m_thumbInset + ThumbOffset();
    if (at >= start && at <= start + Extent()) {
        m_pressed = true;
        // Kept so that the thumb does not jump to put its edge under the pointer; mouseMoveEvent
        // takes it off again.
        m_grab = at - start;
        setSliderDown(true);
        update();
        return;
    }
    // A press on the channel pages towards the point.
    m_paging = true;
    const bool before = at < start;
    // One page for each press, stopped at the ends: value 90 of 0 to 100 pages by 20 to 100. The
    // notification carries position 0.
    setValue(qBound(minimum(), value() + (before ? -PageSize() : PageSize()), maximum()));
    Notify(before ? SB_PAGEUP : SB_PAGEDOWN);
}

void SkinSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed)
        return;
    const int position = PositionAt(Along(event->position()) - m_grab - m_thumbInset);
    // Several pixels can fall on one position; only a real change is reported.
    if (position != value()) {
        setValue(position);
        Notify(SB_THUMBTRACK, position);
    }
}

void SkinSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Remembered before the state is cleared: a drag ends with SB_THUMBPOSITION and then
    // SB_ENDSCROLL, a page press with SB_ENDSCROLL alone.
    const bool dragged = m_pressed;
    m_pressed = false;
    m_paging = false;
    setSliderDown(false);
    update();
    if (dragged)
        Notify(SB_THUMBPOSITION, value());
    Notify(SB_ENDSCROLL);
}

void SkinSlider::keyPressEvent(QKeyEvent* event)
{
    // The slider does not move on keys; they belong to the phone window.
    event->ignore();
}

void SkinSlider::wheelEvent(QWheelEvent* event)
{
    // QAbstractSlider would move the value on the wheel without a Notify; ignored, the event goes
    // on to the parent.
    event->ignore();
}

} // namespace zelto
