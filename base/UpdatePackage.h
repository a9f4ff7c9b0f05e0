#pragma once

#include <QByteArray>
#include <QString>

namespace zelto {

// The update package and what is checked before anything is installed.
//
// The service sends the package as the LZ compressed format of the old
// expander ("SZDD"), or uncompressed. Expanded, it is a signed envelope:
//
//     ZELTO-UPDATE 1\n
//     VERSION=<a.b.c.d>\n
//     SIGNATURE=<base64 of the 64-byte Ed25519 signature>\n
//     \n
//     <the program's bytes>
//
// The signature is made with the publisher's key over
// "ZELTO-UPDATE 1\n" "VERSION=<a.b.c.d>\n" followed by the program's bytes,
// so the version cannot be changed without breaking it. Only the program's
// bytes verified here are ever written.
namespace UpdatePackage {

// The largest program accepted, expanded: larger is refused before
// anything is written.
constexpr qint64 kMaxProgramSize = 128 * 1024 * 1024;

// True when the bytes begin with an SZDD header.
bool IsCompressed(const QByteArray& package);

// Expands an SZDD package in memory (any other bytes come back unchanged).
// False, with a reason, for a damaged or hostile package or one whose
// expanded size passes the cap.
bool Expand(const QByteArray& package, QByteArray* expanded, QString* error,
            qint64 maxSize = kMaxProgramSize);

// "a.b.c.d" compared number by number; missing parts read as 0. Texts
// that are not versions compare as 0.0.0.0.
int CompareVersions(const QByteArray& a, const QByteArray& b);
bool IsVersionText(const QByteArray& text);

// Opens an envelope: checks its form and its signature by `publicKey` (32
// raw bytes of an Ed25519 key) and that its version is newer than
// `runningVersion`. On success gives the program's bytes and the version.
bool Open(const QByteArray& envelope, const QByteArray& publicKey, const QByteArray& runningVersion,
          QByteArray* program, QByteArray* version, QString* error);

// Makes an envelope signed with a PEM private key (the packaging tool and
// tests). Empty on failure.
QByteArray Make(const QByteArray& program, const QByteArray& version, const QByteArray& privateKeyPem,
                QString* error = nullptr);

// The raw 32-byte public key of a PEM private key; empty on failure.
QByteArray PublicKeyOf(const QByteArray& privateKeyPem);

} // namespace UpdatePackage

// The publisher's public key built into this program (the build option
// ZELTO_UPDATE_PUBLIC_KEY, 64 hex digits); empty when the build has none,
// and then no update is ever installed.
QByteArray BuiltInPublisherKey();

} // namespace zelto
