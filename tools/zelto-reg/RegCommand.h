#pragma once

#include <QStringList>
#include <QTextStream>

namespace zelto {

// The command line of zelto-reg, in the syntax of the Windows reg tool:
//   query  KEY [/v NAME | /ve] [/s]
//   add    KEY [/v NAME] [/t REG_SZ|REG_BINARY|REG_DWORD] [/d DATA] [/f]
//   delete KEY [/v NAME | /va] [/f]
// KEY starts with HKCU, HKLM, HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE.
// REG_SZ data is stored as its bytes without a terminator, REG_BINARY data
// is given as hex digits, REG_DWORD as a decimal or 0x number.
// Returns the process exit code (0 success, 1 failure).
int RunRegCommand(const QStringList& args, QTextStream& out, QTextStream& err);

} // namespace zelto
