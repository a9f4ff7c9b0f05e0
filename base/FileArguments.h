#pragma once

#include <QByteArray>
#include <QString>

namespace zelto {

// A phone book card (vCard) named on the command line, as a person's shell
// passes it (a plain path, relative or absolute) or as a desktop launcher
// does with %U (a "file://" URI, percent-escaped).
struct FileArgument {
    enum Kind {
        NotAFile,  // an option, a phone link or a number: for the others
        VCardFile, // `path` is the card file's absolute local path
        Refused,   // meant as a card but not a local file (`refusal` says why)
    };
    Kind kind = NotAFile;
    QString path;
    QByteArray refusal;
};

// Whether a name ends as a vCard file's does (".vcf" or ".vcard", any case).
bool HasVCardSuffix(const QString& name);

// Classifies one command-line argument; a relative path is taken from
// `currentDir`. A "file:" URI must name a file on this machine (no host, or
// "localhost") and a card; a URI of any other scheme that names a card
// ("https://host/a.vcf") is refused, as the program reads local files only.
FileArgument ClassifyFileArgument(const QString& argument, const QString& currentDir);

} // namespace zelto
