#pragma once

#include <QByteArray>
#include <QString>

namespace zelto {

// Replaces the file's content as one step: the bytes go to a temporary file
// in the same folder, are flushed to disk, and the temporary file is renamed
// over the old one. A crash or a full disk leaves the old file whole.
// Creates the folder if needed; new files are private to the user (0600).
// On failure `error`, when given, says why in the system's words ("No space
// left on device", "Permission denied").
bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

} // namespace zelto
