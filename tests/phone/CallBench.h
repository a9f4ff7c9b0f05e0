#pragma once

// The dialing part and the ringing part on a stand-in face, as the window
// joins them, for the tests of either.

#include "FaceStandIn.h"
#include "messages/SoundPlayer.h"
#include "phone/DialingPart.h"
#include "phone/LcdMarkup.h"
#include "phone/RingingPart.h"
#include "platform/UserMessages.h"
#include "resources/StringTable.h"

namespace zelto::test {

// A sound player whose device may be held by another program.
class SoundStandIn : public CSilentSoundPlayer {
public:
    int CountFreeWaveOutputs() override { return free; }
    int free = 10;
};

// The dialing and ringing parts on a stand-in face with an account in 617.
struct Bench {
    Bench()
    {
        identity.DID = "6175551234";
        face.identity = &identity;
        face.sound = &sound;
        face.Add(part);
        face.Add(ringing);
    }
    // Keys as typed: "<" Backspace, "~" Delete, "\n" Enter; anything else
    // the character it produces.
    void Type(const QString& keys)
    {
        for (QChar k : keys) {
            if (k == '<')
                part.OnKeyDown(Qt::Key_Backspace, QString());
            else if (k == '~')
                part.OnKeyDown(Qt::Key_Delete, QString());
            else if (k == '\n')
                part.OnKeyDown(Qt::Key_Return, QStringLiteral("\r"));
            else
                part.OnKeyDown(0, QString(k));
            if (k != '\n')
                part.OnKeyUp(0, QString(k), false);
        }
    }
    // The timer's ticks, as the window gives them, while it runs.
    int Run(int timer, int most = 100000)
    {
        int ticks = 0;
        while (face.timers.contains(timer) && ticks < most) {
            for (CPhonePart* p : Parts())
                if (p->Timers().contains(timer))
                    p->OnTimer(timer);
            ++ticks;
        }
        return ticks;
    }
    QList<FaceStandIn::Post> PostsOf(uint32_t id) const
    {
        QList<FaceStandIn::Post> found;
        for (const auto& p : face.posts)
            if (p.id == id)
                found << p;
        return found;
    }
    QByteArray Posted(uint32_t id) const
    {
        const auto found = PostsOf(id);
        return found.isEmpty() ? QByteArray() : found.last().text;
    }
    QByteArray Screen() const
    {
        QByteArray all;
        for (int slot = 1; slot <= CLcdScreen::kSlotCount; ++slot)
            all += LcdMarkup::StripTags(face.lcd.Line(slot).text) + '\n';
        return all;
    }
    // The screen shows the string's first line of its own (not a value).
    bool Shows(int stringId) const
    {
        for (const QByteArray& line : LoadString(stringId).split('<')) {
            const QByteArray text = line.mid(line.indexOf('>') + 1).simplified();
            if (text.size() > 3 && !text.contains('%'))
                return Screen().simplified().contains(text);
        }
        return false;
    }
    void Incoming(const QByteArray& number, qint64 responseTime)
    {
        WindowMessage msg;
        msg.id = WM_INCOMING_CALL;
        msg.lParam = static_cast<LPARAM>(responseTime);
        msg.text = number;
        msg.hasText = true;
        ringing.OnMessage(msg);
    }
    void Message(uint32_t id, WPARAM wParam = 0, const QByteArray& text = {})
    {
        WindowMessage msg;
        msg.id = id;
        msg.wParam = wParam;
        msg.text = text;
        msg.hasText = !text.isEmpty();
        // As the window does: to each part that names the message.
        for (CPhonePart* p : Parts())
            if (p->Messages().contains(id))
                p->OnMessage(msg);
    }
    QList<CPhonePart*> Parts() { return {&part, &ringing}; }

    Identity identity;
    SoundStandIn sound;
    FaceStandIn face;
    CDialingPart part{face};
    CRingingPart ringing{face, part};
};

} // namespace zelto::test
