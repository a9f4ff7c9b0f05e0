#include "platform/MemoryPages.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace zelto {

namespace {

// /proc/self/pagemap, one 64-bit entry per page.
constexpr std::uint64_t kPresent = std::uint64_t(1) << 63;
constexpr std::uint64_t kFileOrShared = std::uint64_t(1) << 61;

} // namespace

std::size_t ReleaseFilePages(std::uintptr_t begin, std::size_t length)
{
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (begin + page - 1) / page;
    const std::uintptr_t end = (begin + length) / page;
    if (page == 0 || end <= first)
        return 0;
    const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::size_t released = 0;
    std::vector<std::uint64_t> entries;
    // A run of pages that are the file's own: given back in one call. A
    // page the process copied on writing (its entry is anonymous) would
    // come back from the file with the old contents, so it stops the run.
    std::uintptr_t runStart = 0, runEnd = 0;
    auto flush = [&] {
        if (runEnd > runStart &&
            madvise(reinterpret_cast<void*>(runStart * page), (runEnd - runStart) * page, MADV_DONTNEED) == 0)
            released += (runEnd - runStart) * page;
        runStart = runEnd = 0;
    };
    constexpr std::uintptr_t kBatch = 512;
    for (std::uintptr_t at = first; at < end; at += kBatch) {
        const std::uintptr_t count = std::min(kBatch, end - at);
        entries.resize(count);
        const ssize_t got = ::pread(fd, entries.data(), count * sizeof(std::uint64_t),
                                    static_cast<off_t>(at * sizeof(std::uint64_t)));
        if (got != static_cast<ssize_t>(count * sizeof(std::uint64_t)))
            break;
        for (std::uintptr_t i = 0; i < count; ++i) {
            const std::uint64_t e = entries[i];
            if ((e & kPresent) && (e & kFileOrShared)) {
                if (runEnd != at + i)
                    flush();
                if (runEnd == 0)
                    runStart = at + i;
                runEnd = at + i + 1;
            } else {
                flush();
            }
        }
    }
    flush();
    ::close(fd);
    return released;
}

} // namespace zelto
