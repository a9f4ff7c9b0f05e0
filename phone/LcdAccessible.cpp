/*
 * Gives assistive technology a readable text for a screen that is only painted pixels. The first
 * CLcdAccessibleArea installs a factory with Qt, which then wraps such an area in an accessible
 * object when one is asked for. That object keeps no text of its own: it fetches the current text
 * through the area from the screen. ScreenChanged compares this text with the last one announced
 * and sends an update only when they differ.
 */
#include "phone/LcdAccessible.h"

#include "phone/LcdScreen.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace zelto {

namespace {

class LcdAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit LcdAccessible(CLcdAccessibleArea* area) : QAccessibleWidget(area, QAccessible::StaticText) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters because the result travels as a void pointer: the text interface is the
        // second base class, so its address differs from that of the object.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return QStringLiteral("Screen");
        case QAccessible::Value:
        case QAccessible::Description:
            return area()->Text();
        default:
            return QAccessibleWidget::text(t);
        }
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.focusable = false;
        return s;
    }

    // The text interface: the whole screen as one text, a line per line.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    // A negative or too large end means the end of the text, and start is then held between 0 and
    // end. With 20 characters, (15, -1) gives the last five and (30, 10) gives an empty string.
    QString text(int start, int end) const override
    {
        const QString all = area()->Text();
        if (end < 0 || end > all.size())
            end = static_cast<int>(all.size());
        start = qBound(0, start, end);
        return all.mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(area()->Text().size()); }
    QRect characterRect(int) const override { return rect(); }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override
    {
        *start = *end = offset;
        return {};
    }

private:
    // The cast holds because the factory creates this object only for an area.
    CLcdAccessibleArea* area() const { return static_cast<CLcdAccessibleArea*>(widget()); }
};

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    // Qt passes the class name with its namespace, so renaming either one means changing this
    // string too. A null result lets Qt go on to other factories.
    if (className == QLatin1String("zelto::CLcdAccessibleArea") && object && object->isWidgetType())
        return new LcdAccessible(static_cast<CLcdAccessibleArea*>(object));
    return nullptr;
}

} // namespace

CLcdAccessibleArea::CLcdAccessibleArea(const CLcdScreen* screen, QWidget* parent)
    : QWidget(parent), m_screen(screen)
{
    // The static initialiser runs once, so further areas do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Screen"));
}

QString CLcdAccessibleArea::Text() const
{
    return m_screen ? m_screen->PlainText() : QString();
}

void CLcdAccessibleArea::ScreenChanged()
{
    // Only with a screen reader listening: building the text on every
    // paint would cost for nothing.
    if (!QAccessible::isActive())
        return;
    const QString now = Text();
    if (now == m_announced)
        return;
    // The event needs the old text as well as the new, so it is built before m_announced is
    // overwritten.
    QAccessibleTextUpdateEvent event(this, 0, m_announced, now);
    m_announced = now;
    QAccessible::updateAccessibility(&event);
}

} // namespace zelto
