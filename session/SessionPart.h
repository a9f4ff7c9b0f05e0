#pragma once

#include "platform/MessageWindow.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <memory>

namespace zelto {

class CUrl;
class CUtility;
class IUserPrompt;
class MManager;
struct HttpRequest;
struct Identity;

// The controller's web requests, told apart on completion by requestId. One
// table for the controller and its parts, so that no two share an id.
enum SessionRequest : int { kDownloadRequest = 0, kForwardRequest = 1, kBootRequest = 2, kUpdateRequest = 3 };

// What the controller lends its parts: its trace, its records, its web
// requests, its timers and the ways to itself and to the phone window. A
// part sees nothing else of the controller, so it can be tested with a small
// stand-in.
class ISessionHost {
public:
    virtual ~ISessionHost() = default;

    virtual CUtility& Util() = 0;
    // The message boxes; the controller's own, or the one it was given.
    virtual IUserPrompt& Prompt() = 0;
    virtual const Identity& Ident() const = 0;
    virtual MManager& MessageStore() = 0;

    // A request whose completion comes back to the controller as
    // `requestId`; started by StartRequest (false when its scheme is not
    // spoken: no completion comes then).
    virtual std::shared_ptr<HttpRequest> NewRequest(int requestId, CUrl* url) = 0;
    virtual bool StartRequest(const std::shared_ptr<HttpRequest>& request) = 0;

    // The controller's timers by id (the part owns the ids it declares).
    virtual void SetTimer(int id, int periodMs) = 0;
    virtual void KillTimer(int id) = 0;

    // Posts to the controller itself, to be handled after the current one.
    virtual bool PostToController(uint32_t id, WPARAM wParam = 0, LPARAM lParam = 0) = 0;
    virtual bool PostTextToController(uint32_t id, const QByteArray& text, WPARAM wParam = 0,
                                      LPARAM lParam = 0) = 0;
    // Posts to the phone window; nothing without one.
    virtual void PostToPhone(uint32_t id, WPARAM wParam = 0, LPARAM lParam = 0) = 0;
    virtual void PostTextToPhone(uint32_t id, const QByteArray& text, WPARAM wParam = 0,
                                 LPARAM lParam = 0) = 0;

    // The controller's window is closed: nothing new is begun.
    virtual bool Closed() const = 0;
    virtual bool CallUp() const = 0;
    // The address of the update the server announced last (UPDPROP).
    virtual QByteArray NewVersionUrl() const = 0;

    // The hand-over to a new program: saves everything, logs out, stops the
    // session and the call engine; true when the engine was running.
    virtual bool LeaveForHandOver() = 0;
    // The new program did not take over: the session (and the engine, if it
    // ran before) starts again.
    virtual void ComeBackAfterHandOver(bool engineWasRunning) = 0;
    // Another copy runs now: the controller closes without writing anything.
    virtual void CloseHandedOver() = 0;
};

// One behaviour area of the controller with its own state (the automatic
// update, the message actions). It names the user messages, timers and web
// requests it owns; the controller routes those to it by table.
class CSessionPart {
public:
    explicit CSessionPart(ISessionHost& host) : m_host(host) {}
    virtual ~CSessionPart() = default;
    CSessionPart(const CSessionPart&) = delete;
    CSessionPart& operator=(const CSessionPart&) = delete;

    virtual QList<uint32_t> Messages() const { return {}; }
    virtual QList<int> Timers() const { return {}; }
    virtual QList<int> Requests() const { return {}; }

    virtual LRESULT OnMessage(const WindowMessage& /*msg*/) { return 0; }
    virtual void OnTimer(int /*id*/) {}
    // The request now in the slot of `requestId`, null when none runs: only
    // its completion is passed on (one it replaced may still complete).
    virtual const HttpRequest* RunningRequest(int /*requestId*/) const { return nullptr; }
    virtual void OnRequestComplete(int /*requestId*/, int /*status*/) {}

protected:
    ISessionHost& m_host;
};

} // namespace zelto
