#include "app/PhoneApp.h"
#include "platform/DesktopWebOpener.h"

#include "platform/UserMessages.h"

#include <QApplication>
#include <QSessionManager>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelto Phone"));
    QApplication::setOrganizationName(QStringLiteral("Zelto"));
    // The phone is a tray program: closing a dialog must not end it; the
    // controller ends the loop when it closes.
    QApplication::setQuitOnLastWindowClosed(false);

    zelto::InstallDesktopWebOpener();

    zelto::CPhoneApp phoneApp;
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
