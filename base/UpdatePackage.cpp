/*
 * Expands compressed update packages in memory, and makes and checks signed update envelopes.
 * Expand drives libmspack through the Mem functions, which stand in for files and enforce the size
 * cap. Make and Open are counterparts: both build the signed message with SignedBytes, so the two
 * sides agree on it byte for byte. Expand and Open do not call each other; the caller decides how
 * to combine them. Failures come back as false or an empty result, with a text in the optional
 * error argument.
 */
#include "base/UpdatePackage.h"

#include <QList>

#include <mspack.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdarg>
#include <cstring>
#include <memory>

#ifndef ZELTO_UPDATE_PUBLIC_KEY
// A build supplies its own key by defining this as 64 hex digits.
#define ZELTO_UPDATE_PUBLIC_KEY ""
#endif

namespace zelto {

QByteArray BuiltInPublisherKey()
{
    // fromHex skips characters that are not hex digits, so the decoded size alone would accept a
    // text with stray characters in it. Checking for 64 characters as well as 32 bytes leaves only
    // an exact key; otherwise the result is empty, which Open refuses.
    const QByteArray hex(ZELTO_UPDATE_PUBLIC_KEY);
    const QByteArray key = QByteArray::fromHex(hex);
    return key.size() == 32 && hex.size() == 64 ? key : QByteArray();
}

namespace UpdatePackage {

namespace {

const char kSzddMagic[] = "SZDD\x88\xF0\x27\x33";
const char kQbasicMagic[] = "SZ \x88\xF0\x27\x33\xD1";
const char kEnvelopeHead[] = "ZELTO-UPDATE 1\n";
constexpr int kSignatureSize = 64;
constexpr int kMaxHeader = 512;

// libmspack reads and writes through a table of file operations: here both
// ends are memory, so nothing of the package touches the disk and the
// output cap holds on every write.
struct MemFile {
    // Either in or out is set, never both. Neither buffer is owned: they belong to the caller of
    // Expand. Reads advance pos, while writes append to out.
    const QByteArray* in = nullptr;
    QByteArray* out = nullptr;
    qint64 pos = 0;
    qint64 cap = 0;
    bool overflow = false;
};

struct MemSystem {
    // Must stay the first member: libmspack hands back a pointer to it, and MemOpen casts that
    // pointer to the whole MemSystem.
    mspack_system sys;
    const QByteArray* input;
    QByteArray* output;
    qint64 cap;
    MemFile* lastOut = nullptr;
};

// The names are not paths but the two fixed words that Expand passes. Any other name, or a known
// one in the wrong mode, gives null, which libmspack takes as a failed open. The MemFile made here
// is freed by MemClose.
mspack_file* MemOpen(mspack_system* self, const char* name, int mode)
{
    auto* ms = reinterpret_cast<MemSystem*>(self);
    auto* f = new MemFile;
    if (std::strcmp(name, "in") == 0 && mode == MSPACK_SYS_OPEN_READ) {
        f->in = ms->input;
    } else if (std::strcmp(name, "out") == 0 && mode == MSPACK_SYS_OPEN_WRITE) {
        f->out = ms->output;
        f->cap = ms->cap;
        f->out->clear();
        ms->lastOut = f;
    } else {
        delete f;
        return nullptr;
    }
    return reinterpret_cast<mspack_file*>(f);
}

void MemClose(mspack_file* file)
{
    delete reinterpret_cast<MemFile*>(file);
}

int MemRead(mspack_file* file, void* buffer, int bytes)
{
    auto* f = reinterpret_cast<MemFile*>(file);
    if (!f->in || bytes < 0)
        return -1;
    // Cannot be negative, because MemSeek keeps pos within the data. At the end this gives 0,
    // which libmspack reads as end of file; -1 means an error.
    const qint64 left = f->in->size() - f->pos;
    const int n = static_cast<int>(std::min<qint64>(left, bytes));
    if (n > 0) {
        std::memcpy(buffer, f->in->constData() + f->pos, static_cast<size_t>(n));
        f->pos += n;
    }
    return n;
}

int MemWrite(mspack_file* file, void* buffer, int bytes)
{
    auto* f = reinterpret_cast<MemFile*>(file);
    if (!f->out || bytes < 0)
        return -1;
    // Checked before appending, so the output does not grow past the cap even when the header
    // announced too small a size. With a cap of 100 and 90 bytes written, a block of 20 is refused
    // whole.
    if (f->out->size() + bytes > f->cap) {
        f->overflow = true;
        return -1;
    }
    f->out->append(static_cast<const char*>(buffer), bytes);
    return bytes;
}

int MemSeek(mspack_file* file, off_t offset, int mode)
{
    auto* f = reinterpret_cast<MemFile*>(file);
    const qint64 size = f->in ? f->in->size() : f->out->size();
    qint64 target = 0;
    switch (mode) {
    case MSPACK_SYS_SEEK_START:
        target = offset;
        break;
    case MSPACK_SYS_SEEK_CUR:
        target = f->pos + offset;
        break;
    case MSPACK_SYS_SEEK_END:
        target = size + offset;
        break;
    default:
        return -1;
    }
    // The position just behind the last byte is allowed, as in a real file; anything beyond it is
    // refused.
    if (target < 0 || target > size)
        return -1;
    f->pos = target;
    return 0;
}

off_t MemTell(mspack_file* file)
{
    return static_cast<off_t>(reinterpret_cast<MemFile*>(file)->pos);
}

void MemMessage(mspack_file*, const char*, ...)
{}

void* MemAlloc(mspack_system*, size_t bytes)
{
    return std::malloc(bytes);
}

void MemFree(void* p)
{
    std::free(p);
}

void MemCopy(void* src, void* dest, size_t bytes)
{
    // libmspack passes the source first and memmove wants the destination first, so the arguments
    // swap places here.
    std::memmove(dest, src, bytes);
}

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};

void SetError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// The version is part of the signed message, so changing the VERSION line breaks the signature
// just as changing the program does. The SIGNATURE line is left out, since it cannot sign itself.
QByteArray SignedBytes(const QByteArray& version, const QByteArray& program)
{
    return QByteArray(kEnvelopeHead) + "VERSION=" + version + "\n" + program;
}

} // namespace

bool IsCompressed(const QByteArray& package)
{
    return package.startsWith(QByteArray(kSzddMagic, 8)) || package.startsWith(QByteArray(kQbasicMagic, 8));
}

bool Expand(const QByteArray& package, QByteArray* expanded, QString* error, qint64 maxSize)
{
    // A package without either magic is passed through as it is, under the same size limit. On
    // every failure the caller's expanded buffer is left untouched.
    if (!IsCompressed(package)) {
        if (package.size() > maxSize) {
            SetError(error, QStringLiteral("the package is larger than %1 bytes").arg(maxSize));
            return false;
        }
        *expanded = package;
        return true;
    }
    // The decompressor works through this table and the local buffers behind it, so it has to be
    // destroyed before they go out of scope. That is why the paths after its creation all run down
    // to the destroy call.
    MemSystem ms{};
    ms.sys.open = MemOpen;
    ms.sys.close = MemClose;
    ms.sys.read = MemRead;
    ms.sys.write = MemWrite;
    ms.sys.seek = MemSeek;
    ms.sys.tell = MemTell;
    ms.sys.message = MemMessage;
    ms.sys.alloc = MemAlloc;
    ms.sys.free = MemFree;
    ms.sys.copy = MemCopy;
    ms.sys.null_ptr = nullptr;
    ms.input = &package;
    QByteArray out;
    ms.output = &out;
    ms.cap = maxSize;

    msszdd_decompressor* szdd = mspack_create_szdd_decompressor(&ms.sys);
    if (!szdd) {
        SetError(error, QStringLiteral("the expander could not be made"));
        return false;
    }
    bool ok = false;
    // Opening reads only the header. Its announced length is tested before extract runs; MemWrite
    // guards the real output in case the announcement is false.
    msszddd_header* header = szdd->open(szdd, "in");
    if (!header) {
        SetError(error,
                 QStringLiteral("not a valid compressed package (error %1)").arg(szdd->last_error(szdd)));
    } else if (header->length < 0 || header->length > maxSize) {
        // Refused on its announced size, before anything is expanded.
        SetError(error, QStringLiteral("the expanded program would be larger than %1 bytes").arg(maxSize));
    } else {
        const int rc = szdd->extract(szdd, header, "out");
        // Success from libmspack is not enough: the output must also have exactly the announced
        // length, or it is thrown away.
        if (rc != MSPACK_ERR_OK) {
            SetError(error, QStringLiteral("the package could not be expanded (error %1)").arg(rc));
        } else if (out.size() != header->length) {
            SetError(error, QStringLiteral("the package expanded to %1 bytes instead of %2")
                                .arg(out.size())
                                .arg(static_cast<qint64>(header->length)));
        } else {
            *expanded = std::move(out);
            ok = true;
        }
    }
    // The header belongs to the decompressor and has to be closed before that is destroyed. It is
    // null when open failed.
    if (header)
        szdd->close(szdd, header);
    mspack_destroy_szdd_decompressor(szdd);
    return ok;
}

bool IsVersionText(const QByteArray& text)
{
    const QList<QByteArray> parts = text.split('.');
    if (parts.isEmpty() || parts.size() > 4)
        return false;
    for (const QByteArray& p : parts) {
        // Nine digits are at most 999999999, which fits even a 32-bit long, so toLong in
        // CompareVersions cannot overflow. An empty part, as in "1..2", is refused.
        if (p.isEmpty() || p.size() > 9)
            return false;
        for (char c : p)
            if (c < '0' || c > '9')
                return false;
    }
    return true;
}

int CompareVersions(const QByteArray& a, const QByteArray& b)
{
    auto parts = [](const QByteArray& t) {
        QList<long> v(4, 0);
        if (!IsVersionText(t))
            return v;
        const QList<QByteArray> p = t.split('.');
        for (int i = 0; i < p.size(); ++i)
            v[i] = p[i].toLong();
        return v;
    };
    const QList<long> x = parts(a), y = parts(b);
    for (int i = 0; i < 4; ++i)
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    return 0;
}

// Checks run from form to signature to version, and the outputs are written only after the last
// one. A caller that gets false finds program and version as they were.
bool Open(const QByteArray& envelope, const QByteArray& publicKey, const QByteArray& runningVersion,
          QByteArray* program, QByteArray* version, QString* error)
{
    if (publicKey.size() != 32) {
        SetError(error, QStringLiteral("no publisher key is built into this program"));
        return false;
    }
    if (!envelope.startsWith(kEnvelopeHead)) {
        SetError(error, QStringLiteral("the package is not signed"));
        return false;
    }
    // The first blank line ends the header. Later ones belong to the program, which may hold any
    // bytes.
    const qsizetype end = envelope.indexOf("\n\n");
    if (end < 0 || end > kMaxHeader) {
        SetError(error, QStringLiteral("the package's signed header is damaged"));
        return false;
    }
    // Exactly three lines in a fixed order: the envelope head, VERSION and SIGNATURE. An extra
    // line is refused rather than ignored, because it would not be covered by the signature.
    const QList<QByteArray> lines = envelope.left(end).split('\n');
    if (lines.size() != 3 || !lines[1].startsWith("VERSION=") || !lines[2].startsWith("SIGNATURE=")) {
        SetError(error, QStringLiteral("the package's signed header is damaged"));
        return false;
    }
    // 8 is the length of "VERSION=", and 10 below that of "SIGNATURE=". Base64 decoding stops at
    // the first bad character instead of skipping it.
    const QByteArray ver = lines[1].mid(8);
    const auto sig =
        QByteArray::fromBase64Encoding(lines[2].mid(10), QByteArray::AbortOnBase64DecodingErrors);
    if (!IsVersionText(ver) || !sig || sig.decoded.size() != kSignatureSize) {
        SetError(error, QStringLiteral("the package's signed header is damaged"));
        return false;
    }
    const QByteArray body = envelope.mid(end + 2);
    // Rebuilt rather than cut from the envelope, where the SIGNATURE line stands between the
    // version and the program.
    const QByteArray message = SignedBytes(ver, body);

    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.constData()), 32));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Ed25519 hashes internally, so no digest is named and the message goes in with one call. Only
    // a result of 1 means a match; 0 and negative values are both failures.
    const bool good =
        key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
        EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.decoded.constData()),
                         kSignatureSize, reinterpret_cast<const unsigned char*>(message.constData()),
                         static_cast<size_t>(message.size())) == 1;
    if (!good) {
        SetError(error, QStringLiteral("the package is not signed by the publisher"));
        return false;
    }
    // Compared only once the signature has vouched for the version. An equal version is refused
    // too, so a properly signed older or identical package does not replace the running program.
    if (CompareVersions(ver, runningVersion) <= 0) {
        SetError(error, QStringLiteral("the package's version %1 is not newer than %2")
                            .arg(QString::fromLatin1(ver), QString::fromLatin1(runningVersion)));
        return false;
    }
    if (body.isEmpty()) {
        SetError(error, QStringLiteral("the package holds no program"));
        return false;
    }
    *program = body;
    if (version)
        *version = ver;
    return true;
}

namespace {
std::unique_ptr<EVP_PKEY, PkeyFree> ReadPrivateKey(const QByteArray& pem)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    if (!bio)
        return nullptr;
    std::unique_ptr<EVP_PKEY, PkeyFree> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    // PEM can hold other kinds of keys, such as RSA, and these are turned away here so that the
    // callers can count on Ed25519 sizes.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        return nullptr;
    return key;
}
} // namespace

QByteArray Make(const QByteArray& program, const QByteArray& version, const QByteArray& privateKeyPem,
                QString* error)
{
    if (!IsVersionText(version)) {
        SetError(error, QStringLiteral("the version must read like 1.2.3.4"));
        return {};
    }
    auto key = ReadPrivateKey(privateKeyPem);
    if (!key) {
        SetError(error, QStringLiteral("not an Ed25519 private key in PEM form"));
        return {};
    }
    const QByteArray message = SignedBytes(version, program);
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    unsigned char sig[kSignatureSize];
    // Goes in as the room in sig and comes back as the number of bytes written.
    size_t sigLen = sizeof sig;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig, &sigLen, reinterpret_cast<const unsigned char*>(message.constData()),
                       static_cast<size_t>(message.size())) != 1) {
        SetError(error, QStringLiteral("signing failed"));
        return {};
    }
    // The blank line after the signature is what Open searches for to find where the program
    // begins.
    return QByteArray(kEnvelopeHead) + "VERSION=" + version + "\nSIGNATURE=" +
           QByteArray(reinterpret_cast<const char*>(sig), static_cast<int>(sigLen)).toBase64() + "\n\n" +
           program;
}

// Gives the 32 raw bytes that Open takes as publicKey. For ZELTO_UPDATE_PUBLIC_KEY they still have
// to be written as hex.
QByteArray PublicKeyOf(const QByteArray& privateKeyPem)
{
    auto key = ReadPrivateKey(privateKeyPem);
    if (!key)
        return {};
    unsigned char raw[32];
    size_t len = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key.get(), raw, &len) != 1 || len != 32)
        return {};
    return QByteArray(reinterpret_cast<const char*>(raw), 32);
}

} // namespace UpdatePackage
} // namespace zelto
