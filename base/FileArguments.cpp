/*
 * Sorts an argument by its text alone, without looking at the disk: a leading scheme and colon
 * takes it through the URI checks, anything else is judged as a plain path. Returning the result
 * untouched means NotAFile, which leaves the argument for the caller to try as something else.
 */
#include "base/FileArguments.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>

namespace zelto {

bool HasVCardSuffix(const QString& name)
{
    return name.endsWith(QLatin1String(".vcf"), Qt::CaseInsensitive) ||
           name.endsWith(QLatin1String(".vcard"), Qt::CaseInsensitive);
}

FileArgument ClassifyFileArgument(const QString& argument, const QString& currentDir)
{
    FileArgument out;
    // A URI's scheme (RFC 3986): a letter, then letters, digits, "+", "-"
    // and "." up to the colon.
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
    const QRegularExpressionMatch m = scheme.match(argument);
    // A plain name such as "a:b.vcf" also matches and is refused as scheme "a"; written
    // "./a:b.vcf" it is taken as a path.
    if (m.hasMatch()) {
        const QString name = m.captured(1).toLower();
        if (name != QLatin1String("file")) {
            if (HasVCardSuffix(QUrl(argument).path())) {
                out.kind = FileArgument::Refused;
                out.refusal = "not a local file: " + name.toUtf8() + ':';
            }
            return out; // a phone link, or for the others
        }
        const QUrl url(argument, QUrl::TolerantMode);
        if (!url.isValid()) {
            out.kind = FileArgument::Refused;
            out.refusal = "a malformed file URI";
            return out;
        }
        const QString host = url.host();
        if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) {
            out.kind = FileArgument::Refused;
            out.refusal = "a file on another machine";
            return out;
        }
        // The path with its percent-escapes undone ("%20", "%C3%A9").
        const QString local = url.path(QUrl::FullyDecoded);
        // Checked after decoding, so the tests see the characters the path will really have: a
        // "%00" shows up here as a null, which would cut the name short in system calls.
        if (!local.startsWith(QLatin1Char('/')) || local.contains(QChar(0)) || !HasVCardSuffix(local)) {
            out.kind = FileArgument::Refused;
            out.refusal = "not a vCard file";
            return out;
        }
        out.kind = FileArgument::VCardFile;
        out.path = QDir::cleanPath(local);
        return out;
    }
    if (argument.startsWith(QLatin1Char('-')) || !HasVCardSuffix(argument))
        return out;
    out.kind = FileArgument::VCardFile;
    // An absolute argument keeps its own root; "../a.vcf" from /home/u becomes /home/a.vcf.
    out.path = QDir::cleanPath(QDir(currentDir).absoluteFilePath(argument));
    return out;
}

} // namespace zelto
