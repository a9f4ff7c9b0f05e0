// An update package as the client installs it: expanded from SZDD in
// memory under the size cap, then opened as a signed envelope.
#include "FuzzInput.h"
#include "UpdateKey.h"

#include "base/UpdatePackage.h"
#include "base/Utility.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace up = zelto::UpdatePackage;
    const QByteArray package = zelto::fuzz::Bytes(data, size);
    QByteArray envelope;
    QString error;
    if (!up::Expand(package, &envelope, &error)) {
        if (error.isEmpty())
            __builtin_trap(); // every refusal says why
        return 0;
    }
    if (envelope.size() > up::kMaxProgramSize)
        __builtin_trap();
    QByteArray program, version;
    (void)up::Open(envelope, zelto::fuzz::SeedPublisherKey(), zelto::CUtility::VersionText4(), &program,
                   &version, &error);
    return 0;
}
