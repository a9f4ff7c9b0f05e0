#pragma once

#include "messages/MessageRecords.h"

#include <QByteArray>
#include <QDateTime>

#include <functional>

namespace zelto {

// The texts of the phone window's message list, and its selection, without
// any window: what the list part shows is computed here and tested headless.

// The phone book's name for a number; empty when it has none.
using NameLookup = std::function<QByteArray(const QByteArray&)>;

// "89" -> "89sec.", "95" -> "2min." (rounded minutes from two up); empty
// stays empty. Only a number of 0 to kLongestMessageSeconds is rounded:
// anything else (garbage, negative, 2147483647) is shown as it came with
// "sec." after it.
QByteArray ShortLength(const QByteArray& seconds);

// The server's date ("M/D/YYYY" or "Today") and time ("H:MM:SS"), in UTC,
// as an instant. Invalid when either is empty or not a real date or time: a
// bad text shows no time rather than a wrong one. A year below 100 is taken
// as 2000 and on. todayUtc stands for "Today".
QDateTime ServerTimeUtc(const QByteArray& date, const QByteArray& time, const QDate& todayUtc);

// For every item: the short length (once per item, when asked), and the
// local time and date of receipt in the system's time zone with the
// daylight rule in force at that instant ("%I:%M %p", "Today" or
// "M/D/YY"). now is the local clock.
void FormatMessageTimes(MessageItems& items, bool shortenLengths,
                        const QDateTime& now = QDateTime::currentDateTime());

// "Message" for no caller id; a phone number's phone book name or its
// display form; anything else as it is.
QByteArray CallerDisplayName(const QByteArray& callerId, const NameLookup& nameFor);

// Fills every item's list line and tooltip; returns the unread count.
int BuildMessageLines(MessageItems& items, const NameLookup& nameFor);

// The forward request the controller reads: MSGID and CCOPY first, then the
// addresses and the optional text, each ended by ";". Neither free text may
// hold ";" or "=" (they would start another field) and the optional text is
// shortened so that the whole fits limit bytes; no field is ever cut.
// Empty when the message id is 0 or the addresses alone do not fit.
QByteArray BuildForwardText(int messageId, const QByteArray& addresses, const QByteArray& optionalText,
                            int copyFlag, int limit);

// The list's view: which messages the nine message rows show and which one
// is selected. selected is 1-based, 0 for none; rows show the messages
// firstVisible + 1 to firstVisible + 9 (oldest at the top).
struct MessageListView {
    static constexpr int kVisibleRows = 10; // the header and nine messages
    static constexpr int kMessageRows = kVisibleRows - 1;

    int count = 0;
    int firstVisible = 0;
    int selected = 0;

    bool Scrolls() const { return count > kMessageRows; }
    int LastFirstVisible() const { return count > kMessageRows ? count - kMessageRows : 0; }
    // Opening the list: the newest selected, the last rows shown.
    void Enter(int messages);
    // Down (towards newer) and up; with Ctrl to the last or the first.
    void Next(bool ctrl);
    void Previous(bool ctrl);
    // A click on message row (1 to 9); false when no message is there.
    bool SelectRow(int row);
    // The scroll slider at position of 0..range.
    void FromSlider(int position, int range);
    // The slider position for the view.
    int SliderPosition(int range) const;
    // The message at index (0-based) left the list.
    void Removed(int index);
    // A new count (messages arrived); the selection keeps its message.
    void SetCount(int messages);
    // Keeps the selection within the list and the view around it.
    void Clamp();
};

} // namespace zelto
