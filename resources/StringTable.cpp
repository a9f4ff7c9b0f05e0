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
    {50227, "Software\\Zelto"},
    {50228, "Software\\Zelto\\IPL"},
    {50229, "PhoneBook"},
    {50230, "Primary"},
    {50231, "Gui"},
    {50232, "Server"},
    {50233, "MicLevel"},
    {50234, "RefID"},
    {50235, "SubRefID"},
    {50236, "Channel"},
    {50237, "FirstName"},
    {50238, "LastName"},
    {50239, "PhoneNum"},
    {50240, "DID"},
    {50241, "Ext"},
    {50242, "ProxyName"},
    {50243, "ProxyPort"},
    {50244, "MsgBeep"},
    {50245, "TopMost"},
    {50246, "AskZeltoID"},
    {50247, "XPos"},
    {50248, "YPos"},
    {50249, "ABook_XPos"},
    {50250, "ABook_YPos"},
    {50251, "ABook_Width"},
    {50252, "ABook_Height"},
    {50253, "ABook_FirstWidth"},
    {50254, "ABook_LastWidth"},
    {50255, "ABook_EmailWidth"},
    {50256, "ABook_PhoneWidth"},
    {50257, "CallBeep"},
    {50258, "WaveNewCall"},
    {50259, "WaveNewMsg"},
    {50260, "Hidden"},
    {50261, "AudioType"},
    {50262, "Quit"},
    {50263, "StartTime"},
    {50268, "InstallDir"},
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
