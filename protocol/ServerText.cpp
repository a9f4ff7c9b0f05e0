/*
 * Tells the server's texts apart by kind and cuts the bytes of one receive into separate texts.
 * SplitServerTexts cuts at zero bytes first, then splitOne searches each piece for further starts
 * behind a separator. A ServerText settles kind and name once, in its constructor, and looks other
 * values up in its own text on demand. No state is kept between calls, so a text cut off at the
 * end of a receive comes out as it stands.
 */
#include "protocol/ServerText.h"

#include "base/Utility.h"
#include "protocol/ProtocolTexts.h"

#include <cstring>

namespace zelto {

ServerText::ServerText(const QByteArray& text) : m_text(text)
{
    // An empty text keeps the default kind Empty; front() below needs at least one byte.
    if (text.isEmpty())
        return;
    // Replies are told by their first byte; only events need their name, but
    // a reply's is read too so that one record answers every question.
    m_name = ServerEventName(text);
    if (text.front() == '+')
        m_kind = ServerTextKind::Positive;
    else if (text.front() == '-')
        m_kind = ServerTextKind::Negative;
    else
        m_kind = m_name.isEmpty() ? ServerTextKind::Unknown : ServerTextKind::Event;
}

QByteArray ServerText::Value(const char* key) const
{
    return CUtility::GetKeyValue(
        m_text, QByteArray::fromRawData(key, static_cast<qsizetype>(std::strlen(key))), kServerTextSeparator);
}

QByteArray ServerEventName(const QByteArray& text)
{
    QByteArray name = CUtility::GetKeyValue(text, QByteArray::fromRawData(kKeyEvent, sizeof kKeyEvent - 1),
                                            kServerTextSeparator);
    if (name.isEmpty())
        name = CUtility::GetKeyValue(text, QByteArray::fromRawData(kKeyCmd, sizeof kKeyCmd - 1),
                                     kServerTextSeparator);
    return name;
}

namespace {

void splitOne(const char* data, qsizetype size, QList<QByteArray>& out)
{
    const qsizetype eventLength = static_cast<qsizetype>(std::strlen(kKeyEvent));
    qsizetype start = 0;
    bool isReply = size > 0 && (data[0] == '+' || data[0] == '-');
    bool hasEvent = size >= eventLength && std::memcmp(data, kKeyEvent, eventLength) == 0;
    for (qsizetype p = 1; p < size; ++p) {
        if (data[p - 1] != kServerTextSeparator)
            continue;
        const bool replyStarts = data[p] == '+' || data[p] == '-';
        const bool eventHere = size - p >= eventLength && std::memcmp(data + p, kKeyEvent, eventLength) == 0;
        // With "A=1;EVENT=X;EVENT=Y;" the first event (p = 4) only sets hasEvent, because fields
        // may precede it; the second (p = 12) cuts off "A=1;EVENT=X;". After a reply the first
        // event already cuts.
        if (replyStarts || (eventHere && (hasEvent || isReply))) {
            out.append(QByteArray(data + start, p - start));
            start = p;
            isReply = replyStarts;
            hasEvent = eventHere;
        } else if (eventHere) {
            hasEvent = true;
        }
    }
    if (start < size)
        out.append(QByteArray(data + start, size - start));
}

} // namespace

QList<QByteArray> SplitServerTexts(const QByteArray& received)
{
    QList<QByteArray> texts;
    qsizetype from = 0;
    while (from < received.size()) {
        qsizetype end = received.indexOf('\0', from);
        if (end < 0)
            end = received.size();
        // Two zero bytes in a row give end == from, and the empty piece is skipped.
        if (end > from)
            splitOne(received.constData() + from, end - from, texts);
        from = end + 1;
    }
    return texts;
}

} // namespace zelto
