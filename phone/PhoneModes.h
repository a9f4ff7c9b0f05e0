#pragma once

#include "skin/PhoneIds.h"

#include <QList>

#include <map>

namespace zelto {

class CPhonePart;
class IPhoneFace;

// The phone's display mode and the one way to change it. Entering a mode
// tells every part that the old one is left (the part that owns it puts
// away its controls, sounds and state), gives the idle timer the new mode's
// period from the ids table and redraws the screen. The phone window owns
// one; so does the stand-in face of the parts' tests.
class CPhoneModes {
public:
    explicit CPhoneModes(IPhoneFace& face) : m_face(face) {}
    CPhoneModes(const CPhoneModes&) = delete;
    CPhoneModes& operator=(const CPhoneModes&) = delete;

    void AddPart(CPhonePart* part);
    int Mode() const { return m_mode; }
    void Enter(int mode);
    // The part that draws a mode's screen; null for the window's own modes
    // (idle and notice).
    CPhonePart* Owner(int mode) const;
    // Lets the owner of the current mode put its screen on the LCD; true
    // when it asks for the narrow columns.
    bool ShowScreen();
    // After an overlay: the owner puts back what the overlay covered.
    void RestoreScreen();

private:
    IPhoneFace& m_face;
    QList<CPhonePart*> m_parts;
    std::map<int, CPhonePart*> m_owners;
    int m_mode = PhoneIds::Idle;
};

} // namespace zelto
