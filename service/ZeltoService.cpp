/*
 * Brings the servers up in dependency order around one shared account book and takes them down
 * before that book goes. Start loads the accounts, then opens the notification server, which the
 * web server is given, and the control socket last. A step that fails returns at once and leaves
 * what was already created to the destructor; until a server exists, its port reads 0 and the base
 * address is empty.
 */
#include "service/ZeltoService.h"

#include "service/ControlServer.h"
#include "service/NotificationServer.h"
#include "service/WebServer.h"

namespace zelto {

CZeltoService::CZeltoService(QObject* parent) : QObject(parent)
{}

CZeltoService::~CZeltoService()
{
    // The servers use the account book, a member: end them while it lives.
    delete m_controlServer;
    // The web server holds a pointer to the notification server, so it goes first.
    delete m_web;
    delete m_notify;
}

bool CZeltoService::Start(const ServiceConfig& config, QString* error)
{
    m_config = config;
    if (!m_accounts.Load(config.dataDir, error))
        return false;
    m_notify = new CNotificationServer(config, &m_accounts, this);
    if (!m_notify->Listen(config.notifyPort, error))
        return false;
    m_web = new CWebServer(config, &m_accounts, m_notify, this);
    if (!m_web->Listen(config.webPort, error))
        return false;
    // Made before the control socket listens; until then Control answers that the service is not
    // running.
    m_control = std::make_unique<CServiceControl>(this);
    if (!config.controlPath.isEmpty()) {
        m_controlServer = new CControlServer(this, this);
        if (!m_controlServer->Listen(config.controlPath, error))
            return false;
    }
    return true;
}

quint16 CZeltoService::WebPort() const
{
    return m_web ? m_web->Port() : 0;
}

quint16 CZeltoService::NotifyPort() const
{
    return m_notify ? m_notify->Port() : 0;
}

QByteArray CZeltoService::WebBaseUrl() const
{
    return m_web ? m_web->BaseUrl() : QByteArray();
}

QString CZeltoService::ReadyLine() const
{
    return QStringLiteral("zelto-service ready: web=%1 notify=%2 control=%3 data=%4")
        .arg(WebPort())
        .arg(NotifyPort())
        .arg(m_config.controlPath.isEmpty() ? QStringLiteral("-") : m_config.controlPath, m_config.dataDir);
}

CServiceControl::Result CZeltoService::Control(const QStringList& args)
{
    if (!m_control)
        return {false, QStringLiteral("the service is not running")};
    return m_control->Run(args);
}

} // namespace zelto
