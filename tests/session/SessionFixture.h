#pragma once

// The controller as its tests start it: a registry and a home of its own,
// the reference service over loopback, and a phone recorder for the phone
// window. A test class derives from it beside QObject and calls Begin in
// init and End in cleanup.

#include "TestEnv.h"
#include "platform/MessageWindow.h"
#include "platform/Registry.h"
#include "platform/UserMessages.h"
#include "service/ServiceFixture.h"
#include "session/MainWnd.h"
#include "session/SessionDoubles.h"

#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace zelto::test {

class SessionFixture {
protected:
    // Trace on, a fresh registry and home, and the service started after
    // `configure` has set it up; false when it did not start.
    bool Begin(const std::function<void(ServiceFixture&)>& configure = {})
    {
        CUtility::SetTraceEnabled(true);
        m_reg = std::make_unique<ScopedRegistry>();
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("ZELTO_HOME", m_home->path().toLocal8Bit());
        m_service = std::make_unique<ServiceFixture>();
        if (configure)
            configure(*m_service);
        return m_service->Start();
    }

    // The controller goes first, then the service, the home and the
    // registry; the time scale is the real one again.
    void End()
    {
        CMessageWindow::SetTimeScale(1.0);
        m_main.reset();
        m_phone = nullptr;
        m_service.reset();
        m_home.reset();
        m_reg.reset();
    }

    // The account "dana" on `server`; forwards go to the default web base,
    // so that is the service as well.
    void WriteAccount(const QByteArray& server)
    {
        QVERIFY(WriteDefaultServer(m_service->service->WebBaseUrl()));
        QVERIFY(WriteTestAccount("dana", server));
    }

    // The controller, with a phone recorder as its phone window.
    void StartController(IUserPrompt* prompt)
    {
        m_main = std::make_unique<CMainWnd>(
            [this](CMainWnd&) {
                auto phone = std::make_unique<PhoneRecorder>();
                m_phone = phone.get();
                return phone;
            },
            prompt);
    }

    // Points the booted controller at a scripted peer instead of the service.
    void ConnectTo(ScriptedPeer& peer)
    {
        QVERIFY(WaitFor([&] { return !m_main->GetServerInfo().SknAddr.isEmpty(); }));
        m_main->Link().Disconnect();
        m_main->GetServerInfo().SknAddr = "127.0.0.1";
        m_main->GetServerInfo().SknPort = peer.server.serverPort();
        CMessageWindow::PostMessage(m_main->Handle(), WM_STATE_TRANSITION, 0,
                                    static_cast<LPARAM>(SessionStep::Connect));
        QVERIFY(WaitFor([&] { return peer.socket != nullptr; }));
    }

    std::unique_ptr<ScopedRegistry> m_reg;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<ServiceFixture> m_service;
    std::unique_ptr<CMainWnd> m_main;
    PhoneRecorder* m_phone = nullptr;
};

} // namespace zelto::test
