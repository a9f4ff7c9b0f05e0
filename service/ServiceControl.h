#pragma once

#include <QString>
#include <QStringList>

namespace zelto {

class CZeltoService;

// The control commands for people and tests: events to send, voice
// messages to deliver, fault modes to show, and what happened so far.
// Each command says what it did. Used by CZeltoService on its thread.
class CServiceControl {
public:
    explicit CServiceControl(CZeltoService* service) : m_service(service) {}

    struct Result {
        bool ok = false;
        QString text;
    };
    Result Run(QStringList args);

    static QString Usage();

private:
    Result Status() const;
    Result Incoming(const QStringList& args, const QString& account);
    Result CallEvent(const char* event, const QString& account);
    Result NewMessage(const QStringList& args, const QString& account);
    Result Exception(const QStringList& args, const QString& account);
    Result Simple(const char* event, const QString& account);
    Result UpdProp(const QStringList& args, const QString& account);
    Result Fault(const QStringList& args);
    Result LoginRefusal(const QStringList& args);
    Result Forwards() const;
    Result Answers() const;
    Result Calls() const;
    // The accounts an event goes to: the one named, else every logged-in one.
    bool Targets(const QString& account, QList<QByteArray>* targets, QString* error) const;
    Result Sent(const QByteArray& text, const QString& account);

    CZeltoService* m_service;
};

} // namespace zelto
