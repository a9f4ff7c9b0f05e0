#pragma once

#include "phone/PhonePart.h"

namespace zelto {

// Dialing and the call display of the phone window: a ringing call with its
// count-down, answering it or sending it to voice mail, the end of a call,
// and the notices that follow. The window routes the commands, timers and
// messages named below to it.
class CDialingPart : public CPhonePart {
public:
    explicit CDialingPart(IPhoneFace& face) : CPhonePart(face) {}

    QList<int> Commands() const override;
    QList<int> Timers() const override;
    QList<uint32_t> Messages() const override;
    void OnCommand(int command) override;
    void OnTimer(int id) override;
    LRESULT OnMessage(const WindowMessage& msg) override;

    // Shows a notice on the screen for five seconds, then the idle display.
    void ShowNotice(const QByteArray& markup);

    LRESULT EventIncomingCall(const WindowMessage& msg);
    LRESULT EventCalleeHangUp(const WindowMessage& msg);
    // The ring is over (answered elsewhere, gone, or timed out).
    void EndRinging();
    // A call asked for from the phone book window: placed only for a phone
    // number, while the session is Ready and no call rings or is up.
    // Returns true when the call request went to the controller.
    bool DialFromPhoneBook(const QByteArray& number);
};

} // namespace zelto
