/*
 * Keeps an on/off state with an optional end in UTC and mirrors it to the user's registry key. The
 * constructor loads it; TurnOn, TurnOff and Expire set the members first, then store, then call
 * the hook, so a hook that asks for the state sees the new one. No timer runs here: IsOn compares
 * the end with the clock at each call, while the stored words and the hook wait for a call of
 * Expire.
 */
#include "base/DoNotDisturb.h"

#include "base/AccountKeys.h"
#include "platform/Registry.h"
#include "resources/StringTable.h"

#include <QTimeZone>

namespace zelto {

namespace {

constexpr qint64 kHourSecs = 3600;

// The longest a kind can still have to run: a stored end further off than
// this did not come from us (or the clock was set back) and reads as off.
qint64 LongestSecs(CDoNotDisturb::Kind kind)
{
    // Just after midnight the morning after next is 32 hours away; a change
    // to summer time adds one.
    return kind == CDoNotDisturb::Kind::ForOneHour ? kHourSecs : 33 * kHourSecs;
}

} // namespace

CDoNotDisturb::CDoNotDisturb(Clock clock) : m_clock(std::move(clock))
{
    Load();
}

QDateTime CDoNotDisturb::Now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

QString CDoNotDisturb::KeyPath()
{
    return AccountKeys::UserProfileKey(QStringLiteral("DoNotDisturb"));
}

QByteArray CDoNotDisturb::KindWord(Kind kind)
{
    switch (kind) {
    case Kind::ForOneHour:
        return "one-hour";
    case Kind::UntilTomorrowMorning:
        return "tomorrow-8";
    case Kind::UntilTurnedOff:
        break;
    }
    return "until-off";
}

QByteArray CDoNotDisturb::KindText(Kind kind)
{
    switch (kind) {
    case Kind::ForOneHour:
        return LoadString(IDS_DND_ONE_HOUR);
    case Kind::UntilTomorrowMorning:
        return LoadString(IDS_DND_TOMORROW);
    case Kind::UntilTurnedOff:
        break;
    }
    return LoadString(IDS_DND_UNTIL_OFF);
}

QDateTime CDoNotDisturb::EndFor(Kind kind, const QDateTime& now)
{
    switch (kind) {
    case Kind::ForOneHour:
        return now.addSecs(kHourSecs).toUTC();
    case Kind::UntilTomorrowMorning: {
        // The next calendar day by the local date, not simply the next 8:00: turned on at 23:00 it
        // ends nine hours later, at 07:00 only after 25 (clock changes aside).
        const QDate tomorrow = now.toLocalTime().date().addDays(1);
        return QDateTime(tomorrow, QTime(kMorningHour, 0), QTimeZone::systemTimeZone()).toUTC();
    }
    case Kind::UntilTurnedOff:
        break;
    }
    return {};
}

bool CDoNotDisturb::IsOn() const
{
    // An invalid end means no time limit. The end itself is already off, as the comparison is
    // strict.
    return m_on && (!m_end.isValid() || Now() < m_end);
}

QDateTime CDoNotDisturb::EndsAt() const
{
    return IsOn() ? m_end : QDateTime();
}

void CDoNotDisturb::TurnOn(Kind kind)
{
    m_on = true;
    m_kind = kind;
    m_end = EndFor(kind, Now());
    Store();
    Changed();
}

void CDoNotDisturb::TurnOff()
{
    // The raw flag, not IsOn(): a timed one that has run out but not yet gone through Expire() is
    // still told to the hook. Turning off what is already off stores again but tells nobody.
    const bool was = m_on;
    m_on = false;
    m_end = QDateTime();
    Store();
    if (was)
        Changed();
}

bool CDoNotDisturb::Expire()
{
    // The flag set while IsOn() says no can only be a timed one past its end. Clearing the flag
    // below makes a second call return false, so each end is told once.
    if (!m_on || IsOn())
        return false;
    m_on = false;
    m_end = QDateTime();
    Store();
    Changed();
    return true;
}

void CDoNotDisturb::Changed() const
{
    if (m_changed)
        m_changed();
}

void CDoNotDisturb::Load()
{
    m_on = false;
    m_end = QDateTime();
    CRegKey key;
    if (!key.Open(RegRoot::CurrentUser, KeyPath()))
        return;
    const QByteArray word = key.QueryBytes(KindValue()).value_or(QByteArray());
    bool known = false;
    for (Kind kind : kKinds) {
        if (word == KindWord(kind)) {
            m_kind = kind;
            known = true;
        }
    }
    // "off", nothing, or a word we never write: off.
    if (!known)
        return;
    if (m_kind == Kind::UntilTurnedOff) {
        m_on = true;
        return;
    }
    const QByteArray until = key.QueryBytes(UntilValue()).value_or(QByteArray());
    const QDateTime end = QDateTime::fromString(QString::fromLatin1(until), Qt::ISODateWithMs);
    // The end must carry the UTC mark that Store() writes. With "one-hour" and an end of 13:00, a
    // clock reading 11:30 is 5400 seconds away, over the 3600 allowed, and reads as off. An end
    // already past gives a negative distance and is accepted: IsOn() is then false, and the next
    // Expire() tidies the store and tells the hook.
    if (!end.isValid() || end.timeSpec() != Qt::UTC || Now().secsTo(end) > LongestSecs(m_kind))
        return;
    m_on = true;
    m_end = end;
}

bool CDoNotDisturb::Store() const
{
    CRegKey key;
    if (!key.Create(RegRoot::CurrentUser, KeyPath()))
        return false;
    const QByteArray word = m_on ? KindWord(m_kind) : QByteArray("off");
    // Written even when empty, so the end of an earlier timed one does not stay behind.
    const QByteArray until =
        m_end.isValid() ? m_end.toUTC().toString(Qt::ISODateWithMs).toLatin1() : QByteArray();
    return key.SetString(KindValue(), word) && key.SetString(UntilValue(), until);
}

} // namespace zelto
