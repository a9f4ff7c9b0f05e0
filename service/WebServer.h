#pragma once

#include "service/ServiceConfig.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QList>

namespace zelto {

class CAccountBook;
class CNotificationServer;

// One forward request the web server accepted (it records instead of
// sending mail).
struct RecordedForward {
    QByteArray when;
    QByteArray didExtId;
    int messageId = 0;
    QByteArray to;
    QByteArray copy;
    QByteArray text;
};

// The service's web server on a loopback port: the boot information, the
// message downloads, the forward by e-mail, the update package and the small
// pages the client opens in the browser. Replies are the tab-separated pairs
// the client reads. Owned by CZeltoService; one thread.
class CWebServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    CWebServer(const ServiceConfig& config, CAccountBook* accounts, CNotificationServer* notify,
               QObject* parent = nullptr);

    bool Listen(quint16 port, QString* error);
    quint16 Port() const { return m_port; }
    QByteArray BaseUrl() const;

    const QList<RecordedForward>& Forwards() const { return m_forwards; }

    // Query parameters of a raw query text: each "&"-separated item split at
    // its first "=", percent-decoded; an item without "=" has an empty value.
    static QList<QPair<QByteArray, QByteArray>> ParseQuery(const QByteArray& rawQuery);
    // True for an e-mail address of the plain form name@host.domain.
    static bool IsMailAddress(const QByteArray& text);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    class Listener;
    struct Reply {
        QByteArray body;
        QByteArray mimeType = "text/plain";
        int status = 200;
    };
    Reply BootInfo(const QList<QPair<QByteArray, QByteArray>>& query) const;
    Reply GetMessage(const QList<QPair<QByteArray, QByteArray>>& query);
    Reply ForwardToEmail(const QByteArray& rawQuery, const QList<QPair<QByteArray, QByteArray>>& query);
    Reply Page(const QByteArray& path, const QList<QPair<QByteArray, QByteArray>>& query) const;
    Reply UpdatePackage() const;
    // A message download answered with a lying or huge length (the hostile
    // fault mode); turn picks the kind.
    static QByteArray HostileAnswer(const QByteArray& body, quint32 turn);
    // The account a request's DIDExtID and Tok name, when the token fits.
    const struct ServiceAccount* Authorised(const QList<QPair<QByteArray, QByteArray>>& query) const;

    ServiceConfig m_config;
    CAccountBook* m_accounts;
    CNotificationServer* m_notify;
    Listener* m_listener = nullptr;
    quint16 m_port = 0;
    QList<RecordedForward> m_forwards;
};

} // namespace zelto
