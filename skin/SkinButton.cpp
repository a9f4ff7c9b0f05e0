/*
 * Turns mouse, keyboard and timer events into a few state flags, from which each paint chooses the
 * picture anew. Creation loads the normal picture first, because the widget takes its size from
 * it. Commands leave from two places: a release inside the button and each tick of the repeat
 * timer. Mouse and keyboard share the lit flag, while separate flags remember which of them is
 * holding the button. Registered picture sets only redirect the pointers that painting reads.
 */
#include "skin/SkinButton.h"

#include "platform/UserMessages.h"

#include <QMouseEvent>
#include <QPainter>

namespace zelto {

SkinButton::SkinButton()
    : m_ownNormal(std::make_unique<SkinBitmap>()), m_ownPressed(std::make_unique<SkinBitmap>())
{
    m_normalImage = m_ownNormal.get();
    m_pressedImage = m_ownPressed.get();
    // Without tracking, Qt sends moves only while a mouse button is down, and hover could not
    // follow the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    hide();
}

SkinButton::~SkinButton() = default;

void SkinButton::Create(const SkinBitmap* background, int x, int y, QWidget* parent, int commandId,
                        QRgb transparent)
{
    m_backgroundImage = background;
    m_x = x;
    m_y = y;
    m_commandId = commandId;
    m_transparent = transparent;
    // A parent of another kind leaves m_target as it is, so a target set earlier through
    // SetCommandTarget survives.
    if (auto* window = dynamic_cast<CMessageWindow*>(parent))
        m_target = window->Handle();
    setParent(parent);
    setGeometry(x, y, m_normalImage->Width(), m_normalImage->Height());
    m_buttonEnabled = true;
    // setParent hides a widget, so showing it has to come last.
    show();
}

void SkinButton::CreateTwoImage(int normal, int pressed, const SkinBitmap* background, int x, int y,
                                QWidget* parent, int commandId, QRgb transparent)
{
    m_normalImage->Load(normal);
    m_pressedImage->LoadWhenUsed(pressed);
    m_imageCount = 2;
    Create(background, x, y, parent, commandId, transparent);
}

void SkinButton::CreateThreeImage(int normal, int pressed, int disabled, const SkinBitmap* background, int x,
                                  int y, QWidget* parent, int commandId, QRgb transparent)
{
    m_normalImage->Load(normal);
    m_pressedImage->LoadWhenUsed(pressed);
    m_disabledImage.LoadWhenUsed(disabled);
    m_imageCount = 3;
    m_isHovered = false;
    Create(background, x, y, parent, commandId, transparent);
}

void SkinButton::SetHoverImage(int picture)
{
    m_hoverImage.LoadWhenUsed(picture);
    m_hasHoverImage = true;
}

void SkinButton::SetAutoRepeat(int initialPeriod, int periodStep, int timerId)
{
    m_autoRepeat = true;
    m_initialPeriod = initialPeriod;
    m_periodStep = periodStep;
    m_repeatTimerId = timerId;
}

// The first call moves the button's own pictures into entry 0 under id -1, so the default can be
// selected again later. Only ownership moves: the bitmaps stay at their addresses, and
// m_normalImage and m_pressedImage remain valid, also when the vector grows.
void SkinButton::AddImageSet(int setId, int normal, int pressed)
{
    if (m_imageSets.empty()) {
        ImageSet first;
        first.normal = std::move(m_ownNormal);
        first.pressed = std::move(m_ownPressed);
        first.id = -1;
        m_imageSets.push_back(std::move(first));
        m_currentSetId = -1;
    }
    ImageSet set;
    set.normal = std::make_unique<SkinBitmap>();
    set.pressed = std::make_unique<SkinBitmap>();
    set.normal->LoadWhenUsed(normal);
    set.pressed->LoadWhenUsed(pressed);
    set.id = setId;
    m_imageSets.push_back(std::move(set));
}

void SkinButton::ShowSet(const ImageSet& set)
{
    m_normalImage = set.normal.get();
    if (m_imageCount >= 2)
        m_pressedImage = set.pressed.get();
    update();
}

// An unknown id changes nothing, and of two sets with the same id the one added first wins. The
// widget keeps the size it got at creation, whatever the size of the new pictures.
void SkinButton::SelectImageSet(int setId)
{
    if (setId == m_currentSetId)
        return;
    for (const ImageSet& set : m_imageSets) {
        if (set.id == setId) {
            ShowSet(set);
            m_currentSetId = setId;
            return;
        }
    }
}

void SkinButton::SelectDefaultImageSet()
{
    if (m_imageSets.empty())
        return;
    ShowSet(m_imageSets.front());
    m_currentSetId = -1;
}

void SkinButton::Enable()
{
    m_buttonEnabled = true;
    update();
}

void SkinButton::Disable()
{
    m_buttonEnabled = false;
    update();
}

// With double-click repeats off, a short key press still shows for kFlashMs. A key up after 100 ms
// leaves the button lit until the timer darkens it at 250 ms; a key held for 400 ms outlasts the
// timer, and Release darkens it.
void SkinButton::Press()
{
    m_isLit = true;
    if (!m_doubleClickRepeats) {
        m_flashPending = true;
        m_keyHold = true;
        SetTimer(kFlashTimerId, kFlashMs);
    }
    update();
}

void SkinButton::Release(bool force)
{
    m_keyHold = false;
    if (!m_flashPending || (m_isLit && force)) {
        m_isLit = false;
        update();
    }
}

// Disabled comes before lit, and lit before hover. Without a third picture a disabled button shows
// its normal face.
const SkinBitmap* SkinButton::CurrentImage() const
{
    if (!m_buttonEnabled)
        return m_imageCount == 3 ? &m_disabledImage : m_normalImage;
    if (m_isLit)
        return m_imageCount < 2 ? m_normalImage : m_pressedImage;
    if (m_isHovered && m_hasHoverImage)
        return &m_hoverImage;
    return m_normalImage;
}

void SkinButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The button's place in the parent is also the offset into the background, so the part drawn
    // lines up with the parent's own picture.
    if (m_backgroundImage)
        m_backgroundImage->DrawPart(m_x, m_y, 0, 0, p);
    CurrentImage()->DrawTransparent(p, 0, 0, m_transparent);
}

bool SkinButton::Inside(const QPoint& point) const
{
    return point.x() >= 0 && point.y() >= 0 && point.x() < width() && point.y() < height();
}

// repaint draws before it returns, whereas update only schedules a paint.
void SkinButton::RedrawNow()
{
    repaint();
}

void SkinButton::TrackHover(const QPoint& point)
{
    if (Inside(point)) {
        if (!m_isHovered) {
            m_isHovered = true;
            RedrawNow();
        }
    } else {
        m_isHovered = false;
        RedrawNow();
    }
}

void SkinButton::PostCommand()
{
    // Low word: the command id; high word 0: the button-clicked notification.
    PostMessage(m_target, WM_COMMAND, static_cast<WPARAM>(m_commandId & 0xFFFF),
                static_cast<LPARAM>(Handle()));
}

// Resetting the count makes every new hold begin at the initial period again.
void SkinButton::StartRepeat()
{
    m_repeatCount = 0;
    if (m_autoRepeat)
        SetTimer(m_repeatTimerId, m_initialPeriod);
}

void SkinButton::StopRepeat()
{
    if (m_autoRepeat)
        KillTimer(m_repeatTimerId);
}

void SkinButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_buttonEnabled)
        return;
    m_isLit = true;
    RedrawNow();
    m_buttonDown = true;
    m_isHovered = false;
    StartRepeat();
}

void SkinButton::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_buttonEnabled || !m_hasHoverImage)
        return;
    const QPoint point = event->position().toPoint();
    if (m_buttonDown) {
        if (Inside(point) && !m_isLit) {
            // Dragging back in counts as a new hold; dragging out stopped the repeat.
            StartRepeat();
            m_isLit = true;
            RedrawNow();
        } else if (!Inside(point) && m_isLit) {
            StopRepeat();
            m_isLit = false;
            RedrawNow();
        }
        return;
    }
    TrackHover(point);
}

// The command depends on where the release happens, not on m_buttonDown. The second release of a
// double click therefore posts too, unless mouseDoubleClickEvent marked it to be swallowed.
void SkinButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (m_swallowNextUp) {
        m_swallowNextUp = false;
        return;
    }
    if (!m_buttonEnabled)
        return;
    const QPoint point = event->position().toPoint();
    TrackHover(point);
    if (Inside(point)) {
        PostCommand();
        // Hover stays off after a click until the pointer next moves or enters.
        m_isHovered = false;
        RedrawNow();
    }
    m_isLit = false;
    StopRepeat();
    m_buttonDown = false;
    update();
}

void SkinButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click: no new press; with repeats off
    // its release is ignored, so a double click gives one command.
    if (event->button() == Qt::LeftButton && !m_doubleClickRepeats)
        m_swallowNextUp = true;
}

void SkinButton::enterEvent(QEnterEvent* event)
{
    if (m_buttonEnabled && m_hasHoverImage && !m_buttonDown)
        TrackHover(event->position().toPoint());
}

void SkinButton::leaveEvent(QEvent*)
{
    if (m_isHovered && !m_buttonDown) {
        m_isHovered = false;
        RedrawNow();
    }
}

void SkinButton::OnTimer(int id)
{
    if (m_autoRepeat && id == m_repeatTimerId) {
        PostCommand();
        ++m_repeatCount;
        if (m_periodStep != 0) {
            // A negative step speeds the repeat up. With 500 and -100 the periods run 500, 400,
            // 300, 200, 100; the next would be 0, which is not above kMinRepeatMs, so the timer is
            // left at 100.
            const int period = m_initialPeriod + m_repeatCount * m_periodStep;
            if (period > kMinRepeatMs)
                SetTimer(m_repeatTimerId, period);
        }
    } else if (id == kFlashTimerId) {
        m_flashPending = false;
        KillTimer(kFlashTimerId);
        // If the key is still down, the button stays lit and Release darkens it later.
        if (!m_keyHold) {
            m_isLit = false;
            update();
        }
    }
}

} // namespace zelto
