/*
 * Presents the phone on the session bus as an MPRIS media player while a call rings or is up, and
 * turns the player's methods into phone commands. A mode change queues Update, which stores phase
 * and title and then offers the player, announces a new title or withdraws it. Offering registers
 * the object and asks for a bus name asynchronously; m_requesting covers the wait and a filled
 * m_busName means the name is held. Calls from the bus arrive at the two adaptors, which reach the
 * part through the root object, and Press posts the matching command.
 */
#include "phone/MediaKeysPart.h"

#include "platform/UserMessages.h"
#include "skin/PhoneIds.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>
#include <QVariantMap>

namespace zelto {

using MediaKeys::Action;
using MediaKeys::Key;
using MediaKeys::Phase;

// The object at /org/mpris/MediaPlayer2 that carries both interfaces.
class CMprisRoot : public QObject {
    Q_OBJECT
public:
    explicit CMprisRoot(CMediaKeysPart& part) : part(part) {}
    // Stays valid for the root's whole life, because the part owns the root.
    CMediaKeysPart& part;
};

namespace {

// The application half of the player. QtDBus exports the properties and public slots declared here
// under the interface name in the class info, so renaming one changes what desktops see.
class CMprisApp : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)
public:
    explicit CMprisApp(CMprisRoot* root) : QDBusAbstractAdaptor(root), m_root(root) {}
    bool CanQuit() const { return false; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return QStringLiteral("Zelto Phone"); }
    QString DesktopEntry() const { return QString::fromLatin1(CMediaKeysPart::kDesktopEntry); }
    QStringList SupportedUriSchemes() const { return {}; }
    QStringList SupportedMimeTypes() const { return {}; }
public slots:
    void Raise() { m_root->part.Raise(); }
    // CanQuit is false: a media player's Quit does not end the phone.
    void Quit() {}

private:
    CMprisRoot* m_root;
};

// The playback half. Next, Previous, Seek and the like have empty bodies but stay callable, as the
// interface defines them; the matching Can properties report false.
class CMprisPlayer : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Rate READ Rate)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(double Volume READ Rate)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(bool CanGoNext READ No)
    Q_PROPERTY(bool CanGoPrevious READ No)
    Q_PROPERTY(bool CanSeek READ No)
    Q_PROPERTY(bool CanPlay READ Yes)
    Q_PROPERTY(bool CanPause READ Yes)
    Q_PROPERTY(bool CanControl READ Yes)
public:
    explicit CMprisPlayer(CMprisRoot* root) : QDBusAbstractAdaptor(root), m_root(root) {}
    QString PlaybackStatus() const
    {
        // Reads the phase stored by the last Update, so ringing, connecting and being in a call
        // all show as Playing.
        return m_root->part.Phase() == Phase::None ? QStringLiteral("Stopped") : QStringLiteral("Playing");
    }
    QVariantMap Metadata() const { return MetadataOf(m_root->part.Title()); }
    // One getter serves the rate, its two limits and the volume, so all four read 1.0 and, without
    // a WRITE accessor, cannot be set.
    double Rate() const { return 1.0; }
    qlonglong Position() const { return 0; }
    bool No() const { return false; }
    bool Yes() const { return true; }

    // Shared by the property and the change signal so that both carry the same map. The track id
    // has to travel as a D-Bus object path, not a string, and is the same for each call; only the
    // title differs.
    static QVariantMap MetadataOf(const QString& title)
    {
        return {{QStringLiteral("mpris:trackid"),
                 QVariant::fromValue(QDBusObjectPath(QStringLiteral("/com/zelto/Phone/call")))},
                {QStringLiteral("xesam:title"), title}};
    }
public slots:
    void Play() { m_root->part.Press(Key::Play); }
    void Pause() { m_root->part.Press(Key::Pause); }
    void PlayPause() { m_root->part.Press(Key::PlayPause); }
    void Stop() { m_root->part.Press(Key::Stop); }
    void Next() {}
    void Previous() {}
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath&, qlonglong) {}
    void OpenUri(const QString&) {}
signals:
    void Seeked(qlonglong position);

private:
    CMprisRoot* m_root;
};

// 0 stands for no command, and Press posts nothing for it.
int CommandFor(Action action)
{
    switch (action) {
    case Action::Answer:
        return PhoneIds::kCmdAnswer;
    case Action::HangUp:
        return PhoneIds::kCmdHangUp;
    case Action::VoiceMail:
        return PhoneIds::kCmdVoiceMail;
    case Action::None:
        break;
    }
    return 0;
}

} // namespace

CMediaKeysPart::CMediaKeysPart(IPhoneFace& face, std::function<QString()> party)
    : CPhonePart(face), m_party(std::move(party)), m_root(std::make_unique<CMprisRoot>(*this))
{
    // Both adaptors belong to the root and go with it.
    new CMprisApp(m_root.get());
    new CMprisPlayer(m_root.get());
}

CMediaKeysPart::~CMediaKeysPart()
{
    // Withdrawn while the object is still registered. Afterwards m_root, the last member declared,
    // is destroyed first, and the queued look and any pending bus reply go with it, so neither
    // lambda runs on a destroyed part.
    Withdraw();
    if (m_objectRegistered)
        QDBusConnection::sessionBus().unregisterObject(QString::fromLatin1(kObjectPath));
}

MediaKeys::Phase CMediaKeysPart::PhaseOf(int mode)
{
    switch (mode) {
    case PhoneIds::Ringing:
        return Phase::Ringing;
    // A call still being connected counts as up, so Pause or Stop can end it before it is
    // established.
    case PhoneIds::Connecting:
    case PhoneIds::InCall:
        return Phase::Up;
    default:
        return Phase::None;
    }
}

QString CMediaKeysPart::Title() const
{
    return m_title;
}

void CMediaKeysPart::LeaveMode(int, int)
{
    // The mode is set, and the caller known, once the change is done: look
    // when the event loop comes back.
    if (m_updateQueued)
        return;
    // Several mode changes in one turn of the event loop share a single Update, which sees only
    // the final mode.
    m_updateQueued = true;
    QTimer::singleShot(0, m_root.get(), [this] {
        m_updateQueued = false;
        Update();
    });
}

void CMediaKeysPart::Update()
{
    const MediaKeys::Phase phase = PhaseOf(m_face.GetMode());
    const QString title = phase == MediaKeys::Phase::None ? QString() : (m_party ? m_party() : QString());
    // Must be compared before m_title is overwritten below.
    const bool titleChanged = title != m_title;
    // Stored before anything is offered or withdrawn, because the reply in RequestName reads
    // m_phase to see whether the name is still wanted.
    m_phase = phase;
    m_title = title;
    if (phase == MediaKeys::Phase::None) {
        Withdraw();
        return;
    }
    // With a request under way nothing is sent, and its reply goes by the phase of that moment. If
    // an earlier request failed, the name is still empty and the next mode change during a call
    // tries again. Going from ringing to connected with the same title sends nothing, since the
    // status stays Playing.
    if (m_busName.isEmpty()) {
        if (!m_requesting)
            Offer();
    } else if (titleChanged)
        // Still offered: the desktop hears what changed.
        PropertiesChanged({{QStringLiteral("Metadata"), CMprisPlayer::MetadataOf(m_title)}});
}

void CMediaKeysPart::PropertiesChanged(const QVariantMap& changed)
{
    // QtDBus does not send this signal for adaptor properties by itself. The arguments are the
    // interface, the new values and the names of properties changed without a value, here none.
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

void CMediaKeysPart::Offer()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        m_face.Trace("MediaKeys: no session bus\n");
        return;
    }
    // The object comes before the name, so whoever finds the name also finds the object. It stays
    // registered between calls; only the name comes and goes.
    if (!m_objectRegistered)
        m_objectRegistered = bus.registerObject(QString::fromLatin1(kObjectPath), m_root.get(),
                                                QDBusConnection::ExportAdaptors);
    // The plain name, or one of this process's own when another phone (a
    // second user's, a test's) holds it.
    RequestName(QString::fromLatin1(kBusName), true);
}

void CMediaKeysPart::RequestName(const QString& name, bool orOwn)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage request = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
    // Without this flag the bus would queue the request behind the present owner and could hand
    // over the name much later, perhaps outside a call.
    constexpr uint kDoNotQueue = 4;
    constexpr uint kPrimaryOwner = 1;
    request << name << kDoNotQueue;
    m_requesting = true;
    // As a child of the root, the watcher is deleted with it if no reply has come by then.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(request), m_root.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_root.get(), [this, watcher, name, orOwn] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        m_requesting = false;
        // Any other answer, such as the name being taken, counts as a refusal.
        if (!reply.isError() && reply.value() == kPrimaryOwner) {
            // The call may have ended while the bus answered.
            if (m_phase == MediaKeys::Phase::None) {
                // Released directly because m_busName is still empty, and Withdraw would return at
                // once.
                ReleaseName(name);
                return;
            }
            m_busName = name;
            m_face.Trace(("MediaKeys: offered as " + name.toLatin1() + "\n").constData());
        } else if (orOwn && m_phase != MediaKeys::Phase::None) {
            // Process 4321 would ask for org.mpris.MediaPlayer2.zeltophone.instance4321. Passing
            // false ends the attempts after this second one.
            RequestName(QString::fromLatin1(kBusName) + QStringLiteral(".instance") +
                            QString::number(QCoreApplication::applicationPid()),
                        false);
        } else if (m_phase != MediaKeys::Phase::None) {
            m_face.Trace("MediaKeys: no bus name\n");
        }
    });
}

void CMediaKeysPart::ReleaseName(const QString& name)
{
    QDBusMessage release = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReleaseName"));
    release << name;
    // The reply is not waited for, so ending a call does not block on the bus.
    QDBusConnection::sessionBus().asyncCall(release);
}

void CMediaKeysPart::Withdraw()
{
    // Update comes here on each look that finds no call, so doing it with no name held must have
    // no effect.
    if (m_busName.isEmpty())
        return;
    // Stopped first, for desktops that keep the player's last state.
    PropertiesChanged({{QStringLiteral("PlaybackStatus"), QStringLiteral("Stopped")}});
    ReleaseName(m_busName);
    m_face.Trace("MediaKeys: withdrawn\n");
    // Cleared last: ReleaseName takes the name by reference and needs it intact.
    m_busName.clear();
}

Action CMediaKeysPart::Press(Key key)
{
    // The mode now, not as last looked: a key may come between a mode
    // change and its queued look.
    const Action action = MediaKeys::ActionFor(PhaseOf(m_face.GetMode()), key);
    m_face.Trace(
        (QByteArray("MediaKeys: ") + MediaKeys::KeyName(key) + " -> " + MediaKeys::ActionName(action) + "\n")
            .constData());
    // Stop while ringing, for example, becomes VoiceMail and posts kCmdVoiceMail. The command is
    // posted to the phone and not carried out here, so the returned action tells what was asked
    // for, not how it ended.
    if (const int command = CommandFor(action))
        m_face.PostToPhone(WM_COMMAND, static_cast<WPARAM>(command));
    return action;
}

void CMediaKeysPart::Raise()
{
    m_face.ActivatePhone();
}

} // namespace zelto

#include "MediaKeysPart.moc"
