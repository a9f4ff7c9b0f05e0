/*
 * Keeps the current display mode, hands its screen to the part registered for it, and changes
 * modes in a fixed order: leave steps, new mode, idle timer, redraw.
 */
#include "phone/PhoneModes.h"

#include "phone/PhonePart.h"

namespace zelto {

void CPhoneModes::AddPart(CPhonePart* part)
{
    m_parts << part;
    for (int mode : part->Modes())
        m_owners[mode] = part;
}

CPhonePart* CPhoneModes::Owner(int mode) const
{
    const auto it = m_owners.find(mode);
    return it == m_owners.end() ? nullptr : it->second;
}

void CPhoneModes::Enter(int mode)
{
    const int left = m_mode;
    // The leave steps still see the mode they leave.
    if (left != mode)
        for (CPhonePart* part : m_parts)
            part->LeaveMode(left, mode);
    // The redraw below needs the new mode's owner, which ShowScreen looks up by m_mode, so the
    // mode is stored first.
    m_mode = mode;
    if (const int period = PhoneIds::IdlePeriodMs(mode))
        m_face.SetTimer(PhoneIds::kIdleTimer, period);
    else
        m_face.KillTimer(PhoneIds::kIdleTimer);
    m_face.RefreshLcd();
}

bool CPhoneModes::ShowScreen()
{
    CPhonePart* owner = Owner(m_mode);
    return owner ? owner->ShowScreen(m_mode) : false;
}

void CPhoneModes::RestoreScreen()
{
    if (CPhonePart* owner = Owner(m_mode))
        owner->RestoreScreen(m_mode);
}

} // namespace zelto
