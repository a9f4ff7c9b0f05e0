/*
 * Carries one fixed word through a pipe from a newly started program back to the one that started
 * it, and turns the word or its absence into a yes-or-no result. The old side calls Open, passes
 * Argument to the new program, then calls Started; a socket notifier feeds readWord until the word
 * is whole, can no longer match, or the pipe ends. The new side finds the descriptor with
 * ChannelOf and answers with Confirm.
 */
#include "platform/HandOver.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelto {

namespace {
const char kWord[] = "RUNNING\n";
constexpr qsizetype kWordSize = sizeof kWord - 1;

QString FlagWithChannel()
{
    return QLatin1String(CHandOver::kFlag) + QLatin1Char('=');
}
} // namespace

CHandOver::CHandOver(QObject* parent) : QObject(parent)
{}

CHandOver::~CHandOver()
{
    Close();
    Started();
}

bool CHandOver::Open()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    // Only the writing end crosses into the new program.
    if (::fcntl(fds[1], F_SETFD, 0) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    m_read = fds[0];
    m_write = fds[1];
    m_notifier = new QSocketNotifier(m_read, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readWord(); });
    return true;
}

QString CHandOver::Argument() const
{
    return FlagWithChannel() + QString::number(m_write);
}

void CHandOver::Started()
{
    // While this copy of the writing end stays open, the pipe never ends for the reader, and a new
    // program that died silently would go unnoticed.
    if (m_write >= 0)
        ::close(m_write);
    m_write = -1;
}

void CHandOver::Close()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_read >= 0)
        ::close(m_read);
    m_read = -1;
}

void CHandOver::readWord()
{
    char buffer[64];
    const ssize_t n = ::read(m_read, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n > 0) {
        m_word.append(buffer, n);
        // The word may arrive in pieces: "RUNN" is a prefix shorter than 8 bytes, so it waits for
        // more, while "RUNX" falls through and counts as no word.
        if (m_word.size() < kWordSize && QByteArray(kWord).startsWith(m_word))
            return;
    }
    // The word whole, or the end of the pipe (or anything else) without it.
    const bool said = m_word.startsWith(kWord);
    // Closed before the handler runs, so the handler finds the channel already shut.
    Close();
    if (m_onResult)
        m_onResult(said);
}

bool CHandOver::IsHandOver(const QStringList& arguments)
{
    for (const QString& a : arguments)
        if (a == QLatin1String(kFlag) || a.startsWith(FlagWithChannel()))
            return true;
    return false;
}

int CHandOver::ChannelOf(const QStringList& arguments)
{
    for (const QString& a : arguments) {
        if (!a.startsWith(FlagWithChannel()))
            continue;
        bool ok = false;
        const int fd = a.mid(FlagWithChannel().size()).toInt(&ok);
        // Only an inherited pipe: never the standard streams or a file.
        struct stat st {};
        if (ok && fd > 2 && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            return fd;
        }
    }
    return -1;
}

bool CHandOver::Confirm(int channel)
{
    if (channel < 0)
        return false;
    // A reader that has gone must not end this program by a signal: the
    // caller decides.
    struct sigaction ignore {
    }, old{};
    // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process; with
    // it ignored, the write returns -1 and Confirm gives false.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    ssize_t n;
    do
        n = ::write(channel, kWord, kWordSize);
    while (n < 0 && errno == EINTR);
    ::sigaction(SIGPIPE, &old, nullptr);
    ::close(channel);
    return n == kWordSize;
}

} // namespace zelto
