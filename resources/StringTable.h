#pragma once

#include <QByteArray>

namespace zelto {

// Every message, format, key and file name of the program by its number.
// Texts are byte strings as the service and the files expect them.
// Unknown numbers give an empty text.
QByteArray LoadString(int id);
// The same text as a C string with static lifetime ("" when unknown), for
// printf-style formats.
const char* StringText(int id);

// Numbers that code refers to by name.
enum StringId : int {
    IDS_USER_AGENT = 50001,
    IDS_WINDOW_CLASS = 50005,
    IDS_CMD_LOGIN = 50032,
    IDS_CMD_LOGOUT = 50033,
    IDS_CMD_NTFY = 50034,
    IDS_CMD_GETINFO = 50035,
    IDS_CMD_GETNEWMSGLIST = 50036,
    IDS_CMD_MAKECALL = 50037,
    IDS_CMD_ENDCALL = 50038,
    IDS_CMD_RM = 50039,
    IDS_CMD_PING = 50040,
    IDS_REG_SOFTWARE_ZELTO = 50227,
    IDS_REG_IPL = 50228,
    IDS_REG_PHONEBOOK = 50229,
    IDS_REG_PRIMARY = 50230,
    IDS_REG_GUI = 50231,
    IDS_REG_SERVER = 50232,
    IDS_REG_MICLEVEL = 50233,
    IDS_REG_REFID = 50234,
    IDS_REG_SUBREFID = 50235,
    IDS_REG_CHANNEL = 50236,
    IDS_REG_FIRSTNAME = 50237,
    IDS_REG_LASTNAME = 50238,
    IDS_REG_PHONENUM = 50239,
    IDS_REG_DID = 50240,
    IDS_REG_EXT = 50241,
    IDS_REG_PROXYNAME = 50242,
    IDS_REG_PROXYPORT = 50243,
    IDS_REG_MSGBEEP = 50244,
    IDS_REG_TOPMOST = 50245,
    IDS_REG_ASKZELTOID = 50246,
    IDS_REG_XPOS = 50247,
    IDS_REG_YPOS = 50248,
    IDS_REG_ABOOK_XPOS = 50249,
    IDS_REG_ABOOK_YPOS = 50250,
    IDS_REG_ABOOK_WIDTH = 50251,
    IDS_REG_ABOOK_HEIGHT = 50252,
    IDS_REG_ABOOK_FIRSTWIDTH = 50253,
    IDS_REG_ABOOK_LASTWIDTH = 50254,
    IDS_REG_ABOOK_EMAILWIDTH = 50255,
    IDS_REG_ABOOK_PHONEWIDTH = 50256,
    IDS_REG_CALLBEEP = 50257,
    IDS_REG_WAVENEWCALL = 50258,
    IDS_REG_WAVENEWMSG = 50259,
    IDS_REG_HIDDEN = 50260,
    IDS_REG_AUDIOTYPE = 50261,
    IDS_REG_QUIT = 50262,
    IDS_REG_STARTTIME = 50263,
    IDS_REG_INSTALLDIR = 50268,
};

} // namespace zelto
