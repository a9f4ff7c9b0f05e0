#pragma once

#include <QByteArray>
#include <QString>

namespace zelto {

// The settings keys of the program, all built here. Under the local-machine
// root:
//   Software\Zelto                   the program's own values
//   Software\Zelto\<Primary>         the account
//   Software\Zelto\<Primary>\Gui     the account's preferences and window place
//   Software\Zelto\PhoneBook         the phone book window's geometry
// Under the current-user root:
//   Software\Zelto\IPL               which account is this user's (Primary, RefID)
//   Software\Zelto\Zelto Phone\<Page> the user's own choices, one key a page
//                                     ("Main", "DoNotDisturb", "Sound")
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
QString UserAccountKey();
QString UserProfileKey(const QString& page);

} // namespace AccountKeys

} // namespace zelto
