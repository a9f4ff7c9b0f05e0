#include "app/PhoneApp.h"
#include "contacts/PhoneBookWnd.h"
#include "dialogs/ZeltoSettingsSheet.h"
#include "phone/GuiWnd.h"
#include "phone/MessageBoxPrompt.h"
#include "platform/Autostart.h"
#include "platform/DesktopWebOpener.h"
#include "platform/UserMessages.h"
#include "skin/SkinResources.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QMessageBox>
#include <QSessionManager>

#include <cstdio>

namespace {

// With ZELTO_STARTUP_PROBE set, the moments of the first paint of the phone
// window and of the first Ready state go to standard error, for the
// start-up benchmark.
class StartupProbe : public QObject {
public:
    static bool Enabled() { return qEnvironmentVariableIsSet("ZELTO_STARTUP_PROBE"); }
    static void Say(const char* what)
    {
        std::fprintf(stderr, "zelto-probe: %s\n", what);
        std::fflush(stderr);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            Say("first-paint");
            watched->removeEventFilter(this);
        }
        return false;
    }

private:
    bool m_painted = false;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelto Phone"));
    QApplication::setOrganizationName(QStringLiteral("Zelto"));
    // The desktop entry: the compositor's app id and the icon it shows.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.zelto.Phone"));
    // The phone is a tray program: closing a dialog must not end it; the
    // controller ends the loop when it closes.
    QApplication::setQuitOnLastWindowClosed(false);

    zelto::InstallDesktopWebOpener();
    zelto::SkinResources::Init();
    zelto::SkinResources::InstallFonts();

    zelto::CMessageBoxPrompt prompt;
    StartupProbe probe;
    const bool probing = StartupProbe::Enabled();
    bool readySaid = false;
    QPointer<zelto::CGuiWnd> phoneWindow;
    // Started by the desktop's autostart entry: hidden in the tray.
    const bool startHidden = QCoreApplication::arguments().contains(QString::fromLatin1(zelto::Autostart::kArgument));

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
                    StartupProbe::Say("ready");
                }
            };
        }
        // The options sheet on the controller's records.
        services.openOptions = [&controller, &phoneWindow, &prompt](const std::function<bool()>& mayApply) {
            zelto::CGuiWnd* phone = phoneWindow.data();
            return zelto::RunOptionsSheet(phone, controller.GetIdentity(), controller.GetPreferences(),
                                          zelto::CUtility::VersionText4(), phone ? phone->SoundPlayer() : nullptr,
                                          &prompt, mayApply);
        };
        // An installed update restarts the program only while nothing goes on.
        controller.SetIdleCheck([&controller, &phoneWindow] {
            return !controller.CallUp() && (!phoneWindow || phoneWindow->IsQuiet()) &&
                   !QApplication::activeModalWidget() && !QApplication::activePopupWidget();
        });
        auto phone = std::make_unique<zelto::CGuiWnd>(std::move(services));
        phoneWindow = phone.get();
        if (probing)
            phone->installEventFilter(&probe);
        phone->Init(&controller, &controller.GetPreferences(), &controller.GetIdentity(), controller.State(),
                    &controller.DisplayList(), controller.SharedMutex());
        phone->ShowStartupCheck();
        return phone;
    };

    zelto::CPhoneApp phoneApp(makePhone);
    // Phone book cards named on the command line (also those a second copy
    // hands over): the phone book adds their contacts after a question.
    QStringList cards;
    for (const QString& arg : QCoreApplication::arguments().mid(1))
        if (arg.endsWith(QLatin1String(".vcf"), Qt::CaseInsensitive))
            cards << QFileInfo(arg).absoluteFilePath();
    phoneApp.SetFilesToOpen(cards);
    phoneApp.SetOpenFileHandler([&phoneWindow](const QString& file) {
        if (!phoneWindow || !phoneWindow->PhoneBookWindow())
            return;
        phoneWindow->OnMenuShow();
        phoneWindow->PhoneBookWindow()->ImportVCardFile(file);
    });
    phoneApp.SetNoticeHandler(
        [](const QString& text) { QMessageBox::warning(nullptr, QStringLiteral("Zelto Phone"), text); });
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
