#include "phone/GuiWnd.h"

#include "base/AccountKeys.h"
#include "base/PhoneNumber.h"
#include "contacts/PhoneBook.h"
#include "contacts/PhoneBookWnd.h"
#include "messages/Mixer.h"
#include "messages/PulseConnection.h"
#include "messages/SoundDeviceCheck.h"
#include "messages/WavePlayer.h"
#include "phone/AfterCallPart.h"
#include "phone/DialingPart.h"
#include "phone/DoNotDisturbPart.h"
#include "phone/LcdAccessible.h"
#include "phone/LevelPart.h"
#include "phone/MediaKeysPart.h"
#include "phone/MessageBoxPrompt.h"
#include "phone/MessageFormat.h"
#include "phone/MessageListPart.h"
#include "phone/RecentCallsPart.h"
#include "phone/RingingPart.h"
#include "phone/ScreenRegions.h"
#include "phone/SkinSlider.h"
#include "phone/TrayPart.h"
#include "platform/Registry.h"
#include "platform/TextFormat.h"
#include "platform/UserMessages.h"
#include "resources/StringTable.h"
#include "session/MainWnd.h"
#include "session/ServiceDefaults.h"
#include "skin/FaceLayout.h"
#include "skin/SkinButton.h"
#include "skin/SkinResources.h"
#include "skin/WindowPlacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFocusFrame>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTime>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

namespace zelto {

namespace {

constexpr int kFacePicture = 181;
constexpr int kStripPicture = 372;
constexpr int kPalettePicture = 369;

const QRect kLogoRect = FaceLayout::kLogoArea;
const QRect kStatusRect = FaceLayout::kStatusArea;
const QRect kLcdRect = FaceLayout::kLcdArea;

// A slider of the face, hidden until its display needs it.
SkinSlider* CreateSlider(QWidget* parent, const FaceLayout::Slider& place)
{
    auto* slider = new SkinSlider(parent, place.control);
    slider->setGeometry(place.place);
    slider->setMask(QRegion(place.track));
    slider->SetVertical(place.vertical);
    slider->SetBitmaps(place.channel, place.thumb, place.thumbPressed);
    slider->setRange(0, place.range);
    slider->SetSelection(0, place.range);
    slider->hide();
    return slider;
}

// Names for the keypad keys, which have no tooltip of their own: a screen
// reader reads these.
const char* KeyName(int command)
{
    static const char* names[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "Pound", "Star"};
    if (command >= PhoneIds::kCmdKey1 && command <= PhoneIds::kCmdStar)
        return names[command - PhoneIds::kCmdKey1];
    if (command == PhoneIds::kCmdAnswer)
        return "Answer the Call";
    if (command == PhoneIds::kCmdVoiceMail)
        return "Send the Call to Voice Mail";
    return "";
}

// Answers "no" and blocks nothing: the window's prompt until the GUI sets one.
class QuietPrompt : public IUserPrompt {
public:
    void ShowMessage(const QByteArray&) override {}
    bool AskYesNo(const QByteArray&) override { return false; }
};

QFont SkinFont(int cellHeight, bool bold)
{
    // Heights are cell heights (ascent + descent) as the skin's face measures
    // them; the em size is 2048/2288 of that.
    QFont font(SkinResources::ArialFamily());
    font.setPixelSize(cellHeight * 2048 / 2288);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

} // namespace

CGuiWnd::CGuiWnd() : CGuiWnd(Services{})
{}

CGuiWnd::CGuiWnd(Services services)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), m_services(std::move(services))
{
    // Where the compositor draws windows with their alpha (Wayland), the
    // corners outside the shape are left transparent.
    if (!CanPlaceWindows())
        setAttribute(Qt::WA_TranslucentBackground);
    if (!m_services.tray)
        m_services.tray = std::make_unique<CTrayIcon>();
    if (!m_services.notifier)
        m_services.notifier = std::make_unique<CDesktopNotifier>();
    // The desktop's sound server; without one it stays silent and plays
    // again once the server comes. Connected after the first paint (or at
    // the first sound asked for before that).
    if (!m_services.sound || !m_services.mixer)
        m_soundConnection = CPulseConnection::Shared(false);
    if (!m_services.sound)
        m_services.sound = std::make_unique<CWavePlayer>(m_soundConnection);
    if (!m_services.mixer)
        m_services.mixer = std::make_unique<CPulseMixerBackend>(m_soundConnection);
    if (m_soundConnection)
        m_soundCheck =
            std::make_unique<CSoundDeviceCheck>(m_soundConnection, [this](const QByteArrayList& names) {
                const QByteArray which = names.join(", ");
                Trace(("Sound: not found, the system default is used for " + which + "\n").constData());
                Notify(QString::fromLatin1(StringText(IDS_TRAY_TIP)),
                       QString::fromLatin1(StringText(IDS_SOUND_MISSING)) + " (" + QString::fromUtf8(which) +
                           ")");
            });
    if (!m_services.prompt) {
        m_ownPrompt = std::make_unique<QuietPrompt>();
        m_services.prompt = m_ownPrompt.get();
    }
    setWindowTitle(QString::fromLatin1(StringText(IDS_TRAY_TIP)));
    // The window's icon (two pictures read and the icon engines looked up)
    // is set once the face has painted.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(kSkinWidth, kSkinHeight);

    m_statusFont = SkinFont(18, true);
    m_clockFont = SkinFont(16, false);
    m_registrationFont = SkinFont(16, true);

    On(WM_COMMAND, &CGuiWnd::OnCommand);
    On(WM_ACTIVATE_PHONE, &CGuiWnd::OnActivatePhone);
    On(WM_STATE_TRANSITION, &CGuiWnd::EventStateTransition);
    On(WM_PHONEBOOK_CHANGED, &CGuiWnd::OnPhoneBookChanged);
    On(WM_SAVE_PLACES, &CGuiWnd::OnSavePlaces);

    IPhoneFace& face = *this;
    m_dialing = std::make_unique<CDialingPart>(face);
    m_ringing = std::make_unique<CRingingPart>(face, *m_dialing);
    m_messageList = std::make_unique<CMessageListPart>(face);
    m_recentCalls = std::make_unique<CRecentCallsPart>(face);
    m_waveFader = std::make_unique<CMixerFader>(*m_services.mixer, MixerLine::Wave);
    m_micFader = std::make_unique<CMixerFader>(*m_services.mixer, MixerLine::Microphone);
    m_levels = std::make_unique<CLevelPart>(face, m_waveFader.get(), m_micFader.get());
    AddPart(m_dialing.get());
    AddPart(m_ringing.get());
    AddPart(m_messageList.get());
    AddPart(m_recentCalls.get());
    AddPart(m_levels.get());
    m_dndPart = std::make_unique<CDoNotDisturbPart>(face, m_services.clock);
    AddPart(m_dndPart.get());
    m_ringing->SetDoNotDisturb(&m_dndPart->State());
    m_dndPart->SetShownHook([this] { ShowDoNotDisturb(); });
    m_mediaKeys = std::make_unique<CMediaKeysPart>(face, [this] {
        const QByteArray party = GetMode() == Ringing ? m_ringing->PartyText() : m_dialing->PartyText();
        return QString::fromLocal8Bit(party);
    });
    AddPart(m_mediaKeys.get());
    m_afterCall = std::make_unique<CAfterCallPart>(face, m_services.afterCall);
    AddPart(m_afterCall.get());
    m_trayPart = std::make_unique<CTrayPart>(face, *m_services.tray, *this, Handle(), *m_messageList,
                                             *m_recentCalls, *m_dndPart);
    m_trayPart->SetShowHook([this] { OnMenuShow(); });
    AddPart(m_trayPart.get());
    // The stored microphone level is set once the sound server is there.
    m_services.mixer->SetChangedHook([this] { m_levels->OnMixerChanged(); });
}

void CGuiWnd::PreloadFacePictures()
{
    // In the order Init reads them.
    std::vector<int> pictures{kStripPicture, kPalettePicture, kFacePicture};
    for (const FaceLayout::Button& place : FaceLayout::kButtons)
        pictures.push_back(place.normal);
    SkinBitmap::Preload(std::move(pictures));
}

void CGuiWnd::AddPart(CPhonePart* part)
{
    for (int command : part->Commands())
        m_commandParts.emplace(command, part);
    for (int id : part->Timers())
        m_timerParts[id] = part;
    for (uint32_t id : part->Messages()) {
        if (m_messageParts.count(id) == 0)
            On(id, [this, id](const WindowMessage& msg) {
                LRESULT result = 0;
                const auto [first, last] = m_messageParts.equal_range(id);
                for (auto it = first; it != last; ++it)
                    if (const LRESULT r = it->second->OnMessage(msg))
                        result = r;
                return result;
            });
        m_messageParts.emplace(id, part);
    }
    m_modes.AddPart(part);
}

CGuiWnd::~CGuiWnd()
{
    // The parts go first: they may still speak to the window's pieces.
    m_trayPart.reset();
    m_ringing.reset();
    m_dialing.reset();
    m_messageList.reset();
    m_recentCalls.reset();
    m_levels.reset();
    m_dndPart.reset();
    m_mediaKeys.reset();
    m_afterCall.reset();
    m_phoneBookWnd.reset();
    if (m_phoneBook)
        m_phoneBook->Clear();
    if (m_services.tray)
        m_services.tray->Remove();
}

void CGuiWnd::Trace(const char* text) const
{
    if (m_controller)
        m_controller->Util().Trace(text);
}

bool CGuiWnd::PostToController(uint32_t id, WPARAM wParam, LPARAM lParam)
{
    return PostMessage(m_controllerHandle, id, wParam, lParam);
}

bool CGuiWnd::PostTextToController(uint32_t id, const QByteArray& text, WPARAM wParam, LPARAM lParam)
{
    return PostText(m_controllerHandle, id, text, wParam, lParam);
}

void CGuiWnd::ActivatePhone()
{
    PostToSelf(WM_ACTIVATE_PHONE);
}

int CGuiWnd::MicLevel() const
{
    return m_levels->MicLevel();
}

CDoNotDisturb& CGuiWnd::DoNotDisturb() const
{
    return m_dndPart->State();
}

int CGuiWnd::UnreadCount() const
{
    return m_messageList->UnreadCount();
}

const MessageItems& CGuiWnd::Messages() const
{
    return m_messageList->Items();
}

SkinButton* CGuiWnd::Button(int command) const
{
    const auto it = m_buttons.find(command);
    return it == m_buttons.end() ? nullptr : it->second;
}

int CGuiWnd::ModeRank(int mode)
{
    switch (mode) {
    case Idle:
    case Notice:
        return 0;
    case Dialing:
        return 1;
    case Ringing:
    case InCall:
    case Connecting:
        return 4;
    case MessageList:
    case RecentCalls:
        return -1;
    default:
        return 0;
    }
}

QRegion CGuiWnd::WindowShape()
{
    // A rounded rectangle with a 25x20 corner ellipse over the whole face.
    QRegion shape(0, 0, kSkinWidth, kSkinHeight);
    const int w = 25, h = 20;
    const QRegion corners[] = {QRegion(0, 0, w / 2 + 1, h / 2),
                               QRegion(kSkinWidth - w / 2 - 1, 0, w / 2 + 1, h / 2),
                               QRegion(0, kSkinHeight - h / 2, w / 2 + 1, h / 2),
                               QRegion(kSkinWidth - w / 2 - 1, kSkinHeight - h / 2, w / 2 + 1, h / 2)};
    const QRegion ellipses[] = {QRegion(0, 0, w, h, QRegion::Ellipse),
                                QRegion(kSkinWidth - w, 0, w, h, QRegion::Ellipse),
                                QRegion(0, kSkinHeight - h, w, h, QRegion::Ellipse),
                                QRegion(kSkinWidth - w, kSkinHeight - h, w, h, QRegion::Ellipse)};
    for (int i = 0; i < 4; ++i)
        shape -= corners[i].subtracted(ellipses[i]);
    return shape;
}

// ---- creation ----------------------------------------------------------------

void CGuiWnd::Init(CMainWnd& controller)
{
    Init(&controller, &controller.GetPreferences(), &controller.GetIdentity(), controller.State(),
         &controller.DisplayList(), controller.SharedMutex());
}

void CGuiWnd::Init(CMainWnd* controller, Preferences* prefs, Identity* identity, SessionState state,
                   const MessageItems* messages, QMutex* controllerMutex)
{
    // 1. The client surface and its pictures; the references and the state.
    const qreal dpr = devicePixelRatioF();
    m_surface = QImage(QSize(kSkinWidth, kSkinHeight) * dpr, QImage::Format_RGB32);
    m_surface.setDevicePixelRatio(dpr);
    m_surface.fill(Qt::black);
    m_strip.Load(kStripPicture);
    m_paletteSource.Load(kPalettePicture);
    m_controller = controller;
    m_controllerHandle = controller ? controller->Handle() : 0;
    m_prefs = prefs;
    m_identity = identity;
    m_sessionState = state;
    m_controllerMutex = controllerMutex;
    m_messageList->Attach(controller, messages);

    // 2. A frameless window has no frame margins.
    // 3. The microphone level of the account.
    m_levels->LoadMicLevel();

    // 4. Blink timer, tray icon, tray menu.
    CreateMenus();
    m_trayPart->Start();

    // 5. Position, kept on the screen, and kept there when the screens change.
    m_skin.Load(kFacePicture);
    LoadPosition();
    if (CanPlaceWindows())
        move(m_position);
    WatchScreens();

    // 6. The phone book store (one for all accounts); its window when asked for.
    CreatePhoneBook();
    // 7. Message lines.
    m_messageList->BuildMessageLines();

    // 8. Shape, buttons, sliders; ringing and message controls hidden.
    setMask(WindowShape());
    CreateButtons();
    CreateSliders();
    for (int command : {kCmdAnswer, kCmdVoiceMail, kCmdPlay, kCmdDeleteMessage, kCmdArrowUp, kCmdArrowDown})
        Button(command)->hide();

    // 9. Tooltips are set on the buttons; the logo's is answered in event().
    Trace("ClientDC = 0 \n");

    // 10. Pictures of the indicator and level cells, and the list screen:
    // each stays compressed in the resources until the part that draws it
    // loads it (nothing drew these copies, which only held memory).

    // 11. The screen.
    m_lcd.Create(&m_surface, kLcdRect.x(), kLcdRect.y(), kLcdRect.width(), kLcdRect.height(), &m_drawLock,
                 this);
    m_lcd.SetClipRegion(ScreenRegions::Screen());
    m_screenAccess = new CLcdAccessibleArea(&m_lcd, this);
    m_screenAccess->setGeometry(kLcdRect);
    m_lcd.SetChangedHook([area = m_screenAccess] { area->ScreenChanged(); });
    m_lcd.SetTextColor(0x003366);
    m_lcd.SetHighlightColor(0xFF9900);

    // 12. Clock and status line.
    UpdateClock();
    StartClockTimer();
    UpdateStatusLine();

    // 13. The first text.
    if (m_sessionState == NoAccount)
        m_statusText = LoadString(IDS_LCD_WELCOME);
    else if (m_sessionState == Activating)
        m_statusText =
            FormatText(StringText(IDS_LCD_FIRST_GREETING),
                       DidDisplayForm(m_identity ? m_identity->Primary : QByteArray()).constData());
    else
        m_statusText.clear();
    m_lcd.SetLineCount(6);

    // 14. Show and paint everything at once.
    RedrawAll();
    if (!m_services.startHidden)
        show();
    else if (!QSystemTrayIcon::isSystemTrayAvailable())
        showMinimized();
    Trace("Finished Gui Constructor\n");
}

void CGuiWnd::ShowStartupCheckAfterPaint()
{
    if (m_sessionState == NoAccount) {
        // Nothing to start without an account: the check (and the options
        // sheet it opens) keeps its place in start-up.
        if (m_soundConnection)
            m_soundConnection->Start();
        ShowStartupCheck();
        return;
    }
    m_checkPending = true;
    m_checkAfterPaint = true;
    // A window that is not shown never paints (or the desktop may not
    // expose it at once): the check does not wait for ever.
    const int wait = isVisible() ? kEngineStartWaitMs * 2 : 0;
    QTimer::singleShot(wait, this, [this] {
        if (!m_facePainted)
            OnFacePainted();
    });
    if (m_facePainted)
        OnFacePainted();
}

void CGuiWnd::OnFacePainted()
{
    m_facePainted = true;
    setWindowIcon(SkinResources::Icon(128));
    if (m_services.facePainted) {
        auto told = std::move(m_services.facePainted);
        m_services.facePainted = nullptr;
        told();
    }
    if (!m_checkAfterPaint)
        return;
    m_checkAfterPaint = false;
    if (m_soundConnection)
        m_soundConnection->Start();
    // The engine's start blocks this thread for a while: it waits for the
    // session to settle, so signing in is not held up, but not for long.
    QTimer::singleShot(kEngineStartWaitMs, this, [this] { RunStartupCheck(); });
    if (m_sessionState != NoInternet && m_sessionState != Activating)
        QTimer::singleShot(0, this, [this] { RunStartupCheck(); });
}

void CGuiWnd::RunStartupCheck()
{
    if (!m_checkPending || IsDestroyPending() || m_closing)
        return;
    m_checkPending = false;
    ShowStartupCheck();
}

void CGuiWnd::ShowStartupCheck()
{
    m_checkPending = false;
    // Run at once (not after the paint): the sound server is wanted now.
    if (m_soundConnection)
        m_soundConnection->Start();
    const int r = m_services.initConference ? m_services.initConference() : kConferenceEngineAbsent;
    if (m_services.startupChecked)
        m_services.startupChecked(r);
    const bool missing = (r >= 1000 && r <= 1008);
    if (missing && (!m_trayPart->OfflineIcon() || m_phoneBookCalling)) {
        // A result that came after the session went on: no calls, and the
        // offline icon, as when it comes first.
        m_trayPart->SetOfflineIcon(true);
        m_phoneBookCalling = false;
        if (m_phoneBookWnd)
            m_phoneBookWnd->DisableCalling();
        m_trayPart->TrayMessage(CTrayPart::TrayOperation::Modify);
    }
    if (r == 1005 || r == 1006) {
        m_sessionState = ComponentMissing;
        m_statusText = LoadString(IDS_LCD_REINSTALL);
    } else if (r == 1007 || r == 1008 || (r >= 1000 && r <= 1004)) {
        m_sessionState = ComponentMissing;
        m_statusText = LoadString(IDS_LCD_REBOOT_REINSTALL);
    } else if (r == 0 || r == 1 || r == 100 || r == 101) {
        if (m_sessionState == NoAccount)
            m_statusText = LoadString(IDS_LCD_NO_ACCOUNT);
        else if (m_sessionState == Activating)
            m_statusText = LoadString(IDS_LCD_ACTIVATING);
    }
    m_lcd.SetLineCount(9);
    RefreshLcd();
    setFocus();
    // The recording mutes come with the mixer.
    if (m_sessionState == NoAccount)
        OnOptions();
}

void CGuiWnd::CreateButtons()
{
    for (const FaceLayout::Button& place : FaceLayout::kButtons) {
        auto* button = new SkinButton;
        button->CreateTwoImage(place.normal, place.pressed, &m_skin, place.place.x(), place.place.y(), this,
                               place.command, place.key);
        if (place.hover)
            button->SetHoverImage(place.hover);
        if (place.setOne)
            button->AddImageSet(1, place.setOne, place.setOnePressed);
        const QString name = place.tip ? QString::fromLatin1(StringText(place.tip))
                                       : QString::fromLatin1(KeyName(place.command));
        if (place.tip)
            button->setToolTip(name);
        button->setAccessibleName(name);
        // Reachable with Tab; Space or Enter on it gives its command.
        button->setFocusPolicy(Qt::TabFocus);
        button->installEventFilter(this);
        m_buttons[place.command] = button;
    }
    Button(kCmdCall)->SetDoubleClickRepeats(false);
    Button(kCmdPlay)->SetDoubleClickRepeats(false);
    Button(kCmdDeleteMessage)->SetDoubleClickRepeats(false);
    // Every auto-repeat button uses its command as its repeat timer.
    for (int command : {kCmdArrowUp, kCmdArrowDown, kCmdVolumeUp, kCmdVolumeDown})
        Button(command)->SetAutoRepeat(200, -20, command);
    for (int command : {kCmdMicUp, kCmdMicDown})
        Button(command)->SetAutoRepeat(200, 0, command);
    m_focusFrame = new QFocusFrame(this);
    m_focusFrame->hide();
}

void CGuiWnd::CreateSliders()
{
    m_scrollSlider = CreateSlider(this, FaceLayout::kScrollSlider);
    m_positionBar = CreateSlider(this, FaceLayout::kPositionBar);
}

void CGuiWnd::CreateMenus()
{
    const WindowHandle self = Handle();
    auto addItem = [self](QMenu* menu, int command, const char* text) {
        QAction* action = menu->addAction(QString::fromLatin1(text));
        action->setData(command);
        QObject::connect(action, &QAction::triggered,
                         [self, command] { CMessageWindow::PostMessage(self, WM_COMMAND, command); });
        return action;
    };
    // Menu 128: the tray's popup.
    m_trayMenu = new QMenu(this);
    addItem(m_trayMenu, kCmdShow, "Show Zelto Phone");
    addItem(m_trayMenu, kCmdRecentCalls, StringText(IDS_RECENT_MENU));
    // The account and the sounds are also reached from here, as the phone
    // may be hidden.
    addItem(m_trayMenu, kCmdOptions, "Options...");
    // Do not disturb: checked while on; its kinds and "Turn off" under it.
    QMenu* dndMenu = m_trayMenu->addMenu(QString::fromLatin1(StringText(IDS_DND)));
    dndMenu->menuAction()->setCheckable(true);
    for (CDoNotDisturb::Kind kind : CDoNotDisturb::kKinds)
        addItem(dndMenu, CDoNotDisturbPart::CommandFor(kind), CDoNotDisturb::KindText(kind).constData())
            ->setCheckable(true);
    dndMenu->addSeparator();
    addItem(dndMenu, kCmdDndOff, StringText(IDS_DND_TURN_OFF));
    m_trayPart->SetMenus(m_trayMenu, dndMenu);
    // A timed one may have ended while nothing woke (sleep).
    connect(m_trayMenu, &QMenu::aboutToShow, this, [this] { m_trayPart->ShowDoNotDisturbMenu(); });
    m_trayPart->ShowDoNotDisturbMenu();
    m_trayMenu->addSeparator();
    addItem(m_trayMenu, kCmdExit, "Exit");
    // Menu 283: the message list's context menu; its items act with the list.
    m_messageMenu = new QMenu(this);
    addItem(m_messageMenu, kCmdMenuCallBack, "Call back");
    addItem(m_messageMenu, kCmdMenuDelete, "Delete this message...\tDel");
    addItem(m_messageMenu, kCmdMenuDeleteAll, "Delete all messages... \tCtrl-Del");
    addItem(m_messageMenu, kCmdMenuForward, "Forward this message...");
    addItem(m_messageMenu, kCmdMenuAddCaller, "Add Caller to Phone Book...");
    addItem(m_messageMenu, kCmdMenuPlay, "Play this message");
    addItem(m_messageMenu, kCmdMenuSaveAs, "Save as WAV file...");
}

QRect CGuiWnd::AvailableScreen() const
{
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

void CGuiWnd::LoadPosition()
{
    // Nothing stored yet (no key at all): the fallback of a position off the
    // screen. A key without the values reads them as 0.
    m_position = QPoint(15, 15);
    const QString key = m_identity ? AccountKeys::GuiKey(m_identity->Primary) : QString();
    if (!key.isEmpty()) {
        CRegKey gui;
        if (gui.Open(RegRoot::LocalMachine, key))
            m_position =
                QPoint(gui.QueryNumber(QStringLiteral("XPos")), gui.QueryNumber(QStringLiteral("YPos")));
    }
    const QRect screen = AvailableScreen();
    if (m_position.x() > screen.width() || m_position.x() < 0)
        m_position.setX(15);
    if (m_position.y() > screen.height() - kSkinHeight || m_position.y() < 0)
        m_position.setY(15);
}

bool CGuiWnd::CanPlaceWindows()
{
    return zelto::CanPlaceWindows();
}

void CGuiWnd::SavePosition()
{
    if (!CanPlaceWindows())
        return;
    const QString key = m_identity ? AccountKeys::GuiKey(m_identity->Primary) : QString();
    CRegKey gui;
    if (key.isEmpty() || !gui.Create(RegRoot::LocalMachine, key))
        return;
    gui.SetNumberText(QStringLiteral("XPos"), m_position.x());
    gui.SetNumberText(QStringLiteral("YPos"), m_position.y());
    gui.Close();
}

void CGuiWnd::CreatePhoneBook()
{
    m_phoneBook = std::make_unique<PhoneBook>();
    if (!m_phoneBook->Load())
        Trace("PhoneBook: the file could not be read; changes are kept in memory only\n");
    // The recent calls beside it, named from it.
    m_callHistory = std::make_unique<CCallHistory>();
    m_callHistory->SetPhoneBook(m_phoneBook.get());
    if (!m_callHistory->Load())
        Trace("CallHistory: the file was damaged or unreadable; it was set aside\n");
    m_dialing->SetHistory(m_callHistory.get());
    m_recentCalls->Attach(m_callHistory.get());
    CRecentCallsPart::Hooks recent;
    recent.dial = [this](const QByteArray& number) { return m_dialing->DialFromPhoneBook(number); };
    recent.phoneBook = [this] { return PhoneBookWindow(); };
    recent.notifyMissed = [this](const QString& summary, const QString& body, bool quiet,
                                 std::function<void()> callBack) {
        m_services.notifier->NotifyMissed(summary, body, quiet, std::move(callBack));
    };
    m_recentCalls->SetHooks(std::move(recent));
    // The tray was set up before the list was read: its tip and picture
    // now say what the list holds.
    if (m_services.tray)
        RefreshTray();

    CMessageListPart::Hooks list;
    list.phoneBook = [this] { return PhoneBookWindow(); };
    list.dial = [this](const QByteArray& number) { return m_dialing->DialFromPhoneBook(number); };
    list.runDialog = [this](QDialog& dialog) {
        // Modal over this window only; the window outlives the wait.
        BusyScope busy(this);
        dialog.setParent(this, dialog.windowFlags() | Qt::Dialog);
        return dialog.exec();
    };
    list.askSavePath = [this](const QString& suggested) {
        BusyScope busy(this);
        return QFileDialog::getSaveFileName(this, QStringLiteral("Save Voice Message"), suggested,
                                            QStringLiteral("WAV files (*.wav)"));
    };
    list.showMenu = [this](const QPoint& global) {
        m_messageList->UpdateMenu(m_messageMenu);
        m_messageMenu->popup(global);
    };
    m_messageList->SetHooks(std::move(list));
}

CPhoneBookWnd* CGuiWnd::PhoneBookWindow()
{
    // Nothing of it shows on the face, so it is not made before the first
    // paint, nor at all for a user who never opens it.
    if (!m_phoneBookWnd && m_phoneBook) {
        CPhoneBookWnd::Hooks hooks;
        hooks.phone = Handle();
        hooks.dial = [this](const QByteArray& number, const QByteArray& name) {
            m_dialing->DialFromPhoneBook(number, name);
            ActivatePhone();
        };
        m_phoneBookWnd = std::make_unique<CPhoneBookWnd>(m_phoneBook.get(), std::move(hooks));
        m_phoneBookCalling ? m_phoneBookWnd->EnableCalling() : m_phoneBookWnd->DisableCalling();
    }
    return m_phoneBookWnd.get();
}

LRESULT CGuiWnd::OnPhoneBookChanged(const WindowMessage&)
{
    // Names of callers on the screen may have changed.
    Trace("OnPhoneBookChanged\n");
    m_messageList->OnPhoneBookChanged();
    RefreshLcd();
    return 0;
}

void CGuiWnd::StartClockTimer()
{
    // The tick lands just after the next full minute, so the clock never
    // lags behind the time of day; one wake-up a minute.
    const QTime now = QTime::currentTime();
    const int toNextMinute = 60000 - (now.second() * 1000 + now.msec()) + 50;
    SetTimer(kClockTimer, toNextMinute);
}

void CGuiWnd::WatchScreens()
{
    // A screen added, removed, moved, resized or changed in density may
    // leave the window where nobody sees it; look again once Qt has settled.
    auto later = [this] {
        QMetaObject::invokeMethod(
            this, [this] { OnDisplayChange(); }, Qt::QueuedConnection);
    };
    auto watch = [this, later](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, later);
        connect(screen, &QScreen::availableGeometryChanged, this, later);
        connect(screen, &QScreen::logicalDotsPerInchChanged, this, later);
        connect(screen, &QScreen::physicalDotsPerInchChanged, this, later);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [watch, later](QScreen* screen) {
        watch(screen);
        later();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, later);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, later);
}

void CGuiWnd::OnDisplayChange()
{
    if (!CanPlaceWindows())
        return;
    const QRect screen = AvailableScreen();
    QPoint p = pos();
    if (p.x() >= screen.width() - 5 || p.x() < 0)
        p.setX(15);
    if (p.y() > screen.height() - 5 || p.y() < 0)
        p.setY(15);
    m_position = p;
    move(p);
}

// ---- messages and commands -----------------------------------------------------

LRESULT CGuiWnd::OnCommand(const WindowMessage& msg)
{
    const int command = static_cast<int>(msg.wParam & 0xFFFF);
    // The call button in the list calls the caller back.
    if (command == kCmdCall && GetMode() == MessageList) {
        m_messageList->OnMakeCallBack();
        return 0;
    }
    if (command == kCmdCall && GetMode() == RecentCalls) {
        m_recentCalls->OnCallBack();
        return 0;
    }
    switch (command) {
    case kCmdMinimize:
        OnMinimize();
        break;
    case kCmdHide:
        OnHide();
        break;
    case kCmdExit:
        OnClose();
        break;
    case kCmdShow:
        OnMenuShow();
        break;
    case kCmdHelp:
        OnMenuHelp();
        break;
    case kCmdAccount:
        OnMyZelto();
        break;
    case kCmdVisitHome:
        OnMenuVisitZelto();
        break;
    case kCmdPhoneBook:
        OnPhoneBook();
        break;
    case kCmdOptions:
        OnOptions();
        break;
    default:
        // The parts act on the rest.
        for (auto [it, last] = m_commandParts.equal_range(command); it != last; ++it)
            it->second->OnCommand(command);
        break;
    }
    return 0;
}

LRESULT CGuiWnd::OnActivatePhone(const WindowMessage&)
{
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
    setFocus();
    return 0;
}

LRESULT CGuiWnd::DefaultHandler(const WindowMessage& msg)
{
    if (m_controller)
        m_controller->Util().TraceF("Phone: message 0x%X not handled here\n", msg.id);
    return 0;
}

void CGuiWnd::OnTimer(int id)
{
    switch (id) {
    case kClockTimer:
        // Each tick aims at the next full minute, so the clock never drifts.
        StartClockTimer();
        UpdateClock();
        DrawClock();
        break;
    case kIdleTimer:
        KillTimer(kIdleTimer);
        EnterMode(Idle);
        break;
    default:
        if (const auto it = m_timerParts.find(id); it != m_timerParts.end())
            it->second->OnTimer(id);
        else
            KillTimer(id);
        break;
    }
}

void CGuiWnd::OnMinimize()
{
    Trace("OnMinimize\n");
    // Without a tray the window could not be found again once hidden: it
    // stays in the task bar, minimised.
    if (!m_services.tray->IsAvailable()) {
        showMinimized();
        return;
    }
    setWindowState(windowState() | Qt::WindowMinimized);
    hide();
}

void CGuiWnd::OnHide()
{
    Trace("OnHide\n");
    if (m_phoneBookWnd)
        m_phoneBookWnd->HideIfVisible();
    if (!m_services.tray->IsAvailable()) {
        showMinimized();
        return;
    }
    hide();
}

void CGuiWnd::OnClose()
{
    Trace("OnClose\n");
    if (!IsQuiet() || m_closing || IsDestroyPending())
        return;
    bool yes = false;
    {
        // The question waits in a loop of its own; the window stays alive
        // through it even if the program ends meanwhile (SIGTERM).
        BusyScope busy(this);
        yes = m_services.prompt->AskYesNo(LoadString(IDS_ASK_EXIT));
    }
    // The controller may have closed (and let go of this window) while the
    // question was open, or a call may have started ringing.
    if (IsDestroyPending() || m_closing || !IsQuiet()) {
        Trace("OnClose: nothing left to close\n");
        return;
    }
    if (!yes) {
        setFocus();
        return;
    }
    // Phone book changes a full disk kept in memory: one more try, and the
    // person decides whether to end without them.
    if (m_phoneBook && !m_phoneBook->SaveIfUnsaved()) {
        const QByteArray path = QDir::toNativeSeparators(m_phoneBook->Path()).toUtf8();
        const QByteArray reason = m_phoneBook->SaveBlocked()
                                      ? QByteArray("the file could not be read when Zelto Phone started")
                                      : m_phoneBook->SaveError().toUtf8();
        bool leave = false;
        {
            BusyScope busy(this);
            leave = m_services.prompt->AskYesNo(
                FormatText(StringText(IDS_ASK_EXIT_PHONEBOOK_UNSAVED), path.constData(), reason.constData()));
        }
        if (IsDestroyPending() || m_closing || !IsQuiet())
            return;
        if (!leave) {
            setFocus();
            return;
        }
    }
    m_closing = true;
    m_trayPart->StopBlinking();
    KillTimer(kClockTimer);
    KillTimer(kUnansweredTimer);
    SaveWindowState();
    if (m_phoneBookWnd)
        m_phoneBookWnd->HideIfVisible();
    hide();
    m_trayPart->TrayMessage(CTrayPart::TrayOperation::Delete);
    PostMessage(m_controllerHandle, WM_EXIT);
}

void CGuiWnd::SaveWindowState()
{
    m_position = pos();
    SavePosition();
    m_levels->SaveMicLevel();
    if (m_phoneBookWnd)
        m_phoneBookWnd->SaveGeometry();
    // Changes a failed save kept in memory get a last try.
    if (m_phoneBook)
        m_phoneBook->SaveIfUnsaved();
}

LRESULT CGuiWnd::OnSavePlaces(const WindowMessage&)
{
    // The controller ends the program without the Exit question (the
    // desktop session ends, an update takes over): what the window keeps
    // between runs is saved as at Exit.
    Trace("OnSavePlaces\n");
    if (!m_closing)
        SaveWindowState();
    return 0;
}

void CGuiWnd::closeEvent(QCloseEvent* event)
{
    // The desktop's close asks the same question; the controller ends the
    // program, so the window itself never closes here.
    event->ignore();
    if (!m_closing)
        OnClose();
}

// ---- mouse and keys --------------------------------------------------------------

void CGuiWnd::mousePressEvent(QMouseEvent* event)
{
    {
        BusyScope busy(this);
        if (m_messageList->OnMousePress(event->position().toPoint(), event->button(),
                                        event->globalPosition().toPoint()) ||
            m_recentCalls->OnMousePress(event->position().toPoint(), event->button(),
                                        event->globalPosition().toPoint()))
            return;
    }
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const QPoint point = event->position().toPoint();
    if (kLogoRect.contains(point)) {
        if (GetMode() != Ringing)
            OnMenuVisitZelto();
        return;
    }
    if (kStatusRect.contains(point) && m_sessionState == NoAccount) {
        OnOptions();
        return;
    }
    if (!m_dragging) {
        m_dragging = true;
        m_dragStart = point;
    }
}

void CGuiWnd::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging)
        return;
    const QPoint point = event->position().toPoint();
    if (point != m_dragStart && !CanPlaceWindows()) {
        // The compositor moves the window from here on.
        m_dragging = false;
        ++m_systemMovesAsked;
        if (windowHandle())
            windowHandle()->startSystemMove();
        return;
    }
    if (point != m_dragStart) {
        m_position = event->globalPosition().toPoint() - m_dragStart;
        move(m_position);
    }
}

void CGuiWnd::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = false;
        m_messageList->OnMouseRelease();
        m_recentCalls->OnMouseRelease();
    }
}

void CGuiWnd::mouseDoubleClickEvent(QMouseEvent* event)
{
    BusyScope busy(this);
    if (event->button() == Qt::LeftButton && (m_messageList->OnDoubleClick(event->position().toPoint()) ||
                                              m_recentCalls->OnDoubleClick(event->position().toPoint())))
        return;
    mousePressEvent(event);
}

void CGuiWnd::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        OnMenuHelp();
        return;
    }
    {
        BusyScope busy(this);
        if (m_messageList->OnKey(event->key(), event->modifiers()) ||
            m_recentCalls->OnKey(event->key(), event->modifiers()))
            return;
    }
    if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
        m_dialing->OnKeyDown(event->key(), event->text()))
        return;
    QWidget::keyPressEvent(event);
}

void CGuiWnd::keyReleaseEvent(QKeyEvent* event)
{
    if (m_dialing->OnKeyUp(event->key(), event->text(), event->isAutoRepeat()))
        return;
    QWidget::keyReleaseEvent(event);
}

bool CGuiWnd::eventFilter(QObject* watched, QEvent* event)
{
    auto* button = qobject_cast<SkinButton*>(watched);
    if (!button)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn) {
        m_focusFrame->setWidget(button);
        m_focusFrame->show();
    } else if (event->type() == QEvent::FocusOut) {
        m_focusFrame->setWidget(nullptr);
        m_focusFrame->hide();
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (button->isVisible() && button->IsButtonEnabled())
                PostToSelf(WM_COMMAND, static_cast<WPARAM>(button->CommandId()));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zelto
