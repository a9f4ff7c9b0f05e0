#pragma once

#include "app/SettingsRecords.h"
#include "messages/MessageRecords.h"
#include "phone/DesktopNotifier.h"
#include "phone/LcdScreen.h"
#include "messages/SoundPlayer.h"
#include "phone/TrayIcon.h"
#include "platform/MessageWindow.h"
#include "session/SessionState.h"
#include "session/UserPrompt.h"
#include "skin/SkinBitmap.h"

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRecursiveMutex>
#include <QRegion>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class QFocusFrame;
class QMenu;
class QMutex;

namespace zelto {

class CMainWnd;
class CUtility;
class SkinButton;
class SkinSlider;

// The phone window the user sees: a frameless, rounded 500x300 picture of a
// telephone with a status line, a clock, the LCD screen, a keypad and the
// call, message, volume and window buttons, and an icon in the tray. The
// controller makes it (construction, Init, ShowStartupCheck) and tells it
// about the session by posted user messages; the window asks the controller
// to act by posting back. It owns the LCD screen, its buttons and sliders,
// the tray icon and its menu, and draws everything into one off-screen
// client surface that its paint only shows.
class CGuiWnd : public QWidget, public CMessageWindow {
    Q_OBJECT
public:
    // Display modes.
    enum Mode : int {
        Idle = 0,
        Dialing = 1,
        MessageList = 2,
        Ringing = 3,
        InCall = 4,
        Notice = 5,
        Connecting = 6
    };

    // Timers of the window.
    enum Timer : int {
        kBlinkTimer = 102,
        kPlayPositionTimer = 104,
        kIdleTimer = 106,
        kCountdownTimer = 107,
        kClockTimer = 109,
        kCallTimer = 110,
        kUnansweredTimer = 111,
        kLevelTimer = 112,
    };

    // Commands of the buttons and menus.
    enum Command : int {
        kCmdMinimize = 6024,
        kCmdPlay = 6027,
        kCmdDeleteMessage = 6033,
        kCmdHelp = 6034,
        kCmdArrowUp = 6035,
        kCmdArrowDown = 6036,
        kCmdCall = 6040,
        kCmdHangUp = 6041,
        kCmdPhoneBook = 6042,
        kCmdAccount = 6043,
        kCmdKey1 = 6044,
        kCmdKey0 = 6053,
        kCmdPound = 6054,
        kCmdStar = 6055,
        kCmdOptions = 6056,
        kCmdMessages = 6057,
        kCmdHide = 6058,
        kCmdAnswer = 6059,
        kCmdVoiceMail = 6060,
        kCmdVolumeDown = 6061,
        kCmdMicUp = 6062,
        kCmdMicDown = 6063,
        kCmdVolumeUp = 6064,
        kCmdShow = 32771,
        kCmdVisitHome = 32784,
        kCmdExit = 32804,
    };

    static constexpr int kTrayIconId = 6070;
    static constexpr int kSkinWidth = 500;
    static constexpr int kSkinHeight = 300;
    static constexpr int kDefaultMicLevel = 32000;
    // The conference manager's result while no call engine is built in:
    // none of the codes the start-up check acts on, so nothing changes.
    static constexpr int kConferenceEngineAbsent = -1;

    // The outside pieces the window talks to; tests give recording ones.
    struct Services {
        std::unique_ptr<ITrayIcon> tray;
        std::unique_ptr<INotifier> notifier;
        std::unique_ptr<ISoundPlayer> sound;
        IUserPrompt* prompt = nullptr;
        // Initialises the conference manager and returns its result code.
        std::function<int()> initConference;
        // The phone book's name for a number (empty when unknown).
        std::function<QByteArray(const QByteArray&)> nameForNumber;
        // Opens the options sheet; true when the account changed.
        std::function<bool()> openOptions;
        // Told each session state once the window shows it.
        std::function<void(int)> stateShown;
    };

    CGuiWnd();
    explicit CGuiWnd(Services services);
    ~CGuiWnd() override;

    // The second step of creation (the controller's references and state).
    void Init(CMainWnd* controller, Preferences* prefs, Identity* identity, SessionState state,
              const ::zelto::MessageList* messages, QMutex* controllerMutex);
    // Called once after Init: the start-up check of the call engine.
    void ShowStartupCheck();

    // Operations shared with the dialing, message and level parts.
    void RefreshLcd();
    void DrawClock();
    void DrawStatusLine();
    void DrawAlertLine(const QByteArray& text);
    void UpdateClock();
    void UpdateStatusLine();

    // Handlers bound to commands and messages; public so that the tray, the
    // menus and tests reach them the same way.
    void OnMinimize();
    void OnHide();
    void OnClose();
    void OnMenuShow();
    void OnMenuHelp();
    void OnMyZelto();
    void OnMenuVisitZelto();
    void OnPhoneBook();
    void OnOptions();
    void OnDisplayChange();
    void TrayMessage(int operation);

    // State, for the other parts and for tests.
    int GetMode() const { return m_mode; }
    void SetMode(int mode) { m_mode = mode; }
    static int ModeRank(int mode);
    bool IsQuiet() const { return ModeRank(m_mode) < 4; }
    int GetSessionState() const { return m_sessionState; }
    const QByteArray& StatusText() const { return m_statusText; }
    const QByteArray& StatusLine() const { return m_statusLine; }
    const QByteArray& ClockText() const { return m_clockText; }
    QPoint Position() const { return m_position; }
    bool NotifyBlink() const { return m_notifyBlink; }
    bool BlinkPhase() const { return m_blinkPhase; }
    bool OfflineIcon() const { return m_offlineIcon; }
    int UnreadCount() const { return m_unreadCount; }
    int MicLevel() const { return m_micLevel; }
    bool PhoneBookCalling() const { return m_phoneBookCalling; }
    const ::zelto::MessageList& Messages() const { return m_messages; }
    CLcdScreen& Lcd() { return m_lcd; }
    SkinButton* Button(int command) const;
    SkinSlider* ScrollSlider() const { return m_scrollSlider; }
    SkinSlider* PositionBar() const { return m_positionBar; }
    QMenu* TrayMenu() const { return m_trayMenu; }
    QMenu* MessageMenu() const { return m_messageMenu; }
    ITrayIcon* Tray() const { return m_services.tray.get(); }
    const QImage& Surface() const { return m_surface; }
    // The window's shape, in its own coordinates.
    static QRegion WindowShape();
    // The URL of a web page command (help, account, home page).
    QByteArray WebPageUrl(int formatString) const;

    // Clip regions.
    static QRegion ScreenRegion();
    static QRegion ListRegion();
    static QRegion RingingRegion();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void OnTimer(int id) override;
    LRESULT DefaultHandler(const UserMessage& msg) override;

private:
    // Construction (GuiWnd.cpp).
    void CreateButtons();
    void CreateSliders();
    void CreateMenus();
    void LoadPosition();
    void SavePosition();
    void StartClockTimer();
    QRect AvailableScreen() const;
    void WatchScreens();
    LRESULT OnCommand(const UserMessage& msg);
    LRESULT OnActivatePhone(const UserMessage& msg);
    void Trace(const char* text) const;

    // Painting (GuiWndPaint.cpp).
    void RedrawAll();
    void DrawLine(const QRect& area, const QByteArray& text, int left, const QFont& font, QRgb colour);

    // Tray, menus and notifications (GuiWndTray.cpp).
    LRESULT OnTrayMessage(const UserMessage& msg);
    LRESULT EventStateTransition(const UserMessage& msg);
    LRESULT EventNewMessage(const UserMessage& msg);
    LRESULT EventIncomingCall(const UserMessage& msg);
    LRESULT EventHangUp(const UserMessage& msg);
    LRESULT OnAccountChanged(const UserMessage& msg);
    void BuildMessageLines();
    void ShowNotice(const QByteArray& markup);
    void OnBlinkTimer();
    int RestingPicture() const { return m_offlineIcon ? 170 : 168; }
    void OpenWebPage(int formatString);
    bool WindowHidden() const;
    QString CallerForNotice(const QByteArray& number) const;

    Services m_services;
    CMainWnd* m_controller = nullptr;
    WindowHandle m_controllerHandle = 0;
    Preferences* m_prefs = nullptr;
    Identity* m_identity = nullptr;
    QMutex* m_controllerMutex = nullptr; // kept, never locked
    ::zelto::MessageList m_messages;
    int m_newItemsTaken = 0;

    int m_mode = Idle;
    int m_sessionState = NoAccount;
    QByteArray m_statusText;
    QByteArray m_statusLine;
    QByteArray m_clockText;
    bool m_dragging = false;
    QPoint m_dragStart;
    QPoint m_position;
    bool m_notifyBlink = false;
    bool m_blinkPhase = false;
    bool m_offlineIcon = true;
    bool m_accountChanging = false;
    bool m_soundFree = true;
    bool m_phoneBookCalling = false;
    bool m_closing = false;
    bool m_alerted = false;
    int m_unreadCount = 0;
    int m_pendingNew = 0;
    int m_visibleRows = 10;
    int m_volumeSteps = 10;
    int m_micLevel = kDefaultMicLevel;
    QByteArray m_alertText;

    QFont m_statusFont;
    QFont m_clockFont;
    QFont m_registrationFont;

    QImage m_surface;
    QRecursiveMutex m_drawLock;
    SkinBitmap m_skin;                    // 181
    SkinBitmap m_strip;                   // 372
    SkinBitmap m_paletteSource;           // 369
    std::map<int, SkinBitmap> m_pictures; // 454, 443, 455, 457, 446, 458, 182
    CLcdScreen m_lcd;
    std::map<int, SkinButton*> m_buttons;
    SkinSlider* m_scrollSlider = nullptr;
    SkinSlider* m_positionBar = nullptr;
    QMenu* m_trayMenu = nullptr;
    QMenu* m_messageMenu = nullptr;
    QFocusFrame* m_focusFrame = nullptr;
    std::unique_ptr<IUserPrompt> m_ownPrompt;
};

} // namespace zelto
