#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>

namespace zelto {

// The longest length of a message the program believes, in seconds; a
// longer one from the server or a file is no length.
constexpr int32_t kLongestMessageSeconds = 24 * 3600;
// Message ids are positive and at most nine digits.
constexpr int32_t kLargestMessageId = 999999999;

// One stored voice message, as the message store keeps it and as one entry
// of the account's index file holds it. Texts are bytes as the service sent
// them.
struct VoiceMessage {
    QByteArray status;   // empty when fetched; "To be downloaded" for a placeholder
    QByteArray date;     // "Date=" of the download reply
    QByteArray time;     // "Time="
    QByteArray fileName; // the audio file inside the message folder
    QByteArray callerId; // "CallerID="
    QByteArray reserved; // always empty; kept in the file
    int32_t read = 0;    // 0 = new (not yet played), 1 = read
    QByteArray length;   // "Length="
    int32_t messageId = 0;
};

// One row of the phone window's message list. The store fills the first
// fields; the phone window fills the display texts when it formats the row.
struct MessageListItem {
    int isNew = 0; // 1 = not yet read
    int messageId = 0;
    QByteArray callerId;
    QByteArray time;
    QByteArray date;
    QByteArray timeText; // filled by the phone window
    QByteArray dateText; // filled by the phone window
    QByteArray length;
    QByteArray listLine; // filled by the phone window
    QByteArray tipText;  // filled by the phone window
    // The length was turned into its short form ("2min."): never again.
    bool lengthShortened = false;
};

// The controller's display list; the list owns its items.
using MessageItems = QList<MessageListItem>;

} // namespace zelto
