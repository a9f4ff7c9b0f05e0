#pragma once

#include "phone/MediaKeys.h"
#include "phone/PhonePart.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace zelto {

class CMprisRoot;

// The media keys during a call: while a call rings or is up, the phone
// offers a media player on the session bus (org.mpris.MediaPlayer2), which
// desktops hand the keyboard's media keys to. Its Play, Pause, PlayPause
// and Stop give the window's answer, hang-up and voice-mail commands, so
// they do exactly what the buttons do. Outside calls its bus name is
// released, so it never takes the keys from a music player.
class CMediaKeysPart : public CPhonePart {
public:
    static constexpr const char* kBusName = "org.mpris.MediaPlayer2.zeltophone";
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
    // The installed desktop file's base name (dist/).
    static constexpr const char* kDesktopEntry = "com.zelto.Phone";

    // `party` gives the name or number of the call's other party.
    CMediaKeysPart(IPhoneFace& face, std::function<QString()> party);
    ~CMediaKeysPart() override;

    void LeaveMode(int mode, int next) override;

    // A media key's method as the bus calls it; what it did.
    MediaKeys::Action Press(MediaKeys::Key key);
    // The player's Raise: the window to the front.
    void Raise();

    static MediaKeys::Phase PhaseOf(int mode);
    MediaKeys::Phase Phase() const { return m_phase; }
    QString Title() const;
    // The bus name held while offered; empty otherwise.
    const QString& BusName() const { return m_busName; }

private:
    // Offers or withdraws the player for the mode now shown.
    void Update();
    void Offer();
    // Asks the bus for the name without waiting (the ring starts in the
    // same turn of the event loop); orOwn tries this process's own name
    // when another holds it.
    void RequestName(const QString& name, bool orOwn);
    void ReleaseName(const QString& name);
    void Withdraw();
    void PropertiesChanged(const QVariantMap& changed);

    std::function<QString()> m_party;
    MediaKeys::Phase m_phase = MediaKeys::Phase::None;
    QString m_title;
    QString m_busName;
    bool m_updateQueued = false;
    bool m_requesting = false;
    bool m_objectRegistered = false;
    std::unique_ptr<CMprisRoot> m_root;
};

} // namespace zelto
