// Answers to the HTTP client: the status line, the header blocks with their
// Content-Length, and the body with its limits. The same bytes are read
// twice: fed whole, and fed as they may arrive (pieces of sizes the first
// byte chooses, the body received straight into the parser's buffer the
// way the client's worker does). Both readings must agree.
#include "FuzzInput.h"

#include "protocol/HttpResponseParser.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using zelto::HttpResponseParser;
using Phase = HttpResponseParser::Phase;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray answer = zelto::fuzz::Bytes(data + 1, size - 1);

    HttpResponseParser whole;
    const qsizetype taken = whole.Feed(answer);
    whole.Finish();

    // Piece sizes from a small generator seeded by the first byte: mostly
    // short pieces, so block edges and the blank line fall across them.
    uint32_t state = data[0] * 2654435761u + 1;
    auto nextPiece = [&state](qsizetype limit) {
        state = state * 1103515245u + 12345u;
        const qsizetype n = 1 + ((state >> 16) % ((state >> 8) & 1 ? 7 : 300));
        return std::min(n, limit);
    };
    HttpResponseParser pieces;
    qsizetype at = 0;
    while (at < answer.size() && pieces.CurrentPhase() != Phase::Done) {
        const qsizetype n = nextPiece(answer.size() - at);
        if (pieces.CurrentPhase() == Phase::Body) {
            const int want = std::min<qsizetype>(pieces.BodyWant(static_cast<int>(n)), n);
            std::memcpy(pieces.BodySpace(want), answer.constData() + at, static_cast<size_t>(want));
            pieces.BodyReceived(want);
            at += want;
        } else {
            // Until the answer is complete every byte is taken.
            const qsizetype took = pieces.Feed(answer.constData() + at, n);
            if (took == 0)
                std::abort();
            at += took;
        }
    }
    pieces.Finish();

    if (whole.Status() != pieces.Status() || whole.Body() != pieces.Body() ||
        whole.Refused() != pieces.Refused())
        std::abort();
    if (taken > answer.size() || whole.Body().size() > zelto::kHttpMaxBody ||
        (whole.Refused() && !whole.Body().isEmpty()))
        std::abort();
    return 0;
}
