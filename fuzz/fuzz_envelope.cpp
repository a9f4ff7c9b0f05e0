// The signed envelope of an update package as the client opens it after
// expanding: its head, version and signature checked before any byte of
// the program is used.
#include "FuzzInput.h"
#include "UpdateKey.h"

#include "base/UpdatePackage.h"
#include "base/Utility.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace up = zelto::UpdatePackage;
    const QByteArray envelope = zelto::fuzz::Bytes(data, size);
    QByteArray program, version;
    QString error;
    const QByteArray running = zelto::CUtility::VersionText4();
    if (up::Open(envelope, zelto::fuzz::SeedPublisherKey(), running, &program, &version, &error)) {
        // Only a newer version with a program inside ever opens.
        if (program.isEmpty() || !envelope.endsWith(program) || up::CompareVersions(version, running) <= 0)
            __builtin_trap();
    } else if (error.isEmpty()) {
        __builtin_trap();
    }
    return 0;
}
