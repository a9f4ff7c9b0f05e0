#include "platform/SecretStore.h"

#include "platform/CallQueue.h"
#include "platform/ThreadCheck.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>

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

// The keyring backend binds itself to the thread of its first job, so all
// jobs run on one long-lived worker thread with its own event loop. It is
// stopped when the application object goes.
struct Worker {
    QThread thread;
    CCallQueue* context = nullptr;  // lives on the worker thread
};

Worker* worker()
{
    static Worker* w = [] {
        auto* made = new Worker;
        made->thread.setObjectName(QStringLiteral("secret-store"));
        made->context = new CCallQueue;
        made->context->moveToThread(&made->thread);
        made->thread.start();
        qAddPostRoutine([] {
            worker()->thread.quit();
            worker()->thread.wait(kJobTimeoutMs);
        });
        return made;
    }();
    return w;
}

// Runs one job on the worker thread and waits for it, at most the time-out.
JobResult runJob(Op op, const QString& key, const QByteArray& data)
{
    struct Shared {
        JobResult result;
        QSemaphore done;
    };
    auto shared = std::make_shared<Shared>();
    CCallQueue* context = worker()->context;
    context->Post([shared, op, key, data, context] {
        QKeychain::Job* job = nullptr;
        switch (op) {
        case Op::Read: job = new QKeychain::ReadPasswordJob(CSecretStore::ServiceName(), context); break;
        case Op::Write: {
            auto* w = new QKeychain::WritePasswordJob(CSecretStore::ServiceName(), context);
            w->setBinaryData(data);
            job = w;
            break;
        }
        case Op::Remove: job = new QKeychain::DeletePasswordJob(CSecretStore::ServiceName(), context); break;
        }
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(key);
        QObject::connect(job, &QKeychain::Job::finished, context, [shared, op](QKeychain::Job* j) {
            shared->result.result = mapError(j->error());
            if (op == Op::Read && j->error() == QKeychain::NoError)
                shared->result.data = static_cast<QKeychain::ReadPasswordJob*>(j)->binaryData();
            HandOffRelease(shared.get());
            shared->done.release();
        });
        job->start();
    });
    if (!shared->done.tryAcquire(1, kJobTimeoutMs))
        return JobResult{CSecretStore::Result::Unavailable, {}};
    HandOffAcquire(shared.get());
    return shared->result;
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
