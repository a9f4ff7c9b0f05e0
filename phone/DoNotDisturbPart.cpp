/*
 * Turns menu commands into changes of the do-not-disturb state and keeps one timer in step with
 * its end. Commands go to m_dnd, whose changed hook leads to Changed(), which sets the timer again
 * and then tells the window. When the timer fires, the state is asked whether it has really ended.
 */
#include "phone/DoNotDisturbPart.h"

#include "platform/TextFormat.h"
#include "resources/StringTable.h"

#include <QLocale>

#include <algorithm>
#include <climits>

namespace zelto {

using Kind = CDoNotDisturb::Kind;

CDoNotDisturbPart::CDoNotDisturbPart(IPhoneFace& face, CDoNotDisturb::Clock clock)
    : CPhonePart(face), m_dnd(std::move(clock))
{
    // One that ended while the program was not running is forgotten now.
    m_dnd.Expire();
    // Hooked only after Expire(), so ArmEnd() is called by hand for a state that is already on.
    m_dnd.SetChangedHook([this] { Changed(); });
    ArmEnd();
}

int CDoNotDisturbPart::CommandFor(Kind kind)
{
    switch (kind) {
    case Kind::ForOneHour:
        return PhoneIds::kCmdDndOneHour;
    case Kind::UntilTomorrowMorning:
        return PhoneIds::kCmdDndTomorrow;
    case Kind::UntilTurnedOff:
        break;
    }
    return PhoneIds::kCmdDndUntilOff;
}

void CDoNotDisturbPart::OnCommand(int command)
{
    if (command == PhoneIds::kCmdDndOff) {
        m_face.Trace("DoNotDisturb off\n");
        m_dnd.TurnOff();
        return;
    }
    // Matching through CommandFor() keeps menu and handler on one mapping; an unknown command
    // changes nothing.
    for (Kind kind : CDoNotDisturb::kKinds) {
        if (command == CommandFor(kind)) {
            m_face.Trace(
                FormatText("DoNotDisturb on %s\n", CDoNotDisturb::KindWord(kind).constData()).constData());
            m_dnd.TurnOn(kind);
        }
    }
}

void CDoNotDisturbPart::OnTimer(int id)
{
    if (id != PhoneIds::kDoNotDisturbTimer)
        return;
    m_face.KillTimer(id);
    // Early (the clock was set back): wait for what is left.
    if (!m_dnd.Expire())
        ArmEnd();
}

void CDoNotDisturbPart::ArmEnd()
{
    const QDateTime end = m_dnd.EndsAt();
    if (!end.isValid()) {
        m_face.KillTimer(PhoneIds::kDoNotDisturbTimer);
        return;
    }
    const qint64 left = m_dnd.Now().msecsTo(end);
    // An end already past gives 1 ms, so OnTimer() follows at once. One beyond INT_MAX ms (about
    // 24.8 days) fires early and is armed again there.
    m_face.SetTimer(PhoneIds::kDoNotDisturbTimer, static_cast<int>(std::clamp<qint64>(left, 1, INT_MAX)));
}

void CDoNotDisturbPart::Changed()
{
    ArmEnd();
    if (m_shown)
        m_shown();
}

QString CDoNotDisturbPart::TipLine() const
{
    if (!m_dnd.IsOn())
        return {};
    const QDateTime end = m_dnd.EndsAt().toLocalTime();
    if (!end.isValid())
        return QString::fromLatin1(StringText(IDS_DND));
    const bool today = end.date() == m_dnd.Now().toLocalTime().date();
    // The C locale keeps day names and AM/PM in English, so toLatin1() loses nothing.
    const QString when =
        QLocale::c().toString(end, today ? QStringLiteral("h:mm AP") : QStringLiteral("ddd h:mm AP"));
    return QString::fromLatin1(FormatText(StringText(IDS_DND_TIP_UNTIL), when.toLatin1().constData()));
}

} // namespace zelto
