#pragma once

#include "protocol/ProtocolTexts.h"

#include <QByteArray>
#include <QByteArrayView>

#include <initializer_list>

namespace zelto {

// Builds the command texts sent to the notification server: the format of
// the command with each "%s" replaced by the next argument, nothing added
// (no line end). The result is allocated once, at its exact size.
//
// The protocol cannot quote or escape a value, so an argument holding a
// ";" (which would end its value and start a key of the sender's choosing)
// or a control character is refused: the result is then empty, and an
// empty command is never sent.
QByteArray FormatCommand(PendingCommand command, std::initializer_list<QByteArrayView> args);

// True when the value can travel inside a command unchanged.
bool IsSafeCommandValue(QByteArrayView value);

// The command texts by name, arguments in protocol order.
QByteArray LoginCommand(QByteArrayView did, QByteArrayView ext, QByteArrayView password,
                        QByteArrayView version);
QByteArray LogoutCommand(QByteArrayView didExtId);
QByteArray NtfyCommand(QByteArrayView eventName, QByteArrayView requestId);
QByteArray GetInfoCommand(QByteArrayView didExtId);
QByteArray GetNewMsgListCommand(QByteArrayView didExtId);
QByteArray MakeCallCommand(QByteArrayView didExtId, QByteArrayView number);
QByteArray EndCallCommand(QByteArrayView didExtId, QByteArrayView callHandle, QByteArrayView confHandle);
// DID and Ext are joined without a separator.
QByteArray RmCommand(QByteArrayView did, QByteArrayView ext, QByteArrayView password);
QByteArray PingCommand(QByteArrayView didExtId);

} // namespace zelto
