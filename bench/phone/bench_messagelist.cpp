// The message list with 1,000 messages in the real phone window (offscreen
// unless QT_QPA_PLATFORM says otherwise): opening it (format the times,
// build the lines, enter the list, first paint of the window) and scrolling
// by one line (selection above the view, repaint); beside it, from the same
// run, the recent calls with 1,000 calls: opening the list and moving the
// selection by one line. The window is painted
// with grab(), which runs its paint as a show would. Prints p50 and p99 in
// milliseconds, each as a share of a 60 Hz frame (the goal: p99 under one
// frame) and as a ratio to a reference measured in the same run: a paint
// of a plain 500x300 widget showing an image (what any window costs).
//
//   build/bin/bench_messagelist [OPEN_ROUNDS] [SCROLL_STEPS]

#include "phone/GuiWnd.h"

#include "contacts/CallHistory.h"
#include "messages/SoundPlayer.h"
#include "phone/MessageListPart.h"
#include "phone/RecentCallsPart.h"
#include "platform/UserMessages.h"
#include "skin/SkinResources.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zelto;

namespace {

constexpr double kFrameMs = 1000.0 / 60.0;

MessageItems Messages(int count)
{
    MessageItems items;
    for (int i = 0; i < count; ++i) {
        MessageListItem item;
        item.messageId = i + 1;
        item.callerId = QByteArray::number(6175550000LL + i);
        item.date = QByteArray::number(1 + i % 12) + '/' + QByteArray::number(1 + i % 28) + "/2026";
        item.time = QByteArray::number(i % 24) + ":" + QByteArray::number(10 + i % 50) + ":00";
        item.length = QByteArray::number(5 + i % 300);
        item.isNew = i % 3 == 0;
        items << item;
    }
    return items;
}

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

class Reference : public QWidget {
public:
    Reference() : m_image(500, 300, QImage::Format_RGB32)
    {
        m_image.fill(Qt::darkGray);
        setFixedSize(500, 300);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawImage(0, 0, m_image);
    }

private:
    QImage m_image;
};

class Quiet : public IUserPrompt {
public:
    void ShowMessage(const QByteArray&) override {}
    bool AskYesNo(const QByteArray&) override { return false; }
};

void Print(const char* what, const std::vector<double>& ms, double reference)
{
    const double p50 = Percentile(ms, 0.5), p99 = Percentile(ms, 0.99);
    std::printf("%-34s p50 %7.3f ms  p99 %7.3f ms  p99/frame %5.2f  p99/reference %6.1f\n", what, p50, p99,
                p99 / kFrameMs, p99 / reference);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("ZELTO_HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    SkinResources::Init();
    SkinResources::InstallFonts();
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
    const int steps = argc > 2 ? std::max(1, atoi(argv[2])) : 300;
    constexpr int kMessages = 1000;

    // The reference: a plain window's repaint.
    Reference plain;
    plain.show();
    for (int i = 0; i < 10; ++i)
        app.processEvents();
    std::vector<double> refMs;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer t;
        t.start();
        const QPixmap shot = plain.grab();
        refMs.push_back(t.nsecsElapsed() / 1e6);
    }
    const double reference = std::max(1e-3, Percentile(refMs, 0.99));

    Quiet prompt;
    CGuiWnd::Services services;
    services.sound = std::make_unique<CSilentSoundPlayer>();
    services.prompt = &prompt;
    services.initConference = [] { return CGuiWnd::kConferenceEngineAbsent; };
    Preferences prefs;
    Identity identity;
    identity.Primary = "dana";
    MessageItems none;
    CGuiWnd phone(std::move(services));
    phone.Init(nullptr, &prefs, &identity, Ready, &none, nullptr);
    phone.ShowStartupCheck();
    CMessageWindow::SendMessage(phone.Handle(), WM_STATE_TRANSITION, 0, Ready);
    app.processEvents();
    CMessageListPart& list = phone.MessageListPart();
    const MessageItems source = Messages(kMessages);

    std::vector<double> openMs;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        list.Attach(nullptr, &source); // formats the times
        list.BuildMessageLines();
        list.OnCheckMessages(); // enters the list and paints the screen
        const QPixmap shot = phone.grab();
        openMs.push_back(t.nsecsElapsed() / 1e6);
        list.OnCheckMessages(); // leaves it
        app.processEvents();
    }

    list.OnCheckMessages();
    std::vector<double> scrollMs;
    while (int(scrollMs.size()) < steps) {
        list.OnNextMsg(true);
        // Up to the top of the view without timing; then each step scrolls.
        for (int i = 0; i < 8; ++i)
            list.OnPreviousMsg(false);
        for (int i = 0; i < 50 && int(scrollMs.size()) < steps; ++i) {
            QElapsedTimer t;
            t.start();
            list.OnPreviousMsg(false);
            const QPixmap shot = phone.grab();
            scrollMs.push_back(t.nsecsElapsed() / 1e6);
        }
        app.processEvents();
    }

    list.OnCheckMessages();
    app.processEvents();

    // The recent calls: 1,000 calls of every kind in the real store.
    CCallHistory& history = *phone.CallHistory();
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-30);
    for (int i = 0; i < CCallHistory::kMaxRecords; ++i) {
        const bool in = i % 2 == 0;
        const qint64 id = history.Begin(in ? CallDirection::Incoming : CallDirection::Outgoing,
                                        QByteArray::number(6175550000LL + i), {}, start.addSecs(i * 600));
        if (i % 3 == 0)
            history.MarkAnswered(id, start.addSecs(i * 600 + 5));
        history.End(id,
                    i % 3 == 0 ? CallOutcome::Answered
                    : in       ? CallOutcome::CallerGaveUp
                               : CallOutcome::Busy,
                    {}, start.addSecs(i * 600 + 60));
    }
    history.Flush();
    CRecentCallsPart& recent = phone.RecentCallsPart();
    std::vector<double> recentOpenMs;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        recent.OpenList(); // the rows and the first paint
        const QPixmap shot = phone.grab();
        recentOpenMs.push_back(t.nsecsElapsed() / 1e6);
        recent.OpenList(); // back to idle
        app.processEvents();
    }
    recent.OpenList();
    std::vector<double> moveMs;
    while (int(moveMs.size()) < steps) {
        for (int i = 0; i < 50 && int(moveMs.size()) < steps; ++i) {
            QElapsedTimer t;
            t.start();
            recent.OnKey(Qt::Key_Up, Qt::NoModifier);
            const QPixmap shot = phone.grab();
            moveMs.push_back(t.nsecsElapsed() / 1e6);
        }
        recent.OnKey(Qt::Key_Down, Qt::ControlModifier);
        app.processEvents();
    }

    std::printf(
        "message list, %d messages; recent calls, %d calls; reference (plain window paint) p99 %.3f ms\n",
        kMessages, CCallHistory::kMaxRecords, reference);
    Print("open (format, lines, first paint)", openMs, reference);
    Print("scroll one line", scrollMs, reference);
    Print("recent calls: open (rows, paint)", recentOpenMs, reference);
    Print("recent calls: move one line", moveMs, reference);
    return 0;
}
