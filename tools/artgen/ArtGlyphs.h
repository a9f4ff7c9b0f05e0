/*
 * Declares free functions that each paint one icon through the caller's QPainter. Sizes follow the
 * box width alone, so in a box that is not square the glyph is not stretched to fit the height.
 */
#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>

// Line icons of the skin, drawn into a square box with the given colour.
// Used by the artwork generator only.
namespace artgen {

// angle is in degrees, clockwise about the box centre; 0 gives the receiver with its ear cup at
// the upper left.
void DrawHandset(QPainter& p, const QRectF& box, const QColor& colour, qreal angle = 0);
void DrawEnvelope(QPainter& p, const QRectF& box, const QColor& colour);
void DrawBook(QPainter& p, const QRectF& box, const QColor& colour);
void DrawPerson(QPainter& p, const QRectF& box, const QColor& colour);
void DrawGear(QPainter& p, const QRectF& box, const QColor& colour);
void DrawQuestion(QPainter& p, const QRectF& box, const QColor& colour);
void DrawTrash(QPainter& p, const QRectF& box, const QColor& colour);
void DrawPlay(QPainter& p, const QRectF& box, const QColor& colour);
void DrawStop(QPainter& p, const QRectF& box, const QColor& colour);
void DrawSpeaker(QPainter& p, const QRectF& box, const QColor& colour);
void DrawMic(QPainter& p, const QRectF& box, const QColor& colour);
// The tip points up when up is true and down otherwise.
void DrawChevron(QPainter& p, const QRectF& box, const QColor& colour, bool up);
void DrawPlus(QPainter& p, const QRectF& box, const QColor& colour);
void DrawMinus(QPainter& p, const QRectF& box, const QColor& colour);
void DrawCross(QPainter& p, const QRectF& box, const QColor& colour);
void DrawVoicemail(QPainter& p, const QRectF& box, const QColor& colour);
void DrawPencil(QPainter& p, const QRectF& box, const QColor& colour);
void DrawForward(QPainter& p, const QRectF& box, const QColor& colour);
void DrawPersonAdd(QPainter& p, const QRectF& box, const QColor& colour);

} // namespace artgen
