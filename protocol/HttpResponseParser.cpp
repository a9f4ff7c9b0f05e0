#include "protocol/HttpResponseParser.h"

#include "platform/TextFormat.h"
#include "protocol/ProtocolTexts.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace zelto {

namespace {

// Room given to a body of known length when its first bytes arrive: a
// claimed length only gets memory as its bytes actually arrive beyond this.
constexpr qint64 kInitialBodyReserve = 8LL * 1024 * 1024;

enum class LengthField { Absent, Valid, Refused };

// Finds a "Content-Length:" header line (names are case-insensitive) in the
// block and reads its value: digits only, around them spaces or tabs.
// Absent when no such line; Refused for a negative, garbage or oversized
// value.
LengthField findContentLength(const QByteArray& block, qint64& length, QByteArray& valueText)
{
    static const char kName[] = "content-length:";
    const qsizetype nameLength = sizeof kName - 1;
    qsizetype lineStart = 0;
    while (lineStart < block.size()) {
        qsizetype lineEnd = block.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = block.size();
        if (lineEnd - lineStart >= nameLength &&
            strncasecmp(block.constData() + lineStart, kName, static_cast<size_t>(nameLength)) == 0) {
            qsizetype i = lineStart + nameLength;
            while (i < lineEnd && (block[i] == ' ' || block[i] == '\t'))
                ++i;
            const qsizetype digitsStart = i;
            qint64 value = 0;
            bool tooLong = false;
            while (i < lineEnd && block[i] >= '0' && block[i] <= '9') {
                value = value * 10 + (block[i] - '0');
                if (value > kHttpMaxBody)
                    tooLong = true, value = kHttpMaxBody + 1;
                ++i;
            }
            valueText = block.mid(digitsStart, i - digitsStart);
            const qsizetype digitsEnd = i;
            while (i < lineEnd && (block[i] == ' ' || block[i] == '\t' || block[i] == '\r'))
                ++i;
            if (digitsEnd == digitsStart || i != lineEnd || tooLong) {
                valueText = block.mid(digitsStart, lineEnd - digitsStart);
                return LengthField::Refused;
            }
            length = value;
            return LengthField::Valid;
        }
        lineStart = lineEnd + 1;
    }
    return LengthField::Absent;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// "HTTP/", a version, white space, the status code; the reason may follow.
// A code is exactly three digits: a longer one would not survive the trip
// to the owner (65736 used to arrive as 200) and is no answer at all.
bool parseStatusLine(const QByteArray& line, int& status)
{
    if (!line.startsWith("HTTP/"))
        return false;
    qsizetype i = 5;
    const qsizetype n = line.size();
    while (i < n && isSpace(line[i]))
        ++i;
    const qsizetype versionStart = i;
    bool versionDigit = false;
    while (i < n && ((line[i] >= '0' && line[i] <= '9') || line[i] == '.')) {
        versionDigit = versionDigit || line[i] != '.';
        ++i;
    }
    if (i == versionStart || !versionDigit)
        return false;
    while (i < n && isSpace(line[i]))
        ++i;
    int code = 0;
    int digits = 0;
    while (i < n && line[i] >= '0' && line[i] <= '9' && digits < 3) {
        code = code * 10 + (line[i] - '0');
        ++digits;
        ++i;
    }
    if (digits != 3 || (i < n && line[i] >= '0' && line[i] <= '9'))
        return false;
    status = code;
    return true;
}

// True when the block ends at the blank line that ends a header.
bool endsAtBlankLine(const QByteArray& block)
{
    const qsizetype count = block.size();
    return count >= 2 && block[count - 1] == '\n' &&
           (block[count - 2] == '\n' || (count >= 3 && block[count - 3] == '\n'));
}

} // namespace

HttpResponseParser::HttpResponseParser(std::function<void(const QByteArray&)> note) : m_note(std::move(note))
{}

void HttpResponseParser::note(const QByteArray& text) const
{
    if (m_note)
        m_note(text);
}

qsizetype HttpResponseParser::Feed(const char* data, qsizetype size)
{
    qsizetype pos = 0;
    while (pos < size && (m_phase == Phase::Header || m_phase == Phase::SkipHeader)) {
        const char c = data[pos++];
        // One limit for everything before the body, whatever its shape:
        // blocks of "100 Continue" without end count as much as one long
        // header.
        if (++m_headerBytes > kHttpMaxHeader) {
            GiveUp("Header too long or cut off\n");
            break;
        }
        if (m_phase == Phase::SkipHeader) {
            if (c == '\n' && (m_last[0] == '\n' || m_last[1] == '\n')) {
                // The status block's own lines decide, as if it had not
                // been cut.
                m_phase = Phase::Header;
                statusDecided(m_pendingCode, m_pendingText);
                m_pendingText.clear();
            } else {
                m_last[0] = m_last[1];
                m_last[1] = c;
            }
            continue;
        }
        m_block.append(c);
        const qsizetype i = m_block.size() - 1;
        const bool blank =
            c == '\n' && i >= 1 && (m_block[i - 1] == '\n' || (i >= 2 && m_block[i - 2] == '\n'));
        if (blank || m_block.size() >= kHttpHeaderBlockMax)
            headerBlock();
    }
    if (pos < size && m_phase == Phase::Body) {
        qsizetype n = size - pos;
        if (m_expected >= 0)
            n = std::min<qint64>(n, m_expected);
        if (m_expected < 0 && m_used + n > kHttpMaxBody) {
            refuse("Body over the size limit\n");
            return size;
        }
        growBody(m_used + n, false);
        std::memcpy(m_body.data() + m_used, data + pos, static_cast<size_t>(n));
        pos += n;
        BodyReceived(static_cast<int>(n));
    }
    return pos;
}

void HttpResponseParser::headerBlock()
{
    const QByteArray block = std::exchange(m_block, QByteArray());
    if (block.size() <= 2) {
        // Only a blank line: no header follows.
        startBody();
        return;
    }
    const bool wholeHeader = endsAtBlankLine(block);
    qsizetype length = block.size();
    if (block[length - 1] == '\n')
        --length;
    if (length > 0 && block[length - 1] == '\r')
        --length;
    const QByteArray text = block.left(length);

    int code = 0;
    if (parseStatusLine(text, code)) {
        m_status = code;
        if (!wholeHeader) {
            // Keep the last two bytes so the blank line is found across the
            // cut.
            m_phase = Phase::SkipHeader;
            m_last[0] = block[block.size() - 2];
            m_last[1] = block[block.size() - 1];
            m_pendingCode = code;
            m_pendingText = text;
            return;
        }
        statusDecided(code, text);
        return;
    }
    // A block without a status line: only a leading length counts (an
    // unusable one is passed over like any other text).
    QByteArray valueText;
    qint64 value = 0;
    const qsizetype firstLineEnd = text.indexOf('\n');
    if (findContentLength(firstLineEnd < 0 ? text : text.left(firstLineEnd), value, valueText) ==
        LengthField::Valid)
        m_expected = value;
}

void HttpResponseParser::statusDecided(int code, const QByteArray& text)
{
    if (code == 200) {
        QByteArray valueText;
        qint64 value = 0;
        switch (findContentLength(text, value, valueText)) {
        case LengthField::Valid:
            m_expected = value;
            m_lengthGiven = true;
            if (m_note)
                note(FormatText(kTrMidLength, valueText.constData(), static_cast<int>(value)));
            break;
        case LengthField::Absent:
            m_expected = -1;
            break;
        case LengthField::Refused:
            if (m_note)
                note(FormatText("Content-Length refused: %s\n", valueText.left(64).constData()));
            refuse(nullptr);
            return;
        }
        startBody();
    } else if (code == 204) {
        m_expected = 0;
        startBody();
    }
}

void HttpResponseParser::startBody()
{
    m_block.clear();
    m_phase = m_expected == 0 ? Phase::Done : Phase::Body;
}

void HttpResponseParser::refuse(const char* why)
{
    if (why)
        note(why);
    m_refused = true;
    m_expected = 0;
    m_body.clear();
    m_used = 0;
    m_block.clear();
    m_phase = Phase::Done;
}

void HttpResponseParser::EndHeader()
{
    if (m_phase == Phase::Header)
        startBody();
    else if (m_phase == Phase::SkipHeader)
        refuse("Header too long or cut off\n");
}

void HttpResponseParser::Finish()
{
    EndHeader();
    if (m_phase != Phase::Body)
        return;
    if (m_lengthGiven && m_expected > 0) {
        // Half a message or half a package is no answer: the owner would
        // take it for the whole.
        if (m_note)
            note(FormatText("Body cut short: %lld bytes missing\n", static_cast<long long>(m_expected)));
        refuse(nullptr);
        return;
    }
    m_phase = Phase::Done;
}

void HttpResponseParser::GiveUp(const char* why)
{
    if (m_phase == Phase::Done)
        return;
    // Past a final status other than 200 and 204 only that answer's text
    // is being passed over: the status stands, without a body.
    if ((m_phase == Phase::Header || m_phase == Phase::SkipHeader) && m_status >= 200 && m_status != 200 &&
        m_status != 204) {
        note(why);
        m_expected = 0;
        m_block.clear();
        m_phase = Phase::Done;
        return;
    }
    refuse(why);
}

void HttpResponseParser::growBody(qsizetype need, bool reserve)
{
    if (m_body.size() >= need)
        return;
    qsizetype size = std::max<qsizetype>(need, m_body.size() * 2);
    if (reserve && m_body.isEmpty() && m_expected > 0)
        size = std::max<qsizetype>(need, std::min(m_expected, kInitialBodyReserve));
    m_body.resize(std::min<qsizetype>(size, kHttpMaxBody + 1));
}

int HttpResponseParser::BodyWant(int chunk) const
{
    if (m_phase != Phase::Body)
        return 0;
    if (m_expected >= 0)
        return static_cast<int>(std::min<qint64>(m_expected, chunk));
    // One byte beyond the cap is asked for, so a body over it shows.
    return static_cast<int>(std::min<qint64>(chunk, kHttpMaxBody + 1 - m_used));
}

char* HttpResponseParser::BodySpace(int want)
{
    growBody(m_used + want, true);
    return m_body.data() + m_used;
}

void HttpResponseParser::BodyReceived(int count)
{
    if (m_phase != Phase::Body || count <= 0)
        return;
    m_used += count;
    if (m_expected < 0) {
        if (m_used > kHttpMaxBody)
            refuse("Body over the size limit\n");
        return;
    }
    m_expected -= count;
    if (m_expected <= 0)
        m_phase = Phase::Done;
}

QByteArray HttpResponseParser::Body() const
{
    return m_body.left(m_used);
}

} // namespace zelto
