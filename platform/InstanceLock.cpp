#include "platform/InstanceLock.h"

#include "platform/Paths.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zelto {

CInstanceLock::CInstanceLock() : CInstanceLock(DataFolder() + QStringLiteral("/zelto.lock"))
{}

CInstanceLock::CInstanceLock(const QString& path) : m_path(path)
{}

CInstanceLock::~CInstanceLock()
{
    Release();
}

bool CInstanceLock::TryAcquire()
{
    if (m_fd >= 0)
        return true;
    // Never through a link another user planted; the file holds nothing.
    const int fd =
        ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    m_unusable = fd < 0;
    if (fd < 0)
        return false;
    int rc;
    do
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void CInstanceLock::Release()
{
    if (m_fd < 0)
        return;
    // Closing the only descriptor of the open file drops the lock.
    ::close(m_fd);
    m_fd = -1;
}

} // namespace zelto
