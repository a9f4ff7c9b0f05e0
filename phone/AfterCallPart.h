#pragma once

#include "phone/PhonePart.h"

#include <functional>

namespace zelto {

// Tells the program once a call is over and the phone has stayed out of
// calls for a few seconds (the engine has let go of the call by then), so
// it can give back what the call left behind. A new call before then puts
// it off until that one is over.
class CAfterCallPart : public CPhonePart {
public:
    static constexpr int kDelayMs = 5000;

    CAfterCallPart(IPhoneFace& face, std::function<void()> afterCall);

    QList<int> Timers() const override;
    void OnTimer(int id) override;
    void LeaveMode(int mode, int next) override;

private:
    std::function<void()> m_afterCall;
};

} // namespace zelto
