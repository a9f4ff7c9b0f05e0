#include "protocol/ServerText.h"

#include "base/Utility.h"
#include "protocol/ProtocolTexts.h"

#include <cstring>

namespace zelto {

ServerTextKind ClassifyServerText(const QByteArray& text)
{
    if (text.isEmpty())
        return ServerTextKind::Empty;
    if (text.front() == '+')
        return ServerTextKind::Positive;
    if (text.front() == '-')
        return ServerTextKind::Negative;
    if (!ServerEventName(text).isEmpty())
        return ServerTextKind::Event;
    return ServerTextKind::Unknown;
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
        if (end > from)
            splitOne(received.constData() + from, end - from, texts);
        from = end + 1;
    }
    return texts;
}

} // namespace zelto
