#include "app/PhoneApp.h"
#include "platform/DesktopWebOpener.h"

#include <QApplication>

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
    const int rc = QApplication::exec();
    phoneApp.ExitInstance();
    return rc;
}
