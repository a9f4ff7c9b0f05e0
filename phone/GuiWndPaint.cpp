// Painting of the phone window: the skin, the clock, the status and alert
// lines and the screen content of each display mode.

#include "phone/GuiWnd.h"

#include "phone/MessageListPart.h"
#include "phone/RecentCallsPart.h"

#include "base/DoNotDisturb.h"
#include "base/PhoneNumber.h"
#include "base/Utility.h"
#include "platform/TextFormat.h"
#include "resources/StringTable.h"
#include "session/ServiceDefaults.h"
#include "skin/FaceLayout.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QMutexLocker>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

#include <ctime>

namespace zelto {

namespace {
const QRect kClockRect = FaceLayout::kClockArea;
const QRect kStatusRect = FaceLayout::kStatusArea;
const QRect kAlertRect = FaceLayout::kAlertArea;
const QRect kLogoRect = FaceLayout::kLogoArea;
constexpr QRgb kTextColour = 0x003366;
constexpr QRgb kHighlightColour = 0xFF9900;
constexpr QRgb kAlertColour = 0xFF0000;
constexpr int kStatusLeft = 3; // the status line's text from its left edge
} // namespace

void CGuiWnd::RedrawAll()
{
    if (m_surface.isNull())
        return;
    {
        QMutexLocker lock(&m_drawLock);
        QPainter p(&m_surface);
        if (m_skin.IsLoaded())
            m_skin.Draw(0, 0, p);
    }
    DrawClock();
    DrawStatusLine();
    DrawAlertLine(m_alertText);
    RefreshLcd();
    update();
}

void CGuiWnd::paintEvent(QPaintEvent* event)
{
    // Everything is drawn into the client surface as it changes; a paint
    // only shows the part of it that was exposed.
    QPainter p(this);
    // Where the compositor does not cut the window to its shape (Wayland),
    // the corners stay transparent by not being drawn.
    if (!CanPlaceWindows() && !mask().isEmpty())
        p.setClipRegion(mask());
    const qreal dpr = m_surface.devicePixelRatio();
    for (const QRect& r : event->region()) {
        const QRectF source(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr);
        p.drawImage(QRectF(r), m_surface, source);
    }
    if (!m_facePainted && !m_surface.isNull()) {
        // Once every part of the face has been painted, the buttons (painted
        // after this) included: told from the event loop, after the flush.
        m_paintedRegion += event->region();
        const QRegion face = mask().isEmpty() ? QRegion(rect()) : mask();
        if (face.subtracted(m_paintedRegion).isEmpty()) {
            m_facePainted = true;
            QTimer::singleShot(0, this, [this] { OnFacePainted(); });
        }
    }
}

bool CGuiWnd::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (kLogoRect.contains(help->pos())) {
            // "Visit" and the service's web host, which is a setting.
            const QByteArray host = WebHostFor(m_identity ? m_identity->Server : QByteArray());
            QToolTip::showText(help->globalPos(), QStringLiteral("Visit ") + QString::fromLatin1(host), this,
                               kLogoRect);
        } else if (QRect row; !m_messageList->TipAt(help->pos(), &row).isEmpty()) {
            QToolTip::showText(help->globalPos(), m_messageList->TipAt(help->pos(), &row), this, row);
        } else if (QRect row; !m_recentCalls->TipAt(help->pos(), &row).isEmpty()) {
            QToolTip::showText(help->globalPos(), m_recentCalls->TipAt(help->pos(), &row), this, row);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    if (event->type() == QEvent::ScreenChangeInternal) {
        const bool result = QWidget::event(event);
        if (!m_surface.isNull() && m_surface.devicePixelRatio() != devicePixelRatioF()) {
            QImage surface(QSize(kSkinWidth, kSkinHeight) * devicePixelRatioF(), QImage::Format_RGB32);
            surface.setDevicePixelRatio(devicePixelRatioF());
            m_surface.swap(surface);
            RedrawAll();
        }
        return result;
    }
    return QWidget::event(event);
}

void CGuiWnd::DrawLine(const QRect& area, const QByteArray& text, int left, const QFont& font, QRgb colour)
{
    if (m_surface.isNull())
        return;
    QMutexLocker lock(&m_drawLock);
    QPainter p(&m_surface);
    p.setClipRect(area);
    m_strip.DrawStretched(area.x(), area.y(), area.width(), area.height(), p);
    p.setFont(font);
    p.setPen(QColor::fromRgb(colour));
    p.drawText(QRect(area.x() + left, area.y(), area.width() - left, area.height()),
               Qt::AlignLeft | Qt::AlignTop, QString::fromLocal8Bit(text));
    p.end();
    update(area);
}

void CGuiWnd::DrawClock()
{
    DrawLine(kClockRect, m_clockText, 4, m_clockFont, kTextColour);
}

void CGuiWnd::DrawStatusLine()
{
    if (m_sessionState == NoAccount)
        DrawLine(kStatusRect, m_statusLine, kStatusLeft, m_registrationFont, kHighlightColour);
    else
        DrawLine(kStatusRect, m_statusLine, kStatusLeft, m_statusFont, kTextColour);
}

void CGuiWnd::DrawAlertLine(const QByteArray& text)
{
    m_alertText = text;
    DrawLine(kAlertRect, text, 3, m_statusFont, kAlertColour);
}

void CGuiWnd::UpdateClock()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%I:%M %p", &local);
    m_clockText = text;
    if (m_clockText == "12:01 AM")
        m_messageList->NewDay(); // "Today" moves on
}

void CGuiWnd::UpdateStatusLine()
{
    if (m_sessionState == NoAccount)
        m_statusText = LoadString(IDS_LCD_NO_ACCOUNT);
    else
        m_statusText = LoadString(IDS_LCD_ACTIVATING);
    SetStatusLine();
    DrawStatusLine();
}

void CGuiWnd::SetStatusLine()
{
    const bool noAccount = m_sessionState == NoAccount;
    m_statusLine = noAccount ? LoadString(IDS_STATUS_REGISTER)
                             : DidDisplayForm(m_identity ? m_identity->Primary : QByteArray());
    if (!DoNotDisturb().IsOn())
        return;
    // Only whole: a line cut short would say nothing; the tray says it too.
    const QByteArray line = m_statusLine + QStringLiteral(" \u00B7 ").toLocal8Bit() + LoadString(IDS_DND);
    const QFontMetrics metrics(noAccount ? m_registrationFont : m_statusFont);
    if (metrics.horizontalAdvance(QString::fromLocal8Bit(line)) <= kStatusRect.width() - kStatusLeft)
        m_statusLine = line;
}

void CGuiWnd::RefreshLcd()
{
    if (m_surface.isNull())
        return;
    // Every mode's screen is set again whole from its owner's state, so
    // whatever lay over it (the level display) never leaves it blank.
    bool narrow = false;
    switch (GetMode()) {
    case Idle:
        m_lcd.SetText(m_statusText);
        m_recentCalls->AddIdleLine();
        break;
    case Notice:
        m_lcd.SetText(m_noticeText);
        break;
    default:
        narrow = m_modes.ShowScreen();
        break;
    }
    m_lcd.Paint(narrow);
}

void CGuiWnd::ShowNotice(const QByteArray& markup)
{
    m_noticeText = markup;
    EnterMode(Notice);
}

void CGuiWnd::EndOverlay()
{
    m_modes.RestoreScreen();
    RefreshLcd();
}

QByteArray CGuiWnd::WebPageUrl(int formatString) const
{
    const QByteArray server = m_identity ? m_identity->Server : QByteArray();
    const QByteArray base = WebBaseFor(server);
    const QByteArray account = m_identity ? m_identity->DIDEXTID : QByteArray();
    const int token = CUtility::MakeWebToken(m_identity ? m_identity->Password : QByteArray(), account);
    // The account id comes from the server: encoded, so it cannot add
    // parameters to the address.
    return FormatText(StringText(formatString), base.constData(),
                      QUrl::toPercentEncoding(QString::fromLatin1(account)).constData(), token);
}

} // namespace zelto
