/*
 * Lets a test drive a session part directly and then compare what it asked for. Each ISessionHost
 * call returns a public field, builds a request or changes a public record. Nothing is delivered
 * and no timer fires: the test calls the part's handlers itself. The lists only grow, so counts
 * add up over the host's life.
 */
#pragma once

// A stand-in for the controller as its parts see it (ISessionHost): it keeps
// what a part asks of it (requests, timers, posts, hand-over steps) for the
// test to look at, and answers as the test sets it. Web requests are only
// kept; the test completes them itself.

#include "base/SettingsRecords.h"
#include "base/UserPrompt.h"
#include "base/Utility.h"
#include "messages/MManager.h"
#include "protocol/HttpClient.h"
#include "session/SessionPart.h"

#include <QByteArrayList>
#include <QList>
#include <QSet>

namespace zelto::test {

class StandInHost : public ISessionHost {
public:
    // text stays empty for posts made without one.
    struct Post {
        uint32_t id = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
        QByteArray text;
    };

    // Only a reference is kept, so the prompt must outlive the host.
    explicit StandInHost(IUserPrompt& prompt) : prompt(prompt) {}

    CUtility& Util() override { return util; }
    IUserPrompt& Prompt() override { return prompt; }
    const Identity& Ident() const override { return identity; }
    MManager& MessageStore() override { return store; }
    std::shared_ptr<HttpRequest> NewRequest(int requestId, CUrl* url) override
    {
        auto request = std::make_shared<HttpRequest>();
        request->requestId = requestId;
        request->url = url;
        return request;
    }
    bool StartRequest(const std::shared_ptr<HttpRequest>& request) override
    {
        // The request is recorded even when startAccepted makes the call report a refusal.
        started << request;
        return startAccepted;
    }
    // The period is dropped; setting a running timer again leaves one entry.
    void SetTimer(int id, int) override { timers.insert(id); }
    void KillTimer(int id) override { timers.remove(id); }
    bool PostToController(uint32_t id, WPARAM wParam, LPARAM lParam) override
    {
        // Posting to the controller always reports success; the part's handling of a failed post
        // can't be tried here.
        toController << Post{id, wParam, lParam, {}};
        return true;
    }
    bool PostTextToController(uint32_t id, const QByteArray& text, WPARAM wParam, LPARAM lParam) override
    {
        toController << Post{id, wParam, lParam, text};
        return true;
    }
    void PostToPhone(uint32_t id, WPARAM wParam, LPARAM lParam) override
    {
        toPhone << Post{id, wParam, lParam, {}};
    }
    void PostTextToPhone(uint32_t id, const QByteArray& text, WPARAM wParam, LPARAM lParam) override
    {
        toPhone << Post{id, wParam, lParam, text};
    }
    bool Closed() const override { return closed; }
    bool CallUp() const override { return callUp; }
    QByteArray NewVersionUrl() const override { return newVersionUrl; }
    bool LeaveForHandOver() override
    {
        steps << "leave";
        // The part should hand this value back to ComeBackAfterHandOver, where it decides which
        // step is recorded.
        return engineRunning;
    }
    void ComeBackAfterHandOver(bool engineWasRunning) override
    {
        steps << (engineWasRunning ? "back with the engine" : "back");
    }
    void CloseHandedOver() override { steps << "close"; }

    // The posts to the controller with this id.
    QList<Post> ToController(uint32_t id) const
    {
        // Matches keep the order in which they were posted.
        QList<Post> found;
        for (const Post& p : toController)
            if (p.id == id)
                found << p;
        return found;
    }

    IUserPrompt& prompt;
    CUtility util;
    Identity identity;
    // Takes the address of util, so util must stay declared above it: members are built in
    // declaration order and destroyed in reverse.
    MManager store{&util};
    QList<std::shared_ptr<HttpRequest>> started;
    bool startAccepted = true;
    QSet<int> timers;
    QList<Post> toController;
    QList<Post> toPhone;
    bool closed = false;
    bool callUp = false;
    bool engineRunning = false;
    QByteArray newVersionUrl;
    QByteArrayList steps;
};

} // namespace zelto::test
