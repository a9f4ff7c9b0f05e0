#pragma once

#include <QByteArray>
#include <QString>

namespace zelto {

// The desktop's secret store (the Secret Service over D-Bus, through
// QtKeychain) for the account password. Calls are synchronous for their
// callers: each job runs on a private worker thread with its own event
// loop while the caller waits, so no events of the caller's thread are
// dispatched in the middle of a load or save. Every wait is bounded.
//
// There is no insecure fallback: without a secret service the calls return
// Unavailable and nothing is written anywhere.
class CSecretStore {
public:
    enum class Result { Ok, NotFound, Unavailable, Failed };

    static Result Read(const QString& key, QByteArray* secret);
    // Starts reading `key` without waiting; the next Read of that key takes
    // this answer (a Write or Remove in between drops it). Start-up uses it
    // so the service's round trips overlap building the window.
    static void Prefetch(const QString& key);
    static Result Write(const QString& key, const QByteArray& secret);
    static Result Remove(const QString& key);

    // The service name under which the secrets are filed.
    static QString ServiceName();
};

} // namespace zelto
