#pragma once

#include <QByteArray>
#include <QString>

namespace zelto {

// The settings keys of the program, all built here (under the local-machine
// root):
//   Software\Zelto                   the program's own values
//   Software\Zelto\<Primary>         the account
//   Software\Zelto\<Primary>\Gui     the account's preferences and window place
//   Software\Zelto\PhoneBook         the phone book window's geometry
// An account name that would address another key (empty, ".", "..", a
// separator, a control character, longer than a key name may be) gives no
// key: an empty path, which every caller takes as "nothing stored".
namespace AccountKeys {

// The account name as it names its key: its bytes one to one.
bool IsUsableAccountName(const QByteArray& primary);
QString ProgramKey();
QString AccountKey(const QByteArray& primary);
QString GuiKey(const QByteArray& primary);
QString PhoneBookKey();

} // namespace AccountKeys

} // namespace zelto
