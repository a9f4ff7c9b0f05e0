#pragma once

// Recording stand-ins for the phone window's tray, notifier and mixer (the
// prompt's is tests/FakePrompt.h), and helpers that make a phone window the
// way the program does.

#include "FakePrompt.h"
#include "messages/Mixer.h"
#include "phone/GuiWnd.h"
#include "phone/TrayIcon.h"
#include "session/MainWnd.h"
#include "skin/SkinResources.h"

#include <QList>
#include <QStringList>

#include <functional>

namespace zelto::test {

class FakeTray : public ITrayIcon {
public:
    void Add(int id, WindowHandle, int picture, const QString& tip) override
    {
        added = true;
        iconId = id;
        pictures << picture;
        this->tip = tip;
    }
    void SetPicture(int picture) override { pictures << picture; }
    void SetTip(const QString& text) override { tip = text; }
    void Remove() override { removed = true; }
    void SetMenu(QMenu* m) override { menu = m; }
    void ShowMenu() override { ++menuShown; }
    bool IsAvailable() const override { return available; }

    bool added = false;
    bool removed = false;
    bool available = true;
    int iconId = 0;
    QList<int> pictures;
    QString tip;
    QMenu* menu = nullptr;
    int menuShown = 0;
};

class FakeNotifier : public INotifier {
public:
    void Notify(const QString& summary, const QString& body) override { shown << summary + " | " + body; }
    void NotifyCall(const QString& summary, const QString& body,
                    std::function<void(const QString&)> onAction) override
    {
        calls << summary + " | " + body;
        action = std::move(onAction);
    }
    void CloseCall() override
    {
        ++closed;
        action = nullptr;
    }
    void NotifyMissed(const QString& summary, const QString& body, bool quiet,
                      std::function<void()> callBack) override
    {
        missed << summary + " | " + body + (quiet ? " | quiet" : "");
        callBacks << std::move(callBack);
    }
    QStringList missed;
    QList<std::function<void()>> callBacks;
    QStringList shown;
    QStringList calls;
    std::function<void(const QString&)> action;
    int closed = 0;
};

// Levels kept as data: one channel per line, bound.
class FakeMixer : public IMixerBackend {
public:
    int ChannelCount(MixerLine) const override { return 1; }
    bool Read(MixerLine line, std::vector<uint32_t>* values) const override
    {
        *values = {levels[int(line)]};
        return true;
    }
    bool Write(MixerLine line, const std::vector<uint32_t>& values) override
    {
        levels[int(line)] = values.empty() ? 0 : values[0];
        return true;
    }
    uint32_t levels[2] = {32768, 32768};
};

// The recording pieces of one phone window; the window owns them once made.
struct PhoneParts {
    FakeTray* tray = nullptr;
    FakeNotifier* notifier = nullptr;
    CSilentSoundPlayer* sound = nullptr;
    FakePrompt prompt;
    int conferenceResult = CGuiWnd::kConferenceEngineAbsent;

    CGuiWnd::Services Make()
    {
        CGuiWnd::Services s;
        auto t = std::make_unique<FakeTray>();
        auto n = std::make_unique<FakeNotifier>();
        auto p = std::make_unique<CSilentSoundPlayer>();
        tray = t.get();
        notifier = n.get();
        sound = p.get();
        s.tray = std::move(t);
        s.notifier = std::move(n);
        s.sound = std::move(p);
        s.mixer = std::make_unique<FakeMixer>();
        s.prompt = &prompt;
        s.initConference = [this] { return conferenceResult; };
        return s;
    }
};

// What a phone window made without a controller reads: its settings, the
// account and the message list, kept by the test.
struct PhoneData {
    Preferences prefs;
    Identity identity;
    MessageItems list;
    void InitWindow(CGuiWnd& w, SessionState state)
    {
        w.Init(nullptr, &prefs, &identity, state, &list, nullptr);
    }
};

// The skin's pictures and fonts, loaded as the program does at its start.
inline void LoadSkin()
{
    SkinResources::Init();
    SkinResources::InstallFonts();
}

// The real phone window as the program makes it, as the controller's
// factory: without the call engine, with it, or with it after the first
// paint as main() starts it; more, if given, changes the window's services
// (a recording tray, say) before the window is made.
enum class RealStart { NoEngine, Engine, EngineAfterPaint };
inline CMainWnd::PhoneWindowFactory RealPhone(FakePrompt& prompt, CGuiWnd*& phone,
                                              RealStart start = RealStart::NoEngine,
                                              std::function<void(CGuiWnd::Services&)> more = {})
{
    return [&prompt, &phone, start, more](CMainWnd& c) -> std::unique_ptr<CMessageWindow> {
        CGuiWnd::Services services;
        services.prompt = &prompt;
        if (start != RealStart::NoEngine) {
            c.SetUserPrompt(&prompt);
            services.initConference = [&c] { return c.InitializeConfManager(); };
        }
        if (more)
            more(services);
        auto w = std::make_unique<CGuiWnd>(std::move(services));
        phone = w.get();
        w->Init(c);
        if (start == RealStart::EngineAfterPaint)
            w->ShowStartupCheckAfterPaint();
        else
            w->ShowStartupCheck();
        return w;
    };
}

} // namespace zelto::test
