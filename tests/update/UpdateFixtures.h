#pragma once

// Packages for the update tests: the tests' own key pairs (made when the
// build is configured; the private halves stay in the build tree) and
// Debian's mscompress as the encoder, so the expander is checked against a
// compressor that is not ours.

#include "base/UpdatePackage.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace zelto::test {

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The publisher key of the tests ("publisher") and one of a stranger.
inline QByteArray TestPrivateKey(const char* which = "publisher")
{
    return ReadAll(qEnvironmentVariable("ZELTO_TEST_KEY_DIR") +
                   QStringLiteral("/%1.pem").arg(QLatin1String(which)));
}

inline QByteArray TestPublicKey()
{
    return UpdatePackage::PublicKeyOf(TestPrivateKey());
}

// The bytes compressed by mscompress; empty when it failed.
inline QByteArray MsCompress(const QByteArray& bytes)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("package.bin"));
    QFile f(in);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    f.close();
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral("mscompress"), {QStringLiteral("package.bin")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return ReadAll(in + QLatin1Char('_'));
}

// A signed, compressed package of `program` as `version`.
inline QByteArray SignedPackage(const QByteArray& program, const QByteArray& version,
                                const char* signer = "publisher")
{
    return MsCompress(UpdatePackage::Make(program, version, TestPrivateKey(signer)));
}

} // namespace zelto::test
