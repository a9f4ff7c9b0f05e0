/*
 * Paints a text over a stretched picture: the setters only store a value and schedule a repaint,
 * and paintEvent does all the drawing.
 */
#include "skin/SkinLabel.h"

#include <QPainter>

namespace zelto {

SkinLabel::SkinLabel(QWidget* parent) : QWidget(parent)
{
    // Qt no longer clears the background, so paintEvent has to cover the whole rectangle itself,
    // picture or not.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SkinLabel::SetBitmap(int picture)
{
    m_picture.Load(picture);
    update();
}

void SkinLabel::SetText(const QByteArray& text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(QString::fromUtf8(text));
    update();
}

void SkinLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_picture.IsEmpty())
        p.fillRect(rect(), palette().window());
    else
        m_picture.DrawStretched(0, 0, width(), height(), p);
    p.setPen(Qt::black);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QString::fromUtf8(m_text));
}

} // namespace zelto
