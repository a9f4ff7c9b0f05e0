// The reference of the start-up benchmark: a bare Qt window with one label,
// which says on standard error when it first paints. Said from the event
// loop after the paint, as the phone says it: once the picture has gone to
// the screen, not while it is still being drawn.

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <cstdio>

namespace {
class Label : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QLabel::paintEvent(event);
        if (!m_painted) {
            m_painted = true;
            QTimer::singleShot(0, this, [] {
                std::fprintf(stderr, "zelto-probe: first-paint\n");
                std::fflush(stderr);
            });
        }
    }

private:
    bool m_painted = false;
};
} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    Label label(QStringLiteral("A bare Qt window"));
    label.resize(500, 300);
    label.show();
    return QApplication::exec();
}
