#pragma once

#include <QString>

namespace zelto {

// The XDG base folders, from the environment with the standard fallbacks.
QString XdgConfigHome(); // $XDG_CONFIG_HOME or ~/.config
QString XdgDataHome();   // $XDG_DATA_HOME or ~/.local/share
QString XdgRuntimeDir(); // $XDG_RUNTIME_DIR or a private /tmp/zelto-<uid>

// True when `dir` is a folder of this user that nobody else may enter
// (owner us, no group or other bits), as the runtime folder must be;
// otherwise `why` says what is wrong.
bool IsPrivateFolder(const QString& dir, QString* why);

// Under a prefix where the system or a package manager installs programs
// (/usr, /opt, the build's install prefix...); the path canonical.
bool IsSystemInstalled(const QString& canonicalPath);
// A folder the user owns and may write, outside those: a per-user install.
bool IsUserProgramFolder(const QString& dir);

// The program folder: $ZELTO_HOME when set; else the executable's folder
// when it is a per-user install (above); else $XDG_DATA_HOME/zelto.
// Relative paths of the program (msg/, the trace files) are relative to it.
QString ProgramFolder();
// $XDG_DATA_HOME/zelto, made private to the user when it does not exist.
QString DataFolder();

} // namespace zelto
