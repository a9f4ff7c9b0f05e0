#pragma once

#include <QString>

namespace zelto {

// The lock that decides which copy of the program runs for this user: an
// advisory lock (flock) on a file in the user's private data folder. The
// kernel drops it when the holder ends, however it ends, so a killed copy
// never leaves an obstacle. The descriptor is closed on exec: a program
// this copy starts (the new program of an update) never inherits it.
class CInstanceLock {
public:
    // The lock file: <data folder>/zelto.lock.
    CInstanceLock();
    explicit CInstanceLock(const QString& path);
    ~CInstanceLock();
    CInstanceLock(const CInstanceLock&) = delete;
    CInstanceLock& operator=(const CInstanceLock&) = delete;

    QString Path() const { return m_path; }

    // Takes the lock without waiting; true when this object holds it (also
    // when it already did).
    bool TryAcquire();
    bool IsHeld() const { return m_fd >= 0; }
    // True when the last try could not even open the lock file (the data
    // folder is missing or not writable), as opposed to finding it held.
    bool Unusable() const { return m_unusable; }
    // Gives the lock up (another copy may take it at once).
    void Release();

private:
    QString m_path;
    int m_fd = -1;
    bool m_unusable = false;
};

} // namespace zelto
