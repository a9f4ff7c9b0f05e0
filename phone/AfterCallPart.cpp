/*
 * Runs the after-call callback from a timer that is started when a call's mode is left and
 * cancelled when another call mode is entered.
 */
#include "phone/AfterCallPart.h"

#include "skin/PhoneIds.h"

namespace zelto {

using namespace PhoneIds;

namespace {

bool CallMode(int mode)
{
    return mode == Ringing || mode == Connecting || mode == InCall;
}

} // namespace

CAfterCallPart::CAfterCallPart(IPhoneFace& face, std::function<void()> afterCall)
    : CPhonePart(face), m_afterCall(std::move(afterCall))
{}

QList<int> CAfterCallPart::Timers() const
{
    return {kAfterCallTimer};
}

void CAfterCallPart::LeaveMode(int mode, int next)
{
    if (!m_afterCall)
        return;
    // Moving between call modes lands here, so only leaving them starts the delay. Ringing that
    // ends unanswered starts none.
    if (CallMode(next))
        m_face.KillTimer(kAfterCallTimer);
    else if (mode == Connecting || mode == InCall)
        m_face.SetTimer(kAfterCallTimer, kDelayMs);
}

void CAfterCallPart::OnTimer(int id)
{
    if (id != kAfterCallTimer)
        return;
    // Stopped before the callback runs, so one ended call is reported once.
    m_face.KillTimer(kAfterCallTimer);
    if (!CallMode(m_face.GetMode()) && m_afterCall)
        m_afterCall();
}

} // namespace zelto
