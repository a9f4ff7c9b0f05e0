#pragma once

#include "service/AccountBook.h"
#include "service/ServiceConfig.h"
#include "service/ServiceControl.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace zelto {

class CControlServer;
class CGateway;
class CNotificationServer;
class CWebServer;

// zelto-service as one object: the accounts, the notification server, the
// web server and the control interface, all on the calling thread's event
// loop. The executable runs one; tests may run one in-process.
class CZeltoService : public QObject {
    Q_OBJECT
public:
    explicit CZeltoService(QObject* parent = nullptr);
    ~CZeltoService() override;

    // Loads the data folder and opens the ports; false with a reason.
    bool Start(const ServiceConfig& config, QString* error);

    quint16 WebPort() const;
    quint16 NotifyPort() const;
    QByteArray WebBaseUrl() const;
    // One line that says where everything is; tests and scripts read it.
    QString ReadyLine() const;

    CAccountBook& Accounts() { return m_accounts; }
    CNotificationServer* Notify() const { return m_notify; }
    CWebServer* Web() const { return m_web; }
    // The call gateway, when one runs beside the service (it says so).
    CGateway* Gateway() const { return m_gateway; }
    void SetGateway(CGateway* gateway) { m_gateway = gateway; }

    // Runs one control command (what `zelto-service ctl` sends).
    CServiceControl::Result Control(const QStringList& args);

private:
    ServiceConfig m_config;
    CAccountBook m_accounts;
    CNotificationServer* m_notify = nullptr;
    CWebServer* m_web = nullptr;
    CControlServer* m_controlServer = nullptr;
    CGateway* m_gateway = nullptr;
    std::unique_ptr<CServiceControl> m_control;
};

} // namespace zelto
