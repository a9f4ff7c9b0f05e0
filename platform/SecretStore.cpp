#include "platform/SecretStore.h"

#include "platform/CallQueue.h"
#include "platform/ThreadCheck.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSemaphore>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <memory>
#include <utility>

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
    case QKeychain::NoError:
        return CSecretStore::Result::Ok;
    case QKeychain::EntryNotFound:
        return CSecretStore::Result::NotFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return CSecretStore::Result::Unavailable;
    default:
        return CSecretStore::Result::Failed;
    }
}

// The keyring backend binds itself to the thread of its first job, so all
// jobs run on one long-lived worker thread with its own event loop. It is
// stopped when the application object goes.
struct Worker {
    QThread thread;
    CCallQueue* context = nullptr; // lives on the worker thread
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

struct Job {
    JobResult result;
    QSemaphore done;
};

// Starts one job on the worker thread.
std::shared_ptr<Job> startJob(Op op, const QString& key, const QByteArray& data)
{
    auto shared = std::make_shared<Job>();
    CCallQueue* context = worker()->context;
    context->Post([shared, op, key, data, context] {
        QKeychain::Job* job = nullptr;
        switch (op) {
        case Op::Read:
            job = new QKeychain::ReadPasswordJob(CSecretStore::ServiceName(), context);
            break;
        case Op::Write: {
            auto* w = new QKeychain::WritePasswordJob(CSecretStore::ServiceName(), context);
            w->setBinaryData(data);
            job = w;
            break;
        }
        case Op::Remove:
            job = new QKeychain::DeletePasswordJob(CSecretStore::ServiceName(), context);
            break;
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
    return shared;
}

// Waits for a started job, at most the time-out.
JobResult finish(const std::shared_ptr<Job>& job)
{
    if (!job->done.tryAcquire(1, kJobTimeoutMs))
        return JobResult{CSecretStore::Result::Unavailable, {}};
    HandOffAcquire(job.get());
    return job->result;
}

// A read started ahead of its Read call (start-up), and for which key.
struct Prefetched {
    QMutex lock;
    QString key;
    std::shared_ptr<Job> job;
};

Prefetched& prefetched()
{
    static Prefetched p;
    return p;
}

std::shared_ptr<Job> takePrefetched(const QString* key)
{
    Prefetched& p = prefetched();
    QMutexLocker locker(&p.lock);
    if (key && p.key != *key)
        return {};
    p.key.clear();
    return std::exchange(p.job, {});
}

} // namespace

QString CSecretStore::ServiceName()
{
    return QStringLiteral("Zelto Phone");
}

void CSecretStore::Prefetch(const QString& key)
{
    Prefetched& p = prefetched();
    QMutexLocker locker(&p.lock);
    p.key = key;
    p.job = startJob(Op::Read, key, {});
}

CSecretStore::Result CSecretStore::Read(const QString& key, QByteArray* secret)
{
    std::shared_ptr<Job> job = takePrefetched(&key);
    if (!job)
        job = startJob(Op::Read, key, {});
    const JobResult r = finish(job);
    if (r.result == Result::Ok && secret)
        *secret = r.data;
    return r.result;
}

CSecretStore::Result CSecretStore::Write(const QString& key, const QByteArray& secret)
{
    // A read started earlier would answer what was there before.
    takePrefetched(nullptr);
    return finish(startJob(Op::Write, key, secret)).result;
}

CSecretStore::Result CSecretStore::Remove(const QString& key)
{
    takePrefetched(nullptr);
    return finish(startJob(Op::Remove, key, {})).result;
}

} // namespace zelto
