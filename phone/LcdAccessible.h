#pragma once

#include <QString>
#include <QWidget>

namespace zelto {

class CLcdScreen;

// The LCD screen as screen readers see it: the screen is drawn into the
// phone window's surface and is no widget of its own, so this invisible
// child lies over it, takes no input and paints nothing, and carries an
// accessible static text whose text interface gives the screen's lines.
// A change of what the screen shows is announced as a text update.
class CLcdAccessibleArea : public QWidget {
    Q_OBJECT
public:
    CLcdAccessibleArea(const CLcdScreen* screen, QWidget* parent);
    QString Text() const;
    // The screen drew: tells assistive technology when the text changed.
    void ScreenChanged();

protected:
    void paintEvent(QPaintEvent*) override {}

private:
    const CLcdScreen* m_screen;
    QString m_announced;
};

} // namespace zelto
