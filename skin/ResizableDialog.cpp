#include "skin/ResizableDialog.h"

#include <QPaintEvent>
#include <QResizeEvent>
#include <QSizeGrip>

namespace zelto {

namespace {

// The grip works but draws nothing: the skin paints its own corner.
class QuietGrip : public QSizeGrip {
public:
    using QSizeGrip::QSizeGrip;

protected:
    void paintEvent(QPaintEvent*) override {}
};

} // namespace

CResizableDialog::CResizableDialog(QSize creationSize, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), m_minimum(creationSize)
{
    // The controls are placed for the creation size: changes count from it,
    // also one made before the window is first shown.
    m_last = creationSize;
    resize(creationSize);
    setMinimumSize(creationSize);
    m_grip = new QuietGrip(this);
    m_grip->resize(16, 16);
    m_grip->setCursor(Qt::SizeFDiagCursor);
}

CResizableDialog::~CResizableDialog() = default;

void CResizableDialog::AddAnchor(QWidget* control, int flags)
{
    if (flags == 0 || !control)
        return;
    m_anchors.push_back(Entry{control, flags});
}

void CResizableDialog::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (isMinimized())
        return; // the last size stays, so restoring moves nothing
    ApplyAnchors(event->size());
}

void CResizableDialog::ApplyAnchors(QSize now)
{
    m_grip->move(now.width() - m_grip->width(), now.height() - m_grip->height());
    m_grip->raise();
    if (!m_last.isEmpty() && now != m_last) {
        const int dx = now.width() - m_last.width();
        const int dy = now.height() - m_last.height();
        for (const Entry& e : m_anchors) {
            if (!e.control)
                continue;
            QRect r = e.control->geometry();
            if (e.flags & StretchRight)
                r.setRight(r.right() + dx);
            else if (e.flags & MoveRight)
                r.translate(dx, 0);
            if (e.flags & StretchDown)
                r.setBottom(r.bottom() + dy);
            else if (e.flags & MoveDown)
                r.translate(0, dy);
            e.control->setGeometry(r);
        }
    }
    m_last = now;
}

} // namespace zelto
