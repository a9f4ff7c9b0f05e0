#include "platform/SecretStore.h"

#include <QEventLoop>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <memory>

namespace zelto {

namespace {

// Long enough for a keyring that has to start on demand; it answers in tens
// of milliseconds once running, and an absent service fails at once.
constexpr int kJobTimeoutMs = 10000;

enum class Op { Read, Write, Remove };

struct JobResult {
    CSecretStore::Result result = CSecretStore::Result::Failed;
    QByteArray data;
};

CSecretStore::Result mapError(QKeychain::Error e)
{
    switch (e) {
    case QKeychain::NoError: return CSecretStore::Result::Ok;
    case QKeychain::EntryNotFound: return CSecretStore::Result::NotFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser: return CSecretStore::Result::Unavailable;
    default: return CSecretStore::Result::Failed;
    }
}

// Runs one job on its own thread and waits for it.
JobResult runJob(Op op, const QString& key, const QByteArray& data)
{
    auto shared = std::make_shared<JobResult>();
    auto done = std::make_shared<QSemaphore>();
    QThread* worker = QThread::create([=] {
        QEventLoop loop;
        QKeychain::Job* job = nullptr;
        switch (op) {
        case Op::Read: job = new QKeychain::ReadPasswordJob(CSecretStore::ServiceName()); break;
        case Op::Write: {
            auto* w = new QKeychain::WritePasswordJob(CSecretStore::ServiceName());
            w->setBinaryData(data);
            job = w;
            break;
        }
        case Op::Remove: job = new QKeychain::DeletePasswordJob(CSecretStore::ServiceName()); break;
        }
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        job->setKey(key);
        bool finished = false;
        QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
            finished = true;
            loop.quit();
        });
        QTimer::singleShot(kJobTimeoutMs, &loop, &QEventLoop::quit);
        job->start();
        loop.exec();
        if (finished) {
            shared->result = mapError(job->error());
            if (op == Op::Read && job->error() == QKeychain::NoError)
                shared->data = static_cast<QKeychain::ReadPasswordJob*>(job)->binaryData();
        } else {
            shared->result = CSecretStore::Result::Unavailable;
        }
        delete job;
        done->release();
    });
    worker->start();
    // The worker ends its own loop on a timeout, so this wait is bounded.
    done->acquire();
    worker->wait();
    delete worker;
    return *shared;
}

} // namespace

QString CSecretStore::ServiceName()
{
    return QStringLiteral("Zelto Phone");
}

CSecretStore::Result CSecretStore::Read(const QString& key, QByteArray* secret)
{
    JobResult r = runJob(Op::Read, key, {});
    if (r.result == Result::Ok && secret)
        *secret = r.data;
    return r.result;
}

CSecretStore::Result CSecretStore::Write(const QString& key, const QByteArray& secret)
{
    return runJob(Op::Write, key, secret).result;
}

CSecretStore::Result CSecretStore::Remove(const QString& key)
{
    return runJob(Op::Remove, key, {}).result;
}

} // namespace zelto
