#pragma once

#include "base/DoNotDisturb.h"
#include "phone/PhonePart.h"
#include "skin/PhoneIds.h"

#include <QString>

#include <functional>

namespace zelto {

// Do not disturb on the phone: the tray menu's commands, and the one timer
// that ends a timed one at its end (nothing else wakes while it is on). It
// owns the state; the dialing part asks it whether a call may ring, and the
// options sheet changes it through the same object. After every change the
// window is told, to redraw the status line and the tray.
class CDoNotDisturbPart : public CPhonePart {
public:
    CDoNotDisturbPart(IPhoneFace& face, CDoNotDisturb::Clock clock);

    QList<int> Commands() const override
    {
        return {PhoneIds::kCmdDndUntilOff, PhoneIds::kCmdDndOneHour, PhoneIds::kCmdDndTomorrow,
                PhoneIds::kCmdDndOff};
    }
    QList<int> Timers() const override { return {PhoneIds::kDoNotDisturbTimer}; }
    void OnCommand(int command) override;
    void OnTimer(int id) override;

    CDoNotDisturb& State() { return m_dnd; }
    const CDoNotDisturb& State() const { return m_dnd; }
    void SetShownHook(std::function<void()> hook) { m_shown = std::move(hook); }

    // The menu command that turns on a kind.
    static int CommandFor(CDoNotDisturb::Kind kind);
    // The tray tip's line while on: "Do not disturb", or with its end
    // ("until 3:20 PM"; a later day with its weekday). Empty while off.
    QString TipLine() const;

private:
    // The timer runs to the end of a timed one, and not at all otherwise.
    void ArmEnd();
    void Changed();

    CDoNotDisturb m_dnd;
    std::function<void()> m_shown;
};

} // namespace zelto
