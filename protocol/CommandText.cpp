/*
 * Fills command templates in two passes over the same format: the first checks the values and adds
 * up the length, the second copies. The named builders only fix the command and the argument
 * order, except RmCommand, which puts two values under one placeholder and so does its own
 * filling.
 */
#include "protocol/CommandText.h"

#include <cstring>

namespace zelto {

bool IsSafeCommandValue(QByteArrayView value)
{
    for (const char c : value) {
        // Without the cast, a platform with signed char would see a UTF-8 byte such as 0xC3 as
        // negative, below 0x20, and refuse accented text.
        if (c == kServerTextSeparator || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

QByteArray FormatCommand(PendingCommand command, std::initializer_list<QByteArrayView> args)
{
    // The command is used as an index into the format table, so a value outside it has to stop
    // here.
    if (command < 0 || command >= kCommandCount)
        return {};
    const char* format = kCommandFormats[command];
    const size_t formatLength = std::strlen(format);

    // First pass: size the result and check the values; "%s" consumes one
    // argument each, a missing argument reads as empty.
    qsizetype size = 0;
    auto next = args.begin();
    for (size_t i = 0; i < formatLength; ++i) {
        if (format[i] == '%' && i + 1 < formatLength && format[i + 1] == 's') {
            if (next != args.end()) {
                if (!IsSafeCommandValue(*next))
                    return {};
                size += next->size();
                ++next;
            }
            // Steps over the "s" so that it is not counted as text: "A=%s;" with "42" gives 3 + 2
            // = 5.
            ++i;
        } else {
            ++size;
        }
    }

    QByteArray out;
    out.reserve(size);
    next = args.begin();
    size_t runStart = 0;
    for (size_t i = 0; i < formatLength; ++i) {
        if (format[i] == '%' && i + 1 < formatLength && format[i + 1] == 's') {
            out.append(format + runStart, static_cast<qsizetype>(i - runStart));
            if (next != args.end())
                out.append(*next++);
            // With "%s" at index 2, i becomes 3 and runStart 4, the first character after the
            // placeholder.
            runStart = ++i + 1;
        }
    }
    out.append(format + runStart, static_cast<qsizetype>(formatLength - runStart));
    return out;
}

QByteArray LoginCommand(QByteArrayView did, QByteArrayView ext, QByteArrayView password,
                        QByteArrayView version)
{
    return FormatCommand(PendingLogin, {did, ext, password, version});
}

QByteArray LogoutCommand(QByteArrayView didExtId)
{
    return FormatCommand(PendingLogout, {didExtId});
}

QByteArray NtfyCommand(QByteArrayView eventName, QByteArrayView requestId)
{
    return FormatCommand(PendingNtfy, {eventName, requestId});
}

QByteArray GetInfoCommand(QByteArrayView didExtId)
{
    return FormatCommand(PendingGetInfo, {didExtId});
}

QByteArray GetNewMsgListCommand(QByteArrayView didExtId)
{
    return FormatCommand(PendingGetNewMsgList, {didExtId});
}

QByteArray MakeCallCommand(QByteArrayView didExtId, QByteArrayView number)
{
    return FormatCommand(PendingMakeCall, {didExtId, number});
}

QByteArray EndCallCommand(QByteArrayView didExtId, QByteArrayView callHandle, QByteArrayView confHandle)
{
    return FormatCommand(PendingEndCall, {didExtId, callHandle, confHandle});
}

QByteArray RmCommand(QByteArrayView did, QByteArrayView ext, QByteArrayView password)
{
    // The two parts travel as one value; check each, then join in place.
    if (!IsSafeCommandValue(did) || !IsSafeCommandValue(ext) || !IsSafeCommandValue(password))
        return {};
    // This format must hold two "%s", because both search results are used without a null test.
    const char* format = kCmdRm;
    const char* first = std::strstr(format, "%s");
    const char* second = std::strstr(first + 2, "%s");
    QByteArray out;
    // The 4 is the length of the two "%s" marks, which do not reach the output.
    out.reserve(static_cast<qsizetype>(std::strlen(format)) - 4 + did.size() + ext.size() + password.size());
    out.append(format, first - format);
    out.append(did);
    out.append(ext);
    out.append(first + 2, second - (first + 2));
    out.append(password);
    out.append(second + 2);
    return out;
}

QByteArray PingCommand(QByteArrayView didExtId)
{
    return FormatCommand(PendingPing, {didExtId});
}

} // namespace zelto
