#include "app/PhoneApp.h"
#include "base/FileArguments.h"
#include "base/PhoneLink.h"
#include "base/SettingsStore.h"
#include "call/EngineModule.h"
#include "contacts/PhoneBookWnd.h"
#include "dialogs/ZeltoSettingsSheet.h"
#include "messages/StreamProperties.h"
#include "phone/DialingPart.h"
#include "phone/GuiWnd.h"
#include "phone/MessageBoxPrompt.h"
#include "platform/Autostart.h"
#include "platform/DesktopWebOpener.h"
#include "platform/UserMessages.h"
#include "session/AutoUpdater.h"
#include "skin/PlainMessageBox.h"
#include "skin/SkinResources.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QSessionManager>
#include <QThreadPool>

#include <cstdio>
#include <malloc.h>

namespace {

// With ZELTO_STARTUP_PROBE set, the moments of the first paint of the whole
// phone face, of the first Ready state and of the call engine's start go
// to standard error, for the start-up benchmark.
bool ProbeEnabled()
{
    return qEnvironmentVariableIsSet("ZELTO_STARTUP_PROBE");
}

void ProbeSay(const char* what)
{
    std::fprintf(stderr, "zelto-probe: %s\n", what);
    std::fflush(stderr);
}

} // namespace

// The call engine module carried in the program (app/EngineImage.S).
extern "C" const unsigned char zelto_engine_image[];
extern "C" const unsigned char zelto_engine_image_end[];

int main(int argc, char* argv[])
{
    // The engine's, the sound server's and Qt's threads would each get a
    // malloc arena of their own; two serve them all, with less memory kept.
    mallopt(M_ARENA_MAX, 2);
    zelto::SetEngineModuleImage(zelto_engine_image,
                                static_cast<std::size_t>(zelto_engine_image_end - zelto_engine_image));
    // On X11 a shared-memory image upload is answered by a completion event,
    // which wakes two threads of the program for every repaint (the blink
    // of an unread message repaints every second); the phone's repaints are
    // small, so plain uploads cost nothing noticeable and wake nobody.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    // The call engine's sound streams say what they are (the desktop's
    // sound settings show the phone, policies see a call); set while no
    // thread runs, as the environment is not safe to change later.
    zelto::StreamProperties::SetEngineStreamEnvironment();
    QApplication app(argc, argv);
    // The shared pool's threads (host lookups at start and on reconnects)
    // end a second after their last job rather than thirty, which would
    // wake the idle phone half a minute after it started.
    QThreadPool::globalInstance()->setExpiryTimeout(1000);
    QApplication::setApplicationName(QStringLiteral("Zelto Phone"));
    QApplication::setOrganizationName(QStringLiteral("Zelto"));
    // The desktop entry: the compositor's app id and the icon it shows.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.zelto.Phone"));
    // The phone is a tray program: closing a dialog must not end it; the
    // controller ends the loop when it closes.
    QApplication::setQuitOnLastWindowClosed(false);
    // The secret service takes a few round trips: they run while the fonts,
    // the controller and the phone window are made, which need no password.
    zelto::CSettingsStore::PrefetchPassword();
    // So do the face's pictures, on a thread of their own.
    zelto::CGuiWnd::PreloadFacePictures();

    zelto::InstallDesktopWebOpener();
    zelto::SkinResources::Init();
    zelto::SkinResources::InstallFonts();

    zelto::CMessageBoxPrompt prompt;
    const bool probing = ProbeEnabled();
    bool readySaid = false;
    QPointer<zelto::CGuiWnd> phoneWindow;
    // Started by the desktop's autostart entry: hidden in the tray.
    const bool startHidden =
        QCoreApplication::arguments().contains(QString::fromLatin1(zelto::Autostart::kArgument));

    // The controller makes the phone window at its place in start-up.
    auto makePhone = [&](zelto::CMainWnd& controller) -> std::unique_ptr<zelto::CMessageWindow> {
        controller.SetUserPrompt(&prompt);
        zelto::CGuiWnd::Services services;
        services.prompt = &prompt;
        services.startHidden = startHidden;
        // The phone window asks for the call engine while it starts.
        services.initConference = [&controller] { return controller.InitializeConfManager(); };
        if (probing) {
            services.stateShown = [&readySaid](int state) {
                if (state == zelto::Ready && !readySaid) {
                    readySaid = true;
                    ProbeSay("ready");
                }
            };
            services.facePainted = [] { ProbeSay("first-paint"); };
        }
        // The options sheet on the controller's records.
        services.openOptions = [&controller, &phoneWindow, &prompt](const std::function<bool()>& mayApply) {
            zelto::CGuiWnd* phone = phoneWindow.data();
            return zelto::RunOptionsSheet(phone, controller.GetIdentity(), controller.GetPreferences(),
                                          zelto::CUtility::VersionText4(),
                                          phone ? phone->SoundPlayer() : nullptr, &prompt, mayApply,
                                          phone ? &phone->DoNotDisturb() : nullptr);
        };
        // An installed update restarts the program only while nothing goes on.
        controller.Updater().SetIdleCheck([&controller, &phoneWindow] {
            return !controller.CallUp() && (!phoneWindow || phoneWindow->IsQuiet()) &&
                   !QApplication::activeModalWidget() && !QApplication::activePopupWidget();
        });
        services.startupChecked = [probing](int) {
            // Start-up's garbage (the engine's set-up above all) goes back to
            // the system rather than staying in the heap for the whole day.
            malloc_trim(0);
            // So do the pages the engine's libraries were read through once
            // while loading and starting (tables, start-up code).
            zelto::ReleaseEngineLoadPages();
            if (probing)
                ProbeSay("engine-started");
        };
        services.afterCall = [] {
            // A call leaves the engine's pages mapped again (its codecs, the
            // sound path) and garbage in the heap: both go back, as after
            // start; the next call maps what it needs from the page cache.
            malloc_trim(0);
            zelto::ReleaseEngineLoadPages();
        };
        auto phone = std::make_unique<zelto::CGuiWnd>(std::move(services));
        phoneWindow = phone.get();
        phone->Init(controller);
        // The face first; the engine and the sound server after its paint.
        phone->ShowStartupCheckAfterPaint();
        return phone;
    };

    zelto::CPhoneApp phoneApp(makePhone);
    // Phone book cards named on the command line (also those a second copy
    // hands over): the phone book adds their contacts after a question.
    // A card is a plain path or, from a desktop launcher (%U), a file URI.
    QStringList cards;
    for (const QString& arg : QCoreApplication::arguments().mid(1)) {
        const zelto::FileArgument file = zelto::ClassifyFileArgument(arg, QDir::currentPath());
        if (file.kind == zelto::FileArgument::VCardFile)
            cards << file.path;
        else if (file.kind == zelto::FileArgument::Refused)
            std::fprintf(stderr, "zelto: %s is not opened: %s\n", qPrintable(arg), file.refusal.constData());
    }
    phoneApp.SetFilesToOpen(cards);
    phoneApp.SetOpenFileHandler([&phoneWindow](const QString& file) {
        if (!phoneWindow || !phoneWindow->PhoneBookWindow())
            return;
        phoneWindow->OnMenuShow();
        phoneWindow->PhoneBookWindow()->ImportVCardFile(file);
    });
    // A phone link or a bare number (the first one) goes to the dialing
    // display; the user presses CALL.
    for (const QString& arg : QCoreApplication::arguments().mid(1))
        if (zelto::ClassifyFileArgument(arg, QString()).kind == zelto::FileArgument::NotAFile &&
            zelto::IsPhoneLinkArgument(arg)) {
            phoneApp.SetPhoneLink(arg);
            break;
        }
    phoneApp.SetDialHandler([&phoneWindow](const QByteArray& number) {
        if (!phoneWindow)
            return;
        phoneWindow->OnMenuShow();
        phoneWindow->DialingPart().ShowLinkNumber(number);
    });
    phoneApp.SetNoticeHandler([](const QString& text) {
        zelto::PlainMessageBox(QMessageBox::Warning, QStringLiteral("Zelto Phone"), text);
    });
    if (!phoneApp.InitInstance())
        return 0;
    // The session manager ending the desktop session takes the same path
    // as SIGTERM: save, no logout.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, [&phoneApp](QSessionManager&) {
        if (zelto::CMainWnd* controller = phoneApp.MainWindow())
            zelto::CMessageWindow::SendMessage(controller->Handle(), zelto::WM_QUERYENDSESSION);
    });
    const int rc = QApplication::exec();
    phoneApp.ExitInstance();
    return rc;
}
