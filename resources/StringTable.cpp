#include "resources/StringTable.h"

#include <QHash>

namespace zelto {

namespace {

struct Entry {
    int id;
    const char* text;
};

// The string table. Texts are kept byte for byte.
const Entry kStrings[] = {
    {50001, "User-Agent: Zelto Player %s (Win95/98/NT,I)"},
    {50005, "ZeltoPhoneClassWindow"},
};

const QHash<int, const char*>& table()
{
    static const QHash<int, const char*> t = [] {
        QHash<int, const char*> h;
        for (const Entry& e : kStrings)
            h.insert(e.id, e.text);
        return h;
    }();
    return t;
}

} // namespace

QByteArray LoadString(int id)
{
    return QByteArray(StringText(id));
}

const char* StringText(int id)
{
    return table().value(id, "");
}

} // namespace zelto
