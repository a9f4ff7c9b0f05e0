#pragma once

#include "skin/SkinBitmap.h"

#include <QByteArray>
#include <QWidget>

namespace zelto {

// A line of text on a skin picture: the picture stretched over the whole
// label, the text on it at the top left. Setting the text it already shows
// does nothing.
class SkinLabel : public QWidget {
    Q_OBJECT
public:
    explicit SkinLabel(QWidget* parent = nullptr);

    void SetBitmap(int picture);
    void SetText(const QByteArray& text);
    const QByteArray& Text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SkinBitmap m_picture;
    QByteArray m_text;
};

} // namespace zelto
