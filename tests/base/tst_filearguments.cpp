/*
 * Feeds ClassifyFileArgument a table of command-line arguments and checks the kind, the resolved
 * path and the refusal text it gives back. Qt Test runs classify() once per row of
 * classify_data(), and QFETCH finds the columns by name, so names and types must agree in both.
 * The base folder is passed in as /home/pat, so the results don't depend on where the test is
 * started.
 */
#include "base/FileArguments.h"

#include <QtTest>

using namespace zelto;

// Phone book cards named on the command line: a plain path (absolute or
// relative to the folder the program was started in) or, from a desktop
// launcher's %U, a "file://" URI with percent-escapes. Cards at other
// places (another machine, another scheme) are refused; phone links,
// numbers and options are left for the others.
class TestFileArguments : public QObject {
    Q_OBJECT
private slots:
    void classify_data();
    void classify();
};

void TestFileArguments::classify_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("path");
    const int file = FileArgument::VCardFile, refused = FileArgument::Refused, other = FileArgument::NotAFile;
    // Rows without a path expect an empty one, so a refused argument must not hand back a path
    // either.
    auto row = [](const char* name, const QString& argument, int kind, const QString& path = QString()) {
        QTest::newRow(name) << argument << kind << path;
    };
    row("plain absolute path", QStringLiteral("/home/pat/cards/team.vcf"), file,
        QStringLiteral("/home/pat/cards/team.vcf"));
    row("relative path", QStringLiteral("cards/team.vcf"), file, QStringLiteral("/home/pat/cards/team.vcf"));
    // /home/pat/../other collapses to /home/other. The suffix is matched without regard to case,
    // yet the path keeps its capitals.
    row("relative path upwards", QStringLiteral("../other/Team.VCF"), file,
        QStringLiteral("/home/other/Team.VCF"));
    row("relative path with spaces", QStringLiteral("My Cards/a b.vcard"), file,
        QStringLiteral("/home/pat/My Cards/a b.vcard"));
    row("file URI", QStringLiteral("file:///home/pat/team.vcf"), file, QStringLiteral("/home/pat/team.vcf"));
    // %C3%AB are the two UTF-8 bytes of one letter. Decoding happens once: %25%23 gives "%#".
    row("file URI with percent-escapes", QStringLiteral("file:///home/pat/My%20Cards/Zo%C3%AB%20%25%231.vcf"),
        file, QStringLiteral("/home/pat/My Cards/Zoë %#1.vcf"));
    row("file URI of localhost", QStringLiteral("file://localhost/tmp/a.vcf"), file,
        QStringLiteral("/tmp/a.vcf"));
    row("file URI, scheme in capitals", QStringLiteral("FILE:///tmp/a.vcard"), file,
        QStringLiteral("/tmp/a.vcard"));
    // %2E is the dot, so the suffix has to be judged after decoding.
    row("file URI, escaped suffix", QStringLiteral("file:///tmp/a%2Evcf"), file,
        QStringLiteral("/tmp/a.vcf"));
    row("file URI with dot segments", QStringLiteral("file:///tmp/x/../a.vcf"), file,
        QStringLiteral("/tmp/a.vcf"));
    row("file URI of another machine", QStringLiteral("file://server/share/a.vcf"), refused);
    // As a URI this is refused; a plain path to a .txt, in the last row, is merely not a file for
    // us.
    row("file URI of no card", QStringLiteral("file:///tmp/a.txt"), refused);
    row("file URI with an escaped NUL", QStringLiteral("file:///tmp/a%00.vcf"), refused);
    row("web URI", QStringLiteral("https://example.com/cards/a.vcf"), refused);
    row("sftp URI", QStringLiteral("sftp://host/home/pat/a.vcf"), refused);
    row("smb URI with a query", QStringLiteral("smb://host/share/a.vcf?x=1"), refused);
    row("tel link", QStringLiteral("tel:+1-212-555-0100"), other);
    row("callto link", QStringLiteral("callto:2125550100"), other);
    row("bare number", QStringLiteral("2125550100"), other);
    row("option", QStringLiteral("--minimized"), other);
    // The leading dashes outweigh the .vcf ending.
    row("option ending like a card", QStringLiteral("--import=a.vcf"), other);
    row("plain path of no card", QStringLiteral("/home/pat/notes.txt"), other);
}

void TestFileArguments::classify()
{
    QFETCH(QString, argument);
    QFETCH(int, kind);
    QFETCH(QString, path);
    const FileArgument got = ClassifyFileArgument(argument, QStringLiteral("/home/pat"));
    QCOMPARE(int(got.kind), kind);
    QCOMPARE(got.path, path);
    // A refusal text is present exactly when the kind is Refused.
    QCOMPARE(got.refusal.isEmpty(), kind != FileArgument::Refused);
}

QTEST_GUILESS_MAIN(TestFileArguments)
#include "tst_filearguments.moc"
