/*
 * Paints small single-colour icons with QPainter, taking sizes and offsets as fractions of the box
 * width, called s throughout, so a glyph scales with its box. Outlined shapes get their pen from
 * linePen; solid ones are filled. DrawHandset and DrawPencil move the painter's coordinate system
 * and restore its state afterwards, while the others draw in the caller's coordinates and leave
 * the pen and brush they set on the painter. No render hint is set here, so antialiasing is up to
 * the caller.
 */
#include "ArtGlyphs.h"

#include <QPainterPath>

#include <cmath>

namespace artgen {

namespace {

// Round caps reach half the pen width past each end point, so the glyphs keep their end points
// away from the box edge. A 0.09 s pen on a line at 0.08 s, for example, paints from 0.035 s.
QPen linePen(const QColor& c, qreal w)
{
    QPen pen(c, w);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

} // namespace

// The origin is moved to the box centre first, so angle turns the receiver about its middle,
// clockwise when positive because Qt's y axis points down.
void DrawHandset(QPainter& p, const QRectF& box, const QColor& colour, qreal angle)
{
    // A receiver: a curved grip with an ear cup and a mouth cup, drawn
    // along the diagonal as phones are usually shown.
    const qreal s = box.width();
    p.save();
    p.translate(box.center());
    p.rotate(angle);
    QPainterPath path;
    path.moveTo(-0.36 * s, -0.20 * s);
    path.cubicTo(-0.36 * s, 0.20 * s, -0.20 * s, 0.36 * s, 0.20 * s, 0.36 * s);
    QPainterPathStroker stroker;
    stroker.setWidth(0.17 * s);
    stroker.setCapStyle(Qt::RoundCap);
    QPainterPath grip = stroker.createStroke(path);
    QPainterPath cups;
    // Ear cup (upper left) and mouth cup (lower right).
    QTransform t;
    cups.addRoundedRect(QRectF(-0.48 * s, -0.40 * s, 0.26 * s, 0.30 * s), 0.09 * s, 0.09 * s);
    cups.addRoundedRect(QRectF(0.10 * s, 0.22 * s, 0.30 * s, 0.26 * s), 0.09 * s, 0.09 * s);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The grip was stroked into a filled outline so that it can be united with the cups. The
    // overlaps are then painted once, and a translucent colour shows no darker patches there.
    p.drawPath(grip.united(cups));
    p.restore();
}

void DrawEnvelope(QPainter& p, const QRectF& box, const QColor& colour)
{
    const qreal s = box.width();
    const QRectF r(box.left() + 0.08 * s, box.top() + 0.22 * s, 0.84 * s, 0.58 * s);
    p.setPen(linePen(colour, 0.09 * s));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, 0.06 * s, 0.06 * s);
    QPainterPath flap;
    flap.moveTo(r.left() + 0.04 * s, r.top() + 0.05 * s);
    flap.lineTo(r.center().x(), r.top() + 0.34 * s);
    flap.lineTo(r.right() - 0.04 * s, r.top() + 0.05 * s);
    p.drawPath(flap);
}

void DrawBook(QPainter& p, const QRectF& box, const QColor& colour)
{
    const qreal s = box.width();
    p.setPen(linePen(colour, 0.09 * s));
    p.setBrush(Qt::NoBrush);
    // Sits right of centre to leave room for the tabs, which start 0.08 s outside its left edge,
    // at 0.12 s of the box.
    const QRectF r(box.left() + 0.2 * s, box.top() + 0.1 * s, 0.62 * s, 0.8 * s);
    p.drawRoundedRect(r, 0.06 * s, 0.06 * s);
    p.drawLine(QPointF(r.left() + 0.16 * s, r.top()), QPointF(r.left() + 0.16 * s, r.bottom()));
    // Index tabs on the binding side.
    p.drawLine(QPointF(r.left() - 0.08 * s, r.top() + 0.2 * s),
               QPointF(r.left() + 0.04 * s, r.top() + 0.2 * s));
    p.drawLine(QPointF(r.left() - 0.08 * s, r.top() + 0.4 * s),
               QPointF(r.left() + 0.04 * s, r.top() + 0.4 * s));
    p.drawLine(QPointF(r.left() - 0.08 * s, r.top() + 0.6 * s),
               QPointF(r.left() + 0.04 * s, r.top() + 0.6 * s));
}

void DrawPerson(QPainter& p, const QRectF& box, const QColor& colour)
{
    const qreal s = box.width();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(box.center().x(), box.top() + 0.32 * s), 0.19 * s, 0.19 * s);
    QPainterPath body;
    body.moveTo(box.left() + 0.14 * s, box.bottom() - 0.08 * s);
    // With both control points at one height, the curve climbs three quarters of the way to them:
    // in a square box, from 0.92 s towards 0.52 s, it peaks at 0.62 s. The head ends at 0.32 +
    // 0.19 = 0.51 s, so a gap separates it from the shoulders.
    body.cubicTo(box.left() + 0.14 * s, box.top() + 0.52 * s, box.right() - 0.14 * s, box.top() + 0.52 * s,
                 box.right() - 0.14 * s, box.bottom() - 0.08 * s);
    body.closeSubpath();
    p.drawPath(body);
}

void DrawPersonAdd(QPainter& p, const QRectF& box, const QColor& colour)
{
    const qreal s = box.width();
    // The person's box starts 0.08 s left of the edge, but the body is inset by 0.14 * 0.9 s, so
    // it begins near 0.046 s, still inside. The shift makes room for the plus: the head ends near
    // 0.54 s and the plus begins near 0.6 s.
    DrawPerson(p, QRectF(box.left() - 0.08 * s, box.top() + 0.06 * s, 0.9 * s, 0.9 * s), colour);
    DrawPlus(p, QRectF(box.right() - 0.46 * s, box.top(), 0.46 * s, 0.46 * s), colour);
}

void DrawGear(QPainter& p, const QRectF& box, const QColor& colour)
{
    const qreal s = box.width();
    const QPointF c = box.center();
    QPainterPath gear;
    const int teeth = 8;
    for (int i = 0; i < teeth * 2; ++i) {
        // Steps are 22.5 degrees apart, even ones on the outer radius as teeth and odd ones on the
        // inner as gaps. Each covers about 10.2 degrees either side of its middle; at 11.25
        // neighbours would meet. Step 0 ends at 10.2 and step 1 starts at 12.3 degrees, and the
        // line between them is the tooth's sloping side.
        const qreal a0 = (i * M_PI) / teeth - M_PI / (teeth * 2.2);
        const qreal a1 = (i * M_PI) / teeth + M_PI / (teeth * 2.2);
        const qreal r = (i % 2 == 0) ? 0.47 * s : 0.36 * s;
        const QPointF p0(c.x() + r * std::cos(a0), c.y() + r * std::sin(a0));
        const QPointF p1(c.x() + r * std::cos(a1), c.y() + r * std::sin(a1));
        // The first point must open the path, since lineTo on an empty QPainterPath starts from
        // (0, 0).
        if (i == 0)
            gear.moveTo(p0);
        else
            gear.lineTo(p0);
        gear.lineTo(p1);
    }
    gear.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(c, 0.15 * s, 0.15 * s);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The hole is cut out, not painted over, so the background shows through it.
    p.drawPath(gear.subtracted(hole));
}

void DrawQuestion(QPainter& p, const QRectF& box, const QColor& colour)
{
    const qreal s = box.width();
    p.setPen(linePen(colour, 0.09 * s));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(box.adjusted(0.06 * s, 0.06 * s, -0.06 * s, -0.06 * s));
    QPainterPath q;
    q.moveTo(box.left() + 0.36 * s, box.top() + 0.38 * s);
    q.cubicTo(box.left() + 0.36 * s, box.top() + 0.2 * s, box.left() + 0.66 * s, box.top() + 0.2 * s,
              box.left() + 0.64 * s, box.top() + 0.40 * s);
    q.cubicTo(box.left() + 0.62 * s, box.top() + 0.52 * s, box.left() + 0.5 * s, box.top() + 0.5 * s,
              box.left() + 0.5 * s, box.top() + 0.62 * s);
    p.drawPath(q);
    // Without a pen the dot keeps its exact radius. Its top is at 0.70 s, clear of the stem's
    // round cap, which ends at 0.62 + 0.045 = 0.665 s.
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(box.left() + 0.5 * s, box.top() + 0.76 * s), 0.06 * s, 0.06 * s);
}

void DrawTrash(QPainter& p, const QRectF& box, const QColor& colour)
{
    const qreal s = box.width();
    p.setPen(linePen(colour, 0.09 * s));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(box.left() + 0.16 * s, box.top() + 0.26 * s),
               QPointF(box.right() - 0.16 * s, box.top() + 0.26 * s));
    p.drawLine(QPointF(box.left() + 0.4 * s, box.top() + 0.14 * s),
               QPointF(box.right() - 0.4 * s, box.top() + 0.14 * s));
    // Left open at the top because the lid closes it: the lid's stroke reaches down to 0.305 s and
    // meets the sides, which start at 0.3 s.
    QPainterPath can;
    can.moveTo(box.left() + 0.24 * s, box.top() + 0.3 * s);
    can.lineTo(box.left() + 0.3 * s, box.bottom() - 0.12 * s);
    can.lineTo(box.right() - 0.3 * s, box.bottom() - 0.12 * s);
    can.lineTo(box.right() - 0.24 * s, box.top() + 0.3 * s);
    p.drawPath(can);
    p.drawLine(QPointF(box.center().x(), box.top() + 0.42 * s),
               QPointF(box.center().x(), box.bottom() - 0.24 * s));
}

void DrawPlay(QPainter& p, const QRectF& box, const QColor& colour)
{
    const qreal s = box.width();
    QPainterPath tri;
    tri.moveTo(box.left() + 0.3 * s, box.top() + 0.2 * s);
    tri.lineTo(box.right() - 0.18 * s, box.center().y());
    tri.lineTo(box.left() + 0.3 * s, box.bottom() - 0.2 * s);
    tri.closeSubpath();
    // Outlining the filled triangle in its own colour rounds the corners and enlarges it by 0.03 s
    // on each side.
    p.setPen(linePen(colour, 0.06 * s));
    p.setBrush(colour);
    p.drawPath(tri);
}

void DrawStop(QPainter& p, const QRectF& box, const QColor& colour)
{
    const qreal s = box.width();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(box.adjusted(0.24 * s, 0.24 * s, -0.24 * s, -0.24 * s), 0.06 * s, 0.06 * s);
}

void DrawSpeaker(QPainter& p, const QRectF& box, const QColor& colour)
{
    const qreal s = box.width();
    QPainterPath cone;
    cone.moveTo(box.left() + 0.08 * s, box.top() + 0.36 * s);
    cone.lineTo(box.left() + 0.26 * s, box.top() + 0.36 * s);
    cone.lineTo(box.left() + 0.5 * s, box.top() + 0.14 * s);
    cone.lineTo(box.left() + 0.5 * s, box.bottom() - 0.14 * s);
    cone.lineTo(box.left() + 0.26 * s, box.bottom() - 0.36 * s);
    cone.lineTo(box.left() + 0.08 * s, box.bottom() - 0.36 * s);
    cone.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(cone);
    p.setPen(linePen(colour, 0.08 * s));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so both
    // arcs run from 50 degrees below the horizontal to 50 above, facing away from the cone.
    p.drawArc(QRectF(box.left() + 0.36 * s, box.top() + 0.3 * s, 0.32 * s, 0.4 * s), -50 * 16, 100 * 16);
    p.drawArc(QRectF(box.left() + 0.34 * s, box.top() + 0.14 * s, 0.56 * s, 0.72 * s), -50 * 16, 100 * 16);
}

void DrawMic(QPainter& p, const QRectF& box, const QColor& colour)
{
    const qreal s = box.width();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(box.center().x() - 0.14 * s, box.top() + 0.06 * s, 0.28 * s, 0.5 * s), 0.14 * s,
                      0.14 * s);
    p.setPen(linePen(colour, 0.08 * s));
    p.setBrush(Qt::NoBrush);
    // Half a turn anticlockwise from nine o'clock passes through the bottom and cradles the
    // capsule. Its lowest point is 0.16 + 0.56 = 0.72 s, exactly where the stem starts.
    p.drawArc(QRectF(box.center().x() - 0.28 * s, box.top() + 0.16 * s, 0.56 * s, 0.56 * s), 180 * 16,
              180 * 16);
    p.drawLine(QPointF(box.center().x(), box.top() + 0.72 * s),
               QPointF(box.center().x(), box.bottom() - 0.08 * s));
    p.drawLine(QPointF(box.center().x() - 0.16 * s, box.bottom() - 0.08 * s),
               QPointF(box.center().x() + 0.16 * s, box.bottom() - 0.08 * s));
}

void DrawChevron(QPainter& p, const QRectF& box, const QColor& colour, bool up)
{
    const qreal s = box.width();
    const qreal dy = up ? -1 : 1;
    const QPointF c = box.center();
    QPainterPath v;
    // As y grows downwards, a dy of 1 puts the ends 0.12 s above the centre and the tip 0.14 s
    // below it; -1 mirrors this.
    v.moveTo(c.x() - 0.26 * s, c.y() - dy * 0.12 * s);
    v.lineTo(c.x(), c.y() + dy * 0.14 * s);
    v.lineTo(c.x() + 0.26 * s, c.y() - dy * 0.12 * s);
    p.setPen(linePen(colour, 0.13 * s));
    p.setBrush(Qt::NoBrush);
    p.drawPath(v);
}

void DrawPlus(QPainter& p, const QRectF& box, const QColor& colour)
{
    const qreal s = box.width();
    p.setPen(linePen(colour, 0.14 * s));
    const QPointF c = box.center();
    p.drawLine(QPointF(c.x() - 0.3 * s, c.y()), QPointF(c.x() + 0.3 * s, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - 0.3 * s), QPointF(c.x(), c.y() + 0.3 * s));
}

void DrawMinus(QPainter& p, const QRectF& box, const QColor& colour)
{
    const qreal s = box.width();
    p.setPen(linePen(colour, 0.14 * s));
    const QPointF c = box.center();
    p.drawLine(QPointF(c.x() - 0.3 * s, c.y()), QPointF(c.x() + 0.3 * s, c.y()));
}

void DrawCross(QPainter& p, const QRectF& box, const QColor& colour)
{
    const qreal s = box.width();
    p.setPen(linePen(colour, 0.13 * s));
    const QPointF c = box.center();
    p.drawLine(QPointF(c.x() - 0.24 * s, c.y() - 0.24 * s), QPointF(c.x() + 0.24 * s, c.y() + 0.24 * s));
    p.drawLine(QPointF(c.x() - 0.24 * s, c.y() + 0.24 * s), QPointF(c.x() + 0.24 * s, c.y() - 0.24 * s));
}

void DrawVoicemail(QPainter& p, const QRectF& box, const QColor& colour)
{
    // Two reels joined along their bottoms: the voice-mail sign.
    const qreal s = box.width();
    const qreal r = 0.17 * s;
    const qreal cy = box.center().y();
    p.setPen(linePen(colour, 0.09 * s));
    p.setBrush(Qt::NoBrush);
    // The reels' inner edges lie at 0.43 s and 0.57 s, so after the pen's width a gap of 0.05 s
    // remains between them.
    p.drawEllipse(QPointF(box.left() + 0.26 * s, cy), r, r);
    p.drawEllipse(QPointF(box.right() - 0.26 * s, cy), r, r);
    p.drawLine(QPointF(box.left() + 0.26 * s, cy + r), QPointF(box.right() - 0.26 * s, cy + r));
}

void DrawPencil(QPainter& p, const QRectF& box, const QColor& colour)
{
    const qreal s = box.width();
    p.save();
    p.translate(box.center());
    // The pencil is laid out upright with its tip at the bottom; this clockwise turn swings the
    // tip to the lower left.
    p.rotate(45);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(-0.1 * s, -0.44 * s, 0.2 * s, 0.62 * s), 0.04 * s, 0.04 * s);
    QPainterPath tip;
    tip.moveTo(-0.1 * s, 0.24 * s);
    tip.lineTo(0.1 * s, 0.24 * s);
    tip.lineTo(0, 0.44 * s);
    tip.closeSubpath();
    p.drawPath(tip);
    p.restore();
}

void DrawForward(QPainter& p, const QRectF& box, const QColor& colour)
{
    const qreal s = box.width();
    p.setPen(linePen(colour, 0.1 * s));
    p.setBrush(Qt::NoBrush);
    QPainterPath a;
    a.moveTo(box.left() + 0.14 * s, box.bottom() - 0.2 * s);
    a.cubicTo(box.left() + 0.14 * s, box.top() + 0.42 * s, box.left() + 0.36 * s, box.top() + 0.38 * s,
              box.right() - 0.2 * s, box.top() + 0.38 * s);
    p.drawPath(a);
    QPainterPath head;
    head.moveTo(box.right() - 0.38 * s, box.top() + 0.2 * s);
    // The tip lies 0.04 s beyond the shaft's end, which keeps the shaft's round cap hidden within
    // the stroke of the head.
    head.lineTo(box.right() - 0.16 * s, box.top() + 0.38 * s);
    head.lineTo(box.right() - 0.38 * s, box.top() + 0.56 * s);
    p.drawPath(head);
}

} // namespace artgen
