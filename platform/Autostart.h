#pragma once

#include <QString>

namespace zelto {

// "Start with the desktop": an XDG autostart entry in the user's
// configuration ($XDG_CONFIG_HOME/autostart/com.zelto.Phone.desktop) that
// starts this program with kAutostartArgument.
namespace Autostart {

inline constexpr char kArgument[] = "--autostart";

QString EntryPath();
bool IsEnabled();
// Writes (atomically) or removes the entry; false when that failed or the
// program's path cannot be written into an entry.
bool SetEnabled(bool enabled);
// The entry's text for a program file; empty when the path holds a
// character no entry can carry (a control character).
QByteArray EntryText(const QString& program);

} // namespace Autostart

} // namespace zelto
