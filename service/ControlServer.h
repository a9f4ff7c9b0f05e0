#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace zelto {

class CZeltoService;

// The control socket of a running zelto-service: a local (Unix) socket,
// private to the user, on which `zelto-service ctl` sends one command as a
// JSON array of strings on one line and reads "ok" or "error" on the first
// line of the answer, then the command's report. Owned by CZeltoService.
class CControlServer : public QObject {
    Q_OBJECT
public:
    CControlServer(CZeltoService* service, QObject* parent = nullptr);

    bool Listen(const QString& path, QString* error);

    // The client side: sends the command and returns the exit code for the
    // caller (0 ok, 1 the command failed, 2 no service); the report goes to
    // the output text.
    static int Send(const QString& path, const QStringList& args, QString* output, int timeoutMs = 10000);

    static constexpr int kMaxRequest = 64 * 1024;

private:
    void OnConnection();

    CZeltoService* m_service;
    QLocalServer* m_server = nullptr;
};

} // namespace zelto
