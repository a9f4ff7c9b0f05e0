#pragma once

#include "contacts/CallHistory.h"
#include "phone/MessageFormat.h"
#include "phone/PhonePart.h"
#include "skin/PhoneIds.h"

#include <QPoint>
#include <QRect>

#include <array>
#include <functional>
#include <memory>

class QMenu;

namespace zelto {

class CPhoneBookWnd;

// The recent calls as the phone window shows them: a mode of the screen
// beside the message list, with the same rows, arrows and scroll bar (oldest
// at the top, the newest selected on entry), reached in one step from the
// missed-calls line of the idle screen, Ctrl+R and the tray menu. CALL,
// Enter or a double click calls back through dialing's own checks; the
// person can add the caller to the phone book, delete one call or clear
// them all. It also tells of missed calls: the idle screen's line, the
// tray's tip and picture, and a desktop notice with "Call back". Opening the
// list counts the missed calls as seen.
class CRecentCallsPart : public CPhonePart {
public:
    struct Hooks {
        // Calls a number the way the phone book does; true when asked for.
        std::function<bool(const QByteArray&)> dial;
        // The phone book window (add the caller).
        std::function<CPhoneBookWnd*()> phoneBook;
        // A missed call's desktop notice; callBack calls it back. quiet: no
        // sound and low urgency (do not disturb).
        std::function<void(const QString& summary, const QString& body, bool quiet,
                           std::function<void()> callBack)>
            notifyMissed;
    };

    explicit CRecentCallsPart(IPhoneFace& face);
    ~CRecentCallsPart() override;

    QList<int> Commands() const override;
    QList<uint32_t> Messages() const override;
    QList<int> Modes() const override { return {PhoneIds::RecentCalls}; }
    void OnCommand(int command) override;
    LRESULT OnMessage(const WindowMessage& msg) override;
    bool ShowScreen(int mode) override;
    void LeaveMode(int mode, int next) override;

    void Attach(CCallHistory* history);
    void SetHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    // Opens the list (the missed calls are seen from then on); from the
    // list itself, back to idle.
    void OpenList();
    void OnCallBack();
    void OnAddCaller();
    void OnDeleteSelected();
    void OnClearAll();

    // The idle screen's missed-calls line (empty when none), and the tray's.
    QByteArray MissedLine() const;
    int MissedCount() const;
    // Puts the missed-calls line at the foot of the idle screen.
    void AddIdleLine();

    // Input on the window; true when the part used it.
    bool OnKey(int key, Qt::KeyboardModifiers modifiers);
    bool OnMousePress(const QPoint& point, Qt::MouseButton button, const QPoint& global);
    void OnMouseRelease();
    bool OnDoubleClick(const QPoint& point);
    QString TipAt(const QPoint& point, QRect* rect) const;

    // The rows as shown (oldest first): for the tests and the benchmark.
    const MessageListView& View() const { return m_view; }
    QByteArray RowLine(int index) const;
    const CallRecord* Selected() const;

    // One row's columns: the direction's mark and the name or number, the
    // start in local time, the length or the short outcome.
    static QByteArray RowText(const CallRecord& record, const QDate& today);
    static QByteArray RowTip(const CallRecord& record);

private:
    // The record at a view index (0 is the oldest shown).
    const CallRecord* At(int index) const;
    int Count() const;
    void ShowList();
    void UpdateScrollBar(bool on);
    void SelectionMoved();
    int RowAt(const QPoint& point) const;
    bool OnIdleLine(const QPoint& point) const;
    void OnHistoryChanged(const CallRecord* ended);
    LRESULT OnScroll(const WindowMessage& msg);

    CCallHistory* m_history = nullptr;
    Hooks m_hooks;
    MessageListView m_view;
    std::array<QByteArray, MessageListView::kMessageRows> m_rowTips;
    std::unique_ptr<QMenu> m_menu;
    // The call that rang last, and whether the window was out of sight then.
    // The missed count the idle line and the tray last showed.
    int m_missedShown = 0;
    qint64 m_ringId = 0;
    bool m_hiddenAtRing = false;
};

} // namespace zelto
