#pragma once

#include "base/SettingsRecords.h"
#include "base/UserPrompt.h"
#include "dialogs/OptionsModel.h"
#include "messages/MessageRecords.h"
#include "messages/Mixer.h"
#include "messages/SoundPlayer.h"
#include "phone/DesktopNotifier.h"
#include "phone/LcdScreen.h"
#include "phone/PhoneModes.h"
#include "phone/PhonePart.h"
#include "phone/TrayIcon.h"
#include "platform/MessageWindow.h"
#include "session/SessionState.h"
#include "skin/PhoneIds.h"
#include "skin/SkinBitmap.h"

#include <QDateTime>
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

class CCallHistory;
class CDialingPart;
class CDoNotDisturb;
class CDoNotDisturbPart;
class CLcdAccessibleArea;
class CMainWnd;
class CAfterCallPart;
class CLevelPart;
class CMediaKeysPart;
class CSoundDeviceCheck;
class CMessageListPart;
class CRecentCallsPart;
class CRingingPart;
class CTrayPart;
class CMixerFader;
class CPhoneBookWnd;
class CPulseConnection;
class PhoneBook;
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
// client surface that its paint only shows. What the phone does lives in
// its parts (dialing and calls, the message list, the levels); the window
// routes their commands, timers and messages to them by table.
class CGuiWnd : public QWidget, public CMessageWindow, private IPhoneFace {
    Q_OBJECT
public:
    // The ids of the phone (modes, timers, commands), from the one table.
    using Mode = PhoneIds::Mode;
    using enum PhoneIds::Mode;
    using enum PhoneIds::Timer;
    using enum PhoneIds::Command;

    static constexpr int kSkinWidth = 500;
    static constexpr int kSkinHeight = 300;
    // The conference manager's result while no call engine is built in:
    // none of the codes the start-up check acts on, so nothing changes.
    static constexpr int kConferenceEngineAbsent = -1;

    // The outside pieces the window talks to; tests give recording ones.
    struct Services {
        std::unique_ptr<ITrayIcon> tray;
        std::unique_ptr<INotifier> notifier;
        std::unique_ptr<ISoundPlayer> sound;
        // The levels (the desktop's sound server unless given).
        std::unique_ptr<IMixerBackend> mixer;
        IUserPrompt* prompt = nullptr;
        // Initialises the conference manager and returns its result code.
        std::function<int()> initConference;
        // The phone book's name for a number (empty when unknown).
        std::function<QByteArray(const QByteArray&)> nameForNumber;
        // Opens the options sheet and applies it unless `mayApply` (asked
        // when the sheet closes) refuses; says what changed.
        std::function<OptionsOutcome(const std::function<bool()>& mayApply)> openOptions;
        // Told each session state once the window shows it.
        std::function<void(int)> stateShown;
        // Started with the desktop: the window starts hidden in the tray
        // (minimised where there is no tray).
        bool startHidden = false;
        // Told once the whole face (the LCD text included) is on the screen.
        std::function<void()> facePainted;
        // Told once the start-up check has run, with the engine's result.
        std::function<void(int)> startupChecked;
        // Told a few seconds after a call has ended (CAfterCallPart).
        std::function<void()> afterCall;
        // The time do not disturb goes by (the current time unless given).
        std::function<QDateTime()> clock;
    };

    CGuiWnd();
    explicit CGuiWnd(Services services);
    ~CGuiWnd() override;

    // Starts decoding the pictures of the face's first paint beside the
    // rest of start-up (before the window is made).
    static void PreloadFacePictures();
    // The second step of creation (the controller's references and state).
    void Init(CMainWnd* controller, Preferences* prefs, Identity* identity, SessionState state,
              const MessageItems* messages, QMutex* controllerMutex);
    // The same with the controller's own records, state, list and lock.
    void Init(CMainWnd& controller);
    // Called once after Init: the start-up check of the call engine.
    void ShowStartupCheck();
    // The program's start: the same check, but the face is painted first.
    // Without an account (nothing to start) the check runs now. Otherwise
    // the sound server's connection is made after the first paint, and the
    // check (which starts the call engine, the slow part of start-up) once
    // the session has settled (signed in or not) or kEngineStartWaitMs
    // after the first paint, whichever comes first; its texts and message
    // boxes then appear as they would have at once.
    void ShowStartupCheckAfterPaint();
    static constexpr int kEngineStartWaitMs = 1000;
    // Whether the check asked for by ShowStartupCheckAfterPaint still waits.
    bool StartupCheckPending() const { return m_checkPending; }

    // Window timers, also lent to the parts.
    void SetTimer(int id, int periodMs) override { CMessageWindow::SetTimer(id, periodMs); }
    void KillTimer(int id) override { CMessageWindow::KillTimer(id); }
    bool IsTimerActive(int id) const override { return CMessageWindow::IsTimerActive(id); }

    // Operations shared with the parts.
    void RefreshLcd() override;
    void DrawClock();
    void DrawStatusLine();
    void DrawAlertLine(const QByteArray& text) override;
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
    bool OptionsOpen() const { return m_optionsOpen; }
    // The sheet itself and what its outcome asks of the window.
    void RunOptions();
    void OnDisplayChange();

    // State, for the other parts and for tests.
    int GetMode() const override { return m_modes.Mode(); }
    void EnterMode(int mode) override { m_modes.Enter(mode); }
    static int ModeRank(int mode);
    bool IsQuiet() const { return ModeRank(GetMode()) < 4; }
    int GetSessionState() const override { return m_sessionState; }
    const QByteArray& StatusText() const { return m_statusText; }
    // The notice on the screen (mode Notice).
    const QByteArray& NoticeText() const { return m_noticeText; }
    void ShowNotice(const QByteArray& markup) override;
    const QByteArray& StatusLine() const { return m_statusLine; }
    const QByteArray& ClockText() const { return m_clockText; }
    QPoint Position() const { return m_position; }
    // The tray part's state (CTrayPart).
    bool NotifyBlink() const;
    bool BlinkPhase() const;
    bool OfflineIcon() const;
    int UnreadCount() const;
    int MicLevel() const;
    bool PhoneBookCalling() const { return m_phoneBookCalling; }
    const MessageItems& Messages() const;
    CLcdScreen& Lcd() override { return m_lcd; }
    SkinButton* Button(int command) const override;
    SkinSlider* ScrollSlider() const override { return m_scrollSlider; }
    SkinSlider* PositionBar() const override { return m_positionBar; }
    CDialingPart& DialingPart() const { return *m_dialing; }
    CLevelPart& LevelPart() const { return *m_levels; }
    CMediaKeysPart& MediaKeysPart() const { return *m_mediaKeys; }
    CMessageListPart& MessageListPart() const { return *m_messageList; }
    CRecentCallsPart& RecentCallsPart() const { return *m_recentCalls; }
    CRingingPart& RingingPart() const { return *m_ringing; }
    // Do not disturb (the tray menu and the options sheet change it).
    CDoNotDisturb& DoNotDisturb() const;
    // The sound player, lent to the options sheet for its previews.
    ISoundPlayer* SoundPlayer() const { return m_services.sound.get(); }
    // The phone book store (loaded by Init) and its window, made the first
    // time it is asked for.
    PhoneBook* PhoneBookStore() const { return m_phoneBook.get(); }
    // The recent calls (loaded with the phone book).
    CCallHistory* CallHistory() const { return m_callHistory.get(); }
    CPhoneBookWnd* PhoneBookWindow();
    // What screen readers read on the screen.
    CLcdAccessibleArea* ScreenAccessible() const { return m_screenAccess; }
    // False under Wayland: the compositor places windows and moves them on
    // request (a drag of the body asks it), and no position is kept.
    static bool CanPlaceWindows();
    int SystemMovesAsked() const { return m_systemMovesAsked; }
    QMenu* TrayMenu() const { return m_trayMenu; }
    QMenu* MessageMenu() const { return m_messageMenu; }
    ITrayIcon* Tray() const { return m_services.tray.get(); }
    const QImage& Surface() const { return m_surface; }
    // The window's shape, in its own coordinates.
    static QRegion WindowShape();
    // The URL of a web page command (help, account, home page).
    QByteArray WebPageUrl(int formatString) const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void OnTimer(int id) override;
    LRESULT DefaultHandler(const WindowMessage& msg) override;

private:
    // Construction (GuiWnd.cpp).
    void CreateButtons();
    void CreateSliders();
    void CreateMenus();
    void LoadPosition();
    void SavePosition();
    // The place, the microphone level and the phone book's geometry.
    void SaveWindowState();
    LRESULT OnSavePlaces(const WindowMessage& msg);
    void StartClockTimer();
    QRect AvailableScreen() const;
    void WatchScreens();
    void AddPart(CPhonePart* part);
    LRESULT OnCommand(const WindowMessage& msg);
    LRESULT OnActivatePhone(const WindowMessage& msg);
    LRESULT OnPhoneBookChanged(const WindowMessage& msg);
    void CreatePhoneBook();
    void OnFacePainted();
    void RunStartupCheck();

    // The face the parts see (IPhoneFace).
    void Trace(const char* text) const override;
    void SetStatusText(const QByteArray& markup) override { m_statusText = markup; }
    void EndOverlay() override;
    bool PostToPhone(uint32_t id, WPARAM wParam, LPARAM lParam) override
    {
        return PostToSelf(id, wParam, lParam);
    }
    bool PostToController(uint32_t id, WPARAM wParam, LPARAM lParam) override;
    bool PostTextToController(uint32_t id, const QByteArray& text, WPARAM wParam, LPARAM lParam) override;
    Preferences* Prefs() const override { return m_prefs; }
    Identity* Ident() const override { return m_identity; }
    ISoundPlayer* Sound() const override { return m_services.sound.get(); }
    IUserPrompt* Prompt() const override { return m_services.prompt; }
    void ActivatePhone() override;
    void SetNotifyBlink(bool on) override;
    void RefreshTray() override;
    bool WindowHidden() const override;
    void Notify(const QString& summary, const QString& body) override;
    void NotifyRinging(const QString& body) override;
    void CloseRingingNotice() override;
    void TakeFocus() override { setFocus(); }
    QByteArray NameForNumber(const QByteArray& number) const override;

    // Painting (GuiWndPaint.cpp).
    void RedrawAll();
    void DrawLine(const QRect& area, const QByteArray& text, int left, const QFont& font, QRgb colour);

    // The session's state on the screen (GuiWndState.cpp).
    LRESULT EventStateTransition(const WindowMessage& msg);

    // Web pages, the phone book and the desktop's notices (GuiWndTray.cpp;
    // the tray icon itself is CTrayPart's).
    // Do not disturb changed: the status line, the tray and its menu.
    void ShowDoNotDisturb();
    // The status line's text: the state's, and do not disturb when it fits.
    void SetStatusLine();
    void OpenWebPage(int formatString);

    Services m_services;
    CMainWnd* m_controller = nullptr;
    WindowHandle m_controllerHandle = 0;
    Preferences* m_prefs = nullptr;
    Identity* m_identity = nullptr;
    QMutex* m_controllerMutex = nullptr; // kept, never locked

    CPhoneModes m_modes{*this};
    int m_sessionState = NoAccount;
    // The options sheet is queued or open.
    bool m_optionsOpen = false;
    QByteArray m_statusText;
    QByteArray m_noticeText;
    QByteArray m_statusLine;
    QByteArray m_clockText;
    bool m_dragging = false;
    int m_systemMovesAsked = 0;
    QPoint m_dragStart;
    QPoint m_position;
    bool m_phoneBookCalling = false;
    bool m_closing = false;
    QByteArray m_alertText;

    QFont m_statusFont;
    QFont m_clockFont;
    QFont m_registrationFont;

    QImage m_surface;
    QRecursiveMutex m_drawLock;
    SkinBitmap m_skin;          // 181
    SkinBitmap m_strip;         // 372
    SkinBitmap m_paletteSource; // 369
    CLcdScreen m_lcd;
    // The screen for screen readers (a child of this window).
    CLcdAccessibleArea* m_screenAccess = nullptr;
    std::map<int, SkinButton*> m_buttons;
    SkinSlider* m_scrollSlider = nullptr;
    SkinSlider* m_positionBar = nullptr;
    QMenu* m_trayMenu = nullptr;
    QMenu* m_messageMenu = nullptr;
    QFocusFrame* m_focusFrame = nullptr;
    std::unique_ptr<IUserPrompt> m_ownPrompt;
    std::unique_ptr<PhoneBook> m_phoneBook;
    std::unique_ptr<CCallHistory> m_callHistory;
    std::unique_ptr<CPhoneBookWnd> m_phoneBookWnd;

    // The parts, and the tables that route to them.
    std::unique_ptr<CDialingPart> m_dialing;
    std::unique_ptr<CRingingPart> m_ringing;
    std::unique_ptr<CMessageListPart> m_messageList;
    std::unique_ptr<CRecentCallsPart> m_recentCalls;
    std::unique_ptr<CMixerFader> m_waveFader;
    std::unique_ptr<CMixerFader> m_micFader;
    std::unique_ptr<CLevelPart> m_levels;
    std::unique_ptr<CDoNotDisturbPart> m_dndPart;
    std::unique_ptr<CMediaKeysPart> m_mediaKeys;
    std::unique_ptr<CAfterCallPart> m_afterCall;
    std::unique_ptr<CTrayPart> m_trayPart;
    // A command or message may serve several parts (the arrows): each acts
    // only in its own mode.
    std::multimap<int, CPhonePart*> m_commandParts;
    std::multimap<uint32_t, CPhonePart*> m_messageParts;
    std::map<int, CPhonePart*> m_timerParts;

    // Start-up after the first paint.
    std::shared_ptr<CPulseConnection> m_soundConnection; // made here, started after the paint
    std::unique_ptr<CSoundDeviceCheck> m_soundCheck;     // a chosen sound device missing at start
    QRegion m_paintedRegion;
    bool m_facePainted = false;
    bool m_checkPending = false;
    bool m_checkAfterPaint = false;
};

} // namespace zelto
