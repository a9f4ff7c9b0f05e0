#pragma once

#include <QString>

namespace zelto {

// Makes the folder (and any missing parents) and leaves it private to the
// user (0700), also when it already existed with looser modes: voice
// messages, the phone book and the call engine's files say who called. A
// symbolic link or a folder of another user is left alone. True when the
// path is then a folder of ours with those modes.
bool MakePrivateFolder(const QString& path);

} // namespace zelto
