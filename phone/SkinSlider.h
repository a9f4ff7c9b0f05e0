#pragma once

#include "platform/MessageWindow.h"
#include "platform/UserMessages.h"
#include "skin/SkinBitmap.h"

#include <QAbstractSlider>

namespace zelto {

// Scroll notifications of a slider to its parent (WM_HSCROLL / WM_VSCROLL:
// wParam = code | position << 16, lParam = the slider's id).
enum SliderScroll : int {
    SB_LINEUP = 0,
    SB_LINEDOWN = 1,
    SB_PAGEUP = 2,
    SB_PAGEDOWN = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5,
    SB_TOP = 6,
    SB_BOTTOM = 7,
    SB_ENDSCROLL = 8,
};

// A slider drawn from skin pictures: the phone window's message scroll bar
// and playback position bar. It keeps a range (the unit of the position), a
// selection range (the thumb's travel in pixels) and a position; it draws a
// channel picture and over it a thumb picture, or the pressed thumb while
// the left button holds the thumb. A press on the channel pages, a drag of
// the thumb tracks; each move is reported to the parent window, which owns
// the slider. Keys never reach it: they stay with the phone window.
class SkinSlider : public QAbstractSlider {
    Q_OBJECT
public:
    explicit SkinSlider(QWidget* parent = nullptr, int id = 0);

    // Loads the three pictures unless any is loaded already.
    void SetBitmaps(int channel, int thumb, int pressedThumb);
    void SetVertical(bool vertical);
    void SetSelection(int start, int end);
    // Paging distance; 0 (the default) means a fifth of the range.
    void SetPageSize(int size) { m_pageSize = size; }
    // Where the notifications go when the parent is not a message window.
    void SetNotifyTarget(WindowHandle target) { m_target = target; }

    int Id() const { return m_id; }
    bool IsVertical() const { return m_vertical; }
    bool IsPressed() const { return m_pressed; }
    int SelectionStart() const { return m_selStart; }
    int SelectionEnd() const { return m_selEnd; }
    int ThumbInset() const { return m_thumbInset; }
    int ThumbLength() const { return m_thumbLength; }
    // Pixel offset of the thumb from its place at position 0.
    int ThumbOffset() const;
    // Where the thumb is drawn, in the slider's coordinates.
    QRect ThumbRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    int Along(const QPointF& point) const;
    int Extent() const;
    int PageSize() const;
    int PositionAt(int offset) const;
    void Notify(int code, int position = 0);

    int m_id = 0;
    WindowHandle m_target = 0;
    SkinBitmap m_channelPicture;
    SkinBitmap m_thumbPicture;
    SkinBitmap m_pressedThumbPicture;
    bool m_vertical = false;
    bool m_pressed = false;
    bool m_paging = false;
    int m_thumbInset = 0;
    int m_thumbLength = 0;
    int m_selStart = 0;
    int m_selEnd = 0;
    int m_pageSize = 0;
    int m_grab = 0; // where on the thumb the drag took hold
};

} // namespace zelto
