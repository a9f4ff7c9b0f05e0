/*
 * Turns the server's message records into the texts of the list and keeps track of which rows show
 * and which one is selected. FormatMessageTimes has to run before BuildMessageLines, which only
 * joins the length, date and time texts that it finds in each item. Dates pass through
 * ReadServerTime, which accepts nothing but a real day and time. In MessageListView three numbers
 * depend on each other, and Clamp brings them back in line after a move or a new count.
 */
#include "phone/MessageFormat.h"

#include "base/PhoneNumber.h"
#include "platform/TextFormat.h"
#include "platform/TextNumber.h"
#include "resources/StringTable.h"

#include <ctime>

namespace zelto {

namespace {

// Parts separated by sep, each one to max digits; false on anything else.
bool ReadNumbers(const QByteArray& text, char sep, int parts, int* out)
{
    const QByteArrayList fields = text.trimmed().split(sep);
    if (fields.size() != parts)
        return false;
    for (int i = 0; i < parts; ++i) {
        const QByteArray& f = fields[i];
        // Four digits hold a year and cannot overflow toInt.
        if (f.isEmpty() || f.size() > 4)
            return false;
        for (char c : f)
            if (c < '0' || c > '9')
                return false;
        out[i] = f.toInt();
    }
    return true;
}

// Removes the characters that would start another field of the request.
QByteArray FieldSafe(QByteArray text)
{
    // The characters are deleted, not escaped: "a=b;c" becomes "abc".
    text.replace(';', QByteArray());
    text.replace('=', QByteArray());
    return text;
}

} // namespace

QByteArray ShortLength(const QByteArray& seconds)
{
    if (seconds.isEmpty())
        return seconds;
    // Only a length in range is rounded; anything else is shown as it came.
    const std::optional<int32_t> s = NumberInRange(seconds, 0, kLongestMessageSeconds);
    // Adding 30 rounds to the nearest minute: 89 gives 119 / 60 = 1 and stays in seconds, 90 gives
    // 120 / 60 = 2. A length out of range gets 0 and so takes the same way as a short one.
    const int minutes = s ? (*s + 30) / 60 : 0;
    if (minutes < 2)
        return seconds + "sec.";
    return FormatText("%dmin.", minutes);
}

namespace {

// The server's date and time read and checked; false on anything that is
// not a real day and time.
bool ReadServerTime(const QByteArray& date, const QByteArray& time, const QDate& todayUtc, QDate* day,
                    QTime* clock)
{
    if (date.isEmpty() || time.isEmpty())
        return false;
    if (date.trimmed() == StringText(IDS_TODAY)) {
        *day = todayUtc;
    } else {
        int mdy[3];
        if (!ReadNumbers(date, '/', 3, mdy))
            return false;
        int year = mdy[2];
        if (year < 100)
            year += 2000;
        *day = QDate(year, mdy[0], mdy[1]);
    }
    int hms[3] = {0, 0, 0};
    // The seconds may be missing. "12:30" fails the first try on its field count, before anything
    // is written, so hms[2] is still 0.
    if (!ReadNumbers(time, ':', 3, hms) && !ReadNumbers(time, ':', 2, hms))
        return false;
    *clock = QTime(hms[0], hms[1], hms[2]);
    // QDate and QTime accept impossible values such as 2/30 or 25:00 and are then merely invalid,
    // so the check comes last.
    return day->isValid() && clock->isValid();
}

constexpr qint64 kUnixEpochJulianDay = 2440588;

} // namespace

QDateTime ServerTimeUtc(const QByteArray& date, const QByteArray& time, const QDate& todayUtc)
{
    QDate day;
    QTime clock;
    if (!ReadServerTime(date, time, todayUtc, &day, &clock))
        return {};
    return QDateTime(day, clock, Qt::UTC);
}

void FormatMessageTimes(MessageItems& items, bool shortenLengths, const QDateTime& now)
{
    // Two days are needed: the server's "Today" is a UTC day, while the shown date is compared
    // with the local day, and around midnight they can differ.
    const QDate todayUtc = now.toUTC().date();
    const QDate today = now.toLocalTime().date();
    for (MessageListItem& item : items) {
        // The flag keeps a second pass from shortening the result again, which would turn "2min."
        // into "2min.sec.".
        if (shortenLengths && !item.lengthShortened) {
            item.length = ShortLength(item.length);
            item.lengthShortened = true;
        }
        QDate day;
        QTime clock;
        if (!ReadServerTime(item.date, item.time, todayUtc, &day, &clock)) {
            item.timeText.clear();
            item.dateText.clear();
            continue;
        }
        // The zone's offset (daylight saving included) at that instant; the
        // C library's conversion, which a list of a thousand needs fast.
        const std::time_t at = std::time_t((day.toJulianDay() - kUnixEpochJulianDay) * 86400 +
                                           clock.msecsSinceStartOfDay() / 1000);
        std::tm local{};
        if (!localtime_r(&at, &local)) {
            item.timeText.clear();
            item.dateText.clear();
            continue;
        }
        // Hours 0 and 12 both read 12, and 13 reads 1.
        const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
        item.timeText = FormatText("%02d:%02d %s", hour12, local.tm_min, local.tm_hour < 12 ? "AM" : "PM");
        const QDate d(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
        item.dateText =
            d == today ? LoadString(IDS_TODAY) : FormatText("%d/%d/%02d", d.month(), d.day(), d.year() % 100);
    }
}

QByteArray CallerDisplayName(const QByteArray& callerId, const NameLookup& nameFor)
{
    if (callerId.isEmpty())
        return "Message";
    if (!IsPhoneNumber(callerId))
        return callerId;
    const QByteArray name = nameFor ? nameFor(callerId) : QByteArray();
    return name.isEmpty() ? DisplayForm(StripNumber(callerId)) : name;
}

int BuildMessageLines(MessageItems& items, const NameLookup& nameFor)
{
    int unread = 0;
    const QByteArray column2 = LoadString(IDS_TAG_COLUMN2);
    const QByteArray column3 = LoadString(IDS_TAG_COLUMN3);
    for (MessageListItem& item : items) {
        const QByteArray caller = CallerDisplayName(item.callerId, nameFor);
        if (item.isNew)
            ++unread;
        const QByteArray received = item.dateText + ' ' + item.timeText;
        item.listLine = caller + column2 + received + column3 + item.length;
        QByteArray tip;
        if (!caller.isEmpty())
            tip = "From: " + caller;
        if (IsPhoneNumber(item.callerId)) {
            // The number gets a line of its own only when a phone book name has taken its place.
            const QByteArray shown = DisplayForm(StripNumber(item.callerId));
            if (shown != caller)
                tip += "\nAt: " + shown;
        }
        tip += "\nReceived: " + received;
        tip += "\nLength: " + item.length;
        tip += item.isNew ? "\nStatus: New message" : "\nStatus: Old message";
        item.tipText = tip;
    }
    return unread;
}

QByteArray BuildForwardText(int messageId, const QByteArray& addresses, const QByteArray& optionalText,
                            int copyFlag, int limit)
{
    if (messageId == 0)
        return {};
    const QByteArray head = LoadString(IDS_KEY_MSGID) + QByteArray::number(messageId) + ';' +
                            LoadString(IDS_KEY_CCOPY) + QByteArray::number(copyFlag) + ';' +
                            LoadString(IDS_KEY_ADDRESSES) + FieldSafe(addresses) + ';';
    const QByteArray textKey = LoadString(IDS_KEY_OPTTEXT);
    // The 1 is for the closing ";". With a limit of 100, a head of 60 and a key of 8 bytes, 31 are
    // left for the text; with 0 left the request still goes out with an empty text.
    const qsizetype room = limit - head.size() - textKey.size() - 1;
    if (room < 0)
        return {};
    QByteArray text = FieldSafe(optionalText);
    if (text.size() > room) {
        text.truncate(room);
        // Never half a UTF-8 character.
        while (!text.isEmpty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
            text.chop(1);
        // The loop stops at the lead byte of the character it took apart, which must go as well:
        // of C3 A9 it removes A9, this line C3.
        if (!text.isEmpty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0xC0)
            text.chop(1);
    }
    return head + textKey + text + ';';
}

// ---- the view ---------------------------------------------------------------

void MessageListView::Enter(int messages)
{
    count = messages;
    selected = count;
    firstVisible = LastFirstVisible();
}

void MessageListView::Next(bool ctrl)
{
    if (ctrl) {
        selected = count;
        firstVisible = LastFirstVisible();
        return;
    }
    if (selected < count) {
        ++selected;
        // Moving past the ninth message row scrolls by one: with firstVisible 0, selecting message
        // 10 makes it 1 and the rows show 2 to 10.
        if (selected >= firstVisible + kVisibleRows)
            ++firstVisible;
    }
    Clamp();
}

void MessageListView::Previous(bool ctrl)
{
    if (ctrl) {
        firstVisible = 0;
        selected = count > 0 ? 1 : 0;
        return;
    }
    if (selected > 1) {
        --selected;
        if (firstVisible >= selected && firstVisible > 0)
            --firstVisible;
    }
    Clamp();
}

bool MessageListView::SelectRow(int row)
{
    if (row < 1 || row > kMessageRows || firstVisible + row > count)
        return false;
    selected = firstVisible + row;
    return true;
}

void MessageListView::FromSlider(int position, int range)
{
    if (range <= 0)
        return;
    position = qBound(0, position, range);
    // The product is 64-bit so that it cannot overflow. 25 messages have 17 first positions, 0 to
    // 16: halfway, at 50 of 100, gives 50 * 17 / 100 = 8, and the end gives 17, which the next
    // line cuts to 16.
    firstVisible = static_cast<int>(qint64(position) * (LastFirstVisible() + 1) / range);
    firstVisible = qBound(0, firstVisible, LastFirstVisible());
    // The selection stays in the view.
    if (count > 0)
        selected = qBound(firstVisible + 1, selected, qMin(count, firstVisible + kMessageRows));
}

int MessageListView::SliderPosition(int range) const
{
    const int last = LastFirstVisible();
    return last > 0 ? static_cast<int>(qint64(range) * firstVisible / last) : 0;
}

void MessageListView::Removed(int index)
{
    if (index < 0 || index >= count)
        return;
    --count;
    const int position = index + 1;
    // A message removed above the selection shifts it up by one. When the selected one goes, its
    // older neighbour is selected, or, for the first, the one that moves into its place.
    if (position < selected || (position == selected && selected > 1))
        --selected;
    Clamp();
}

void MessageListView::SetCount(int messages)
{
    count = messages;
    Clamp();
}

void MessageListView::Clamp()
{
    // The order matters: the selection is brought into 1 to count first, then the view is moved to
    // it. Selection 12 with firstVisible 0 ends with firstVisible 3 and rows 4 to 12. A list that
    // was empty gets message 1 selected.
    selected = count > 0 ? qBound(1, selected, count) : 0;
    firstVisible = qBound(0, firstVisible, LastFirstVisible());
    if (selected > 0 && selected < firstVisible + 1)
        firstVisible = selected - 1;
    if (selected > firstVisible + kMessageRows)
        firstVisible = selected - kMessageRows;
}

} // namespace zelto
