// The update's own costs, each against a reference in the same run:
//  1. the expansion of a 20 MB package in memory, as a ratio to Debian's
//     msexpand on the same file (a process writing to /dev/null);
//  2. from the download's completion (the package in memory) to the new
//     program's first paint: expand, verify, swap, start - as a ratio to
//     a plain start of the same program to its first paint.
// Needs mscompress, msexpand and openssl; run inside tools/with-desktop.sh
// (or it uses Qt's offscreen platform): build/bin/bench_update [RUNS]

#include "TestEnv.h"
#include "base/UpdatePackage.h"
#include "platform/ProgramSwap.h"
#include "service/ServiceFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace zelto;

namespace {

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

QByteArray Compress(const QString& dir, const QByteArray& bytes)
{
    const QString in = dir + QStringLiteral("/package.bin");
    test::WriteFile(in, bytes);
    QFile::remove(in + QLatin1Char('_')); // mscompress does not replace it
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("mscompress"), {QStringLiteral("package.bin")});
    p.waitForFinished(300000);
    QFile f(in + QLatin1Char('_'));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Milliseconds from `t0` until the program's first paint; -1 if none came.
double StartToFirstPaint(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                         QElapsedTimer& t0)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    double paintMs = -1;
    QByteArray pending;
    QObject::connect(&p, &QProcess::readyReadStandardError, [&] {
        pending += p.readAllStandardError();
        if (paintMs < 0 && pending.contains("zelto-probe: first-paint"))
            paintMs = t0.nsecsElapsed() / 1e6;
    });
    p.start(program, args);
    test::WaitFor([&] { return paintMs >= 0; }, 20000);
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(2000);
    }
    return paintMs;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    // Without a second argument the 20 MB expansion is measured too (msexpand
    // needs minutes for it); "paint" measures only the restart.
    const bool expansion = argc < 3 || QByteArray(argv[2]) != "paint";
    QTemporaryDir work;

    if (expansion) {
        // 1. Expansion. Program-like data: runs of text and noise.
        std::mt19937 rng(7);
        QByteArray data;
        data.reserve(20 * 1024 * 1024);
        while (data.size() < 20 * 1024 * 1024) {
            if (rng() % 3 == 0) {
                for (int i = 0; i < 512; ++i)
                    data.append(static_cast<char>(rng()));
            } else {
                data.append("mov rax, qword ptr [rbp - 0x18]; call zelto::CMainWnd::OnTimer\n");
            }
        }
        data.truncate(20 * 1024 * 1024);
        const QByteArray package = Compress(work.path(), data);
        if (package.isEmpty()) {
            std::fprintf(stderr, "bench_update: mscompress failed\n");
            return 1;
        }
        std::vector<double> ours;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            QByteArray out;
            QString error;
            if (!UpdatePackage::Expand(package, &out, &error) || out != data) {
                std::fprintf(stderr, "bench_update: expansion failed: %s\n", qPrintable(error));
                return 1;
            }
            ours.push_back(t.nsecsElapsed() / 1e6);
        }
        // msexpand is slow (about 5 s a megabyte here): one run is the reference.
        std::vector<double> theirs;
        {
            QProcess p;
            p.setStandardInputFile(work.filePath(QStringLiteral("package.bin_")));
            p.setStandardOutputFile(work.filePath(QStringLiteral("expanded.bin")));
            QElapsedTimer t;
            t.start();
            p.start(QStringLiteral("msexpand"), {});
            if (!p.waitForFinished(900000) ||
                QFileInfo(work.filePath(QStringLiteral("expanded.bin"))).size() != data.size()) {
                std::fprintf(stderr, "bench_update: msexpand failed\n");
                return 1;
            }
            theirs.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("expand 20 MB (%lld bytes packed): ours %.1f ms, msexpand %.1f ms, ratio %.2f\n",
                    static_cast<long long>(package.size()), Median(ours), Median(theirs),
                    Median(ours) / Median(theirs));
    }

    // 2. Completion to first paint, with the real program as the update.
    const QString key = work.filePath(QStringLiteral("publisher.pem"));
    QProcess::execute(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                                                  QStringLiteral("ed25519"), QStringLiteral("-out"), key});
    QFile keyFile(key);
    keyFile.open(QIODevice::ReadOnly);
    const QByteArray pem = keyFile.readAll();
    const QString bin = QCoreApplication::applicationDirPath();
    // The program as it would ship: without its debugging sections.
    const QString shipped = work.filePath(QStringLiteral("zelto-stripped"));
    QProcess::execute(QStringLiteral("strip"),
                      {QStringLiteral("-o"), shipped, bin + QStringLiteral("/zelto")});
    QFile programFile(shipped);
    programFile.open(QIODevice::ReadOnly);
    const QByteArray programBytes = programFile.readAll();
    const QByteArray updatePackage = Compress(work.path(), UpdatePackage::Make(programBytes, "99.0", pem));

    test::ScopedRegistry reg;
    QTemporaryDir home;
    QTemporaryDir runtime; // a single-instance socket of its own
    test::WriteTestAccount("2125550147101", "http://127.0.0.1:9");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZELTO_HOME"), home.path());
    env.insert(QStringLiteral("ZELTO_REGISTRY_DIR"), reg.path());
    env.insert(QStringLiteral("ZELTO_STARTUP_PROBE"), QStringLiteral("1"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), runtime.path()); // the instance lock
    if (!env.contains(QStringLiteral("DISPLAY")) && !env.contains(QStringLiteral("WAYLAND_DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("zelto"));
    std::vector<double> update, plain;
    for (int i = 0; i < runs; ++i) {
        QFile::remove(target);
        QFile::copy(shipped, target);
        QElapsedTimer t0;
        t0.start();
        QByteArray envelope, program;
        QString error;
        if (!UpdatePackage::Expand(updatePackage, &envelope, &error) ||
            !UpdatePackage::Open(envelope, UpdatePackage::PublicKeyOf(pem), "0.8.0.197", &program, nullptr,
                                 &error) ||
            !CProgramSwap::Swap(target, program, &error)) {
            std::fprintf(stderr, "bench_update: %s\n", qPrintable(error));
            return 1;
        }
        update.push_back(StartToFirstPaint(target, {QStringLiteral("--hand-over")}, env, t0));
        QElapsedTimer t1;
        t1.start();
        plain.push_back(StartToFirstPaint(target, {}, env, t1));
    }
    std::printf("new program %lld bytes, package %lld bytes\n", static_cast<long long>(programBytes.size()),
                static_cast<long long>(updatePackage.size()));
    std::printf(
        "download complete to first paint: %.1f ms (plain start to first paint %.1f ms, ratio %.2f)\n",
        Median(update), Median(plain), Median(update) / Median(plain));
    return 0;
}
