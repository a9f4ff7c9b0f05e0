#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>

namespace zelto {

// Do not disturb: while it is on, an incoming call goes to voice mail
// without ringing. It is off, or on until the person turns it off, for one
// hour, or until 8:00 local time on the next day; a timed one ends by itself
// once its end has passed. The state is kept per user in the settings store
// (HKCU\Software\Zelto\Zelto Phone\DoNotDisturb: "Kind" as a word and
// "Until" in UTC), so it survives a restart; a stored value that does not
// read means off. The phone window owns it; the options sheet changes it
// through the same calls. Every change made here is told to the hook; a
// timed one that ended is told when Expire() notices it.
class CDoNotDisturb {
public:
    enum class Kind : int { UntilTurnedOff = 0, ForOneHour = 1, UntilTomorrowMorning = 2 };
    static constexpr Kind kKinds[] = {Kind::UntilTurnedOff, Kind::ForOneHour, Kind::UntilTomorrowMorning};
    // The hour of the morning "until tomorrow" ends at, local time.
    static constexpr int kMorningHour = 8;

    using Clock = std::function<QDateTime()>;

    // Reads the stored state. Without a clock the current time is used.
    explicit CDoNotDisturb(Clock clock = {});

    // On at the clock's now (a timed one whose end has passed is off).
    bool IsOn() const;
    // The kind it was turned on with; meaningful while IsOn().
    Kind CurrentKind() const { return m_kind; }
    // When a timed one ends; invalid while off or for "until I turn it off".
    QDateTime EndsAt() const;

    void TurnOn(Kind kind);
    void TurnOff();
    // A timed one whose end has passed is put off (and forgotten in the
    // store) and told to the hook; true when that happened.
    bool Expire();

    void SetChangedHook(std::function<void()> hook) { m_changed = std::move(hook); }
    QDateTime Now() const;

    // Where a kind turned on at `now` ends (invalid for UntilTurnedOff).
    static QDateTime EndFor(Kind kind, const QDateTime& now);
    // The kind's words on the menu and the options sheet.
    static QByteArray KindText(Kind kind);
    // The settings key and its values.
    static QString KeyPath();
    static QString KindValue() { return QStringLiteral("Kind"); }
    static QString UntilValue() { return QStringLiteral("Until"); }
    // The stored words of the kinds ("off" when off).
    static QByteArray KindWord(Kind kind);

private:
    void Load();
    bool Store() const;
    void Changed() const;

    Clock m_clock;
    bool m_on = false;
    Kind m_kind = Kind::UntilTurnedOff;
    QDateTime m_end; // UTC; invalid for an untimed one
    std::function<void()> m_changed;
};

} // namespace zelto
