/*
 * Looks up icons among the compiled-in resources and registers Liberation fonts from disk. Both
 * setup steps run once, through function-local statics, and later calls reuse the result. Icon
 * triggers the resource setup itself, while ArialFamily only reads g_family, which InstallFonts
 * has to fill first.
 */
#include "skin/SkinResources.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initSkinArtResource()
{
    Q_INIT_RESOURCE(skinart);
}

namespace zelto::SkinResources {

namespace {

const char* const kFontFolders[] = {
    "/usr/share/fonts/truetype/liberation2/",
    "/usr/share/fonts/truetype/liberation/",
};
const char* const kFontFiles[] = {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf"};

QString g_family;

} // namespace

void Init()
{
    static const bool done = [] {
        initSkinArtResource();
        return true;
    }();
    (void)done;
}

QIcon Icon(int number)
{
    Init();
    QIcon icon;
    for (bool twice : {false, true}) {
        const QString name =
            QStringLiteral(":/icons/%1%2.png").arg(number).arg(twice ? QStringLiteral("@2x") : QString());
        if (QFile::exists(name))
            icon.addFile(name);
    }
    return icon;
}

bool InstallFonts()
{
    static const bool installed = [] {
        bool any = false;
        for (const char* folder : kFontFolders) {
            for (const char* file : kFontFiles) {
                const QString path = QString::fromLatin1(folder) + QString::fromLatin1(file);
                if (!QFile::exists(path))
                    continue;
                const int id = QFontDatabase::addApplicationFont(path);
                if (id >= 0) {
                    const QStringList families = QFontDatabase::applicationFontFamilies(id);
                    // Every file that loads overwrites the family, so the last one decides.
                    if (!families.isEmpty())
                        g_family = families.first();
                    any = true;
                }
            }
            // The second folder is tried only when the first gave no font, so the two are never
            // mixed.
            if (any)
                break;
        }
        if (any)
            QFont::insertSubstitution(QStringLiteral("Arial"), g_family);
        return any;
    }();
    return installed;
}

QString ArialFamily()
{
    return g_family.isEmpty() ? QStringLiteral("Arial") : g_family;
}

} // namespace zelto::SkinResources
