#pragma once

#include <QByteArray>

#include <functional>

namespace zelto {

// Limits that protect the client from hostile or broken answers.
// A length beyond the body cap is refused before anything is allocated; a
// header beyond the header cap is refused. The largest real answer is the
// update package, a few megabytes.
constexpr qint64 kHttpMaxBody = 64LL * 1024 * 1024;
constexpr int kHttpMaxHeader = 64 * 1024;
// The longest header block read at once.
constexpr int kHttpHeaderBlockMax = 4095;

// Reads one answer to the HTTP client from its bytes, fed as they arrive in
// any splits. It does no I/O, so the client's worker and the fuzzer run the
// same code.
//
// The header arrives as blocks, each ending at a blank line (a line feed
// after a line feed, or after a line feed and one more byte) or after
// kHttpHeaderBlockMax bytes; a block of just a blank line ends the header.
// A block that begins with a status line (a three-digit code) sets the
// status: "200" ends the header (the block's Content-Length gives the
// body's length; none means up to the close) and so does "204" (no body);
// any other status waits for a further block, as after a "100 Continue". A
// block without a status line only lends the length on its first line. A
// status block cut at the block limit has the rest of its header passed
// over. Everything before the body counts against kHttpMaxHeader bytes,
// blocks of every kind together. A refused length, a header beyond that
// limit, a body beyond kHttpMaxBody and a body shorter than its length each
// refuse the answer: status 0 and no body. Past a final status other than
// 200 and 204 the header limit keeps that status, without a body.
class HttpResponseParser {
public:
    enum class Phase { Header, SkipHeader, Body, Done };

    // The notes go to the client's trace.
    explicit HttpResponseParser(std::function<void(const QByteArray&)> note = {});

    // Takes received bytes; returns how many it took: all of them until
    // the answer is complete, the rest then belongs to nobody.
    qsizetype Feed(const char* data, qsizetype size);
    qsizetype Feed(const QByteArray& bytes) { return Feed(bytes.constData(), bytes.size()); }
    // The header step ended without a whole header (silence, an error, a
    // close): a partial block is dropped, a header being passed over is
    // refused, and the body is read as far as it is known.
    void EndHeader();
    // The connection is over: the answer is what came (a body shorter than
    // its Content-Length refuses it).
    void Finish();
    // The worker stops reading (a time limit passed): the answer is
    // refused, except that a final status other than 200 and 204 stands.
    void GiveUp(const char* why);

    // Straight receives into the body, for the worker: at most this many
    // bytes (up to chunk) are wanted next; room for them; then how many came.
    int BodyWant(int chunk) const;
    char* BodySpace(int want);
    void BodyReceived(int count);

    Phase CurrentPhase() const { return m_phase; }
    // The status of the last status line; 0 when none came or the answer
    // was refused.
    int Status() const { return m_refused ? 0 : m_status; }
    bool Refused() const { return m_refused; }
    // Body bytes still expected; negative when the body runs to the close.
    qint64 Remaining() const { return m_expected; }
    QByteArray Body() const;

private:
    void headerBlock();
    void statusDecided(int code, const QByteArray& text);
    void startBody();
    void refuse(const char* why);
    void growBody(qsizetype need, bool reserve);
    void note(const QByteArray& text) const;

    std::function<void(const QByteArray&)> m_note;
    Phase m_phase = Phase::Header;
    QByteArray m_block;
    // Bytes taken before the body, all blocks together.
    int m_headerBytes = 0;
    // The last two bytes of the header block being passed over.
    char m_last[2] = {};
    // What the status block that is being passed over decided.
    int m_pendingCode = 0;
    QByteArray m_pendingText;
    int m_status = 0;
    bool m_refused = false;
    // A 200 answer named its length: fewer bytes are an error.
    bool m_lengthGiven = false;
    // Before a header said otherwise.
    qint64 m_expected = 102400;
    QByteArray m_body;
    qsizetype m_used = 0;
};

} // namespace zelto
