#pragma once

#include <QByteArray>
#include <QString>

namespace zelto {

// Replaces the running program's file with a new one without a moment in
// which no program file is there, and puts the previous one back when the
// new one does not come up. Only a copy the user installed in a folder of
// their own is ever replaced; one installed by the system (under /usr and
// the like, or owned by another user) is left to the package manager.
//
// Files beside the program "<dir>/<name>": "<dir>/new<name>" while the new
// file is written, "<dir>/<name>.old" the previous program (a hard link).
class CProgramSwap {
public:
    // Where a swap can be made to fail, for tests: a test running as root
    // cannot make a folder refuse writes.
    enum class Fault { None, Write, Link, Rename };
    static void SetFaultForTest(Fault fault);

    static QString NewPath(const QString& program);
    static QString PreviousPath(const QString& program);

    // True when this user may replace the program file: it is not under a
    // system prefix, and it and its folder belong to the user, who may
    // write the folder.
    static bool MayReplace(const QString& program, QString* why);

    // Writes `bytes` as the new program (flushed, synced, mode 0755), keeps
    // the old file as the previous version, and renames the new one over
    // the program. On any failure the program file is the old one and no
    // partial file stays. With `keepPrevious` the previous version kept
    // already stays (the file replaced is an update not yet started).
    static bool Swap(const QString& program, const QByteArray& bytes, QString* error,
                     bool keepPrevious = false);

    // Puts the previous version back as the program file.
    static bool Restore(const QString& program, QString* error);
};

} // namespace zelto
