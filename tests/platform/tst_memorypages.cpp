// Giving back the pages a file mapping read: only the file's own pages go,
// a page the process wrote and anonymous memory stay, and what comes back
// on reading is the file's contents.
#include "platform/MemoryPages.h"

#include <QTemporaryFile>
#include <QtTest>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace zelto;

namespace {

const std::size_t kPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

// Whether each page of the range is in the process's page tables.
QList<bool> Present(const char* base, int pages)
{
    QList<bool> out;
    const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    for (int i = 0; i < pages; ++i) {
        std::uint64_t entry = 0;
        const off_t at = static_cast<off_t>((reinterpret_cast<std::uintptr_t>(base) / kPage + i) * 8);
        out << (fd >= 0 && ::pread(fd, &entry, 8, at) == 8 && (entry >> 63));
    }
    if (fd >= 0)
        ::close(fd);
    return out;
}

} // namespace

class TestMemoryPages : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void givesBackOnlyTheFilesOwnPages_data();
    void givesBackOnlyTheFilesOwnPages();
    void anonymousMemoryIsKept();

private:
    QTemporaryFile m_file;
};

void TestMemoryPages::initTestCase()
{
    if (::access("/proc/self/pagemap", R_OK) != 0)
        QSKIP("the page map cannot be read here");
    // Eight pages, each filled with its number.
    QVERIFY(m_file.open());
    for (int i = 0; i < 8; ++i)
        QVERIFY(m_file.write(QByteArray(static_cast<int>(kPage), char('a' + i))) == qint64(kPage));
    QVERIFY(m_file.flush());
}

void TestMemoryPages::givesBackOnlyTheFilesOwnPages_data()
{
    // The range as an offset and a length in bytes; the pages given back.
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<QList<bool>>("kept");
    const bool K = true, g = false;
    const qint64 p = qint64(kPage);
    // Page 3 was written by the process (its own copy) in every case.
    QTest::newRow("whole mapping") << qint64(0) << 8 * p << QList<bool>{g, g, g, K, g, g, g, g};
    QTest::newRow("only whole pages inside") << qint64(1) << 3 * p << QList<bool>{K, g, g, K, K, K, K, K};
    QTest::newRow("empty range") << 2 * p << qint64(0) << QList<bool>{K, K, K, K, K, K, K, K};
    QTest::newRow("less than a page") << 5 * p + 10 << p - 20 << QList<bool>{K, K, K, K, K, K, K, K};
}

void TestMemoryPages::givesBackOnlyTheFilesOwnPages()
{
    QFETCH(qint64, from);
    QFETCH(qint64, length);
    QFETCH(QList<bool>, kept);
    // A library's read-only segment as the loader leaves it: a private
    // mapping of the file, one page of it written once and then read-only.
    auto* base =
        static_cast<char*>(mmap(nullptr, 8 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE, m_file.handle(), 0));
    QVERIFY(base != MAP_FAILED);
    base[3 * kPage] = 'W';
    QVERIFY(mprotect(base, 8 * kPage, PROT_READ) == 0);
    volatile char sum = 0;
    for (int i = 0; i < 8; ++i)
        sum = sum + base[i * kPage];
    QCOMPARE(Present(base, 8), QList<bool>(8, true));

    const std::size_t released = ReleaseFilePages(reinterpret_cast<std::uintptr_t>(base) + from, length);
    QCOMPARE(released, kPage * kept.count(false));
    QCOMPARE(Present(base, 8), kept);
    // Read again: the file's contents, and the process's own page as written.
    for (int i = 0; i < 8; ++i)
        QCOMPARE(base[i * kPage + 1], char('a' + i));
    QCOMPARE(base[3 * kPage], 'W');
    munmap(base, 8 * kPage);
}

void TestMemoryPages::anonymousMemoryIsKept()
{
    auto* base = static_cast<char*>(
        mmap(nullptr, 4 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    QVERIFY(base != MAP_FAILED);
    memset(base, 'x', 4 * kPage);
    QCOMPARE(ReleaseFilePages(reinterpret_cast<std::uintptr_t>(base), 4 * kPage), std::size_t(0));
    QCOMPARE(base[2 * kPage + 7], 'x');
    munmap(base, 4 * kPage);
}

QTEST_GUILESS_MAIN(TestMemoryPages)
#include "tst_memorypages.moc"
