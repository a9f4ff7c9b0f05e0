/*
 * Shows the icon through QSystemTrayIcon, but makes it only after the first paint or a time limit.
 * Add notes what is wanted and leaves a waiter behind, whose callback, Make, builds the icon from
 * the noted fields. Until then the setters only change those fields; afterwards they also pass the
 * change to the live icon. Clicks are translated to mouse messages and posted to the window given
 * to Add.
 */
#include "phone/TrayIcon.h"

#include "platform/UserMessages.h"
#include "skin/SkinResources.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <utility>

namespace zelto {

namespace {

// The picture with the do-not-disturb mark (a red disc with a white bar)
// over its lower right corner, at each size the picture has.
QIcon MarkedIcon(const QIcon& plain)
{
    QIcon marked;
    QList<QSize> sizes = plain.availableSizes();
    // An icon may name no sizes, as an empty one does; the mark is then drawn alone on a clear 16
    // by 16 picture.
    if (sizes.isEmpty())
        sizes << QSize(16, 16);
    for (const QSize& size : sizes) {
        QPixmap pixmap = plain.pixmap(size);
        if (pixmap.isNull()) {
            pixmap = QPixmap(size);
            pixmap.fill(Qt::transparent);
        }
        // Painted in the pixmap's own units (a twice-size one has two
        // pixels to each).
        const QSizeF units = pixmap.deviceIndependentSize();
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // For a picture 16 units wide the disc is 9.6 across, with its corner at 6.4, 6.4.
        const qreal d = units.width() * 0.6;
        const QRectF disc(units.width() - d, units.height() - d, d, d);
        p.setPen(QPen(Qt::white, d / 10));
        p.setBrush(QColor(0xCC, 0x00, 0x00));
        // Drawn in by half the pen's width, so that the white outline stays within the disc's
        // square and is not cut at the picture's edge.
        p.drawEllipse(disc.adjusted(d / 20, d / 20, -d / 20, -d / 20));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(disc.left() + d * 0.25, disc.center().y() - d * 0.08, d * 0.5, d * 0.16));
        // The painter must let go of the pixmap before the icon takes its copy.
        p.end();
        marked.addPixmap(pixmap);
    }
    return marked;
}

// Calls back once, at the first paint of any widget of the application.
class FirstPaintWaiter : public QObject {
public:
    explicit FirstPaintWaiter(std::function<void()> done) : m_done(std::move(done))
    {
        // A filter on the application object sees the events of every object in the main thread,
        // so it need not know which window paints first.
        qApp->installEventFilter(this);
        QTimer::singleShot(500, this, [this] { Fire(); });
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The filter runs before the widget gets the event; the zero timer puts Fire off until
        // control is back in the event loop, after this paint. Returning false lets the event
        // through.
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, this, [this] { Fire(); });
        return false;
    }

private:
    void Fire()
    {
        qApp->removeEventFilter(this);
        // Several paints and the half-second timer may each call Fire; taking the callback out
        // leaves it empty, so it runs once.
        if (auto done = std::exchange(m_done, nullptr))
            done();
    }

    std::function<void()> m_done;
};

} // namespace

CTrayIcon::CTrayIcon() = default;

CTrayIcon::~CTrayIcon()
{
    Remove();
}

void CTrayIcon::Add(int iconId, WindowHandle notify, int picture, const QString& tip)
{
    m_iconId = iconId;
    m_notify = notify;
    m_picture = picture;
    m_tip = tip;
    m_wanted = true;
    // With a live icon there is nothing to wait for: the new values are shown at once.
    if (m_icon) {
        Make();
        return;
    }
    // A second Add before the first paint only replaces the fields; the waiter already there will
    // use them.
    if (!m_waiter)
        m_waiter = std::make_unique<FirstPaintWaiter>([this] { Make(); });
}

void CTrayIcon::Make()
{
    if (!m_wanted)
        return;
    if (!m_icon) {
        m_icon = std::make_unique<QSystemTrayIcon>();
        // Connected once for each icon made. The lambda reads the window and icon id at the click,
        // so a later Add redirects it.
        QObject::connect(
            m_icon.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
                int mouse = 0;
                switch (reason) {
                case QSystemTrayIcon::DoubleClick:
                    mouse = kLeftButtonDoubleClick;
                    break;
                case QSystemTrayIcon::Trigger:
                    mouse = kLeftButtonUp;
                    break;
                case QSystemTrayIcon::Context:
                    mouse = kRightButtonUp;
                    break;
                // Other reasons, such as a middle click, post nothing.
                default:
                    return;
                }
                CMessageWindow::PostMessage(m_notify, WM_TRAY_NOTIFY, static_cast<WPARAM>(m_iconId), mouse);
            });
    }
    m_icon->setIcon(IconFor(m_picture));
    m_icon->setToolTip(m_tip);
    // The tray host opens the menu by itself on a right click (an XEmbed
    // tray through Qt, a StatusNotifierItem host over D-Bus).
    m_icon->setContextMenu(m_menu);
    // Shown after the picture is set, as Qt warns about a tray icon shown without one.
    m_icon->show();
}

const QIcon& CTrayIcon::IconFor(int picture)
{
    auto it = m_icons.find(picture);
    if (it == m_icons.end()) {
        // Clearing the mark's bit makes the inner call find or load the plain picture, so the
        // recursion goes one level deep. 168 with the mark is 65704, cached beside 168. References
        // to map entries stay valid as others are added.
        if (picture & kDoNotDisturbMark)
            it = m_icons.emplace(picture, MarkedIcon(IconFor(picture & ~kDoNotDisturbMark))).first;
        else
            it = m_icons.emplace(picture, SkinResources::Icon(picture)).first;
    }
    return it->second;
}

void CTrayIcon::SetPicture(int picture)
{
    // Setting an unchanged picture again would only bother the tray host.
    if (picture == m_picture)
        return;
    m_picture = picture;
    if (m_icon)
        m_icon->setIcon(IconFor(picture));
}

void CTrayIcon::SetTip(const QString& tip)
{
    if (tip == m_tip)
        return;
    m_tip = tip;
    if (m_icon)
        m_icon->setToolTip(tip);
}

void CTrayIcon::Remove()
{
    m_wanted = false;
    // Destroying the waiter also cancels its timers, so a Remove before the first paint leaves no
    // late Make. The menu and the decoded pictures stay for another Add.
    m_waiter.reset();
    if (m_icon)
        m_icon->hide();
    m_icon.reset();
}

void CTrayIcon::SetMenu(QMenu* menu)
{
    m_menu = menu;
    if (m_icon)
        m_icon->setContextMenu(menu);
}

void CTrayIcon::ShowMenu()
{
    // Opened by the host already (SetMenu).
}

bool CTrayIcon::IsAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace zelto
