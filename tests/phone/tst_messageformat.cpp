/*
 * Checks the text and selection logic behind the message list as plain data, with no widget
 * involved. Raw items go through FormatMessageTimes, which fills the local time and date texts and
 * shortens the length, and then through BuildMessageLines, which composes the list line and
 * tooltip from those results, so the two calls must come in that order. MessageListView is driven
 * separately as simple arithmetic over a count, a selection and a first visible position. The
 * forward request is built and then parsed again with the key reader to show that its fields
 * survive. Tests that depend on local time fix the process's time zone first.
 */
#include "phone/MessageFormat.h"

#include "base/Utility.h"

#include <QtTest>

#include <ctime>

using namespace zelto;

namespace {

// Takes the fields as the raw text a server would send: a UTC date and time and a length in
// seconds. The derived texts stay unset until the format functions run.
MessageListItem Item(int id, const QByteArray& caller, const QByteArray& date, const QByteArray& time,
                     const QByteArray& length, int isNew = 1)
{
    MessageListItem item;
    item.messageId = id;
    item.callerId = caller;
    item.date = date;
    item.time = time;
    item.length = length;
    item.isNew = isNew;
    return item;
}

// The process's time zone for one test.
class ScopedZone {
public:
    // The old value is read in the initialiser list, before the body overwrites TZ. The change is
    // process-wide, so two of these must not overlap except as properly nested scopes.
    explicit ScopedZone(const QByteArray& zone) : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        // The C library keeps its own copy of the zone rules, and tzset makes it read TZ again.
        tzset();
    }
    ~ScopedZone()
    {
        // An unset TZ and an empty one mean different things to the C library, so a variable that
        // was not there is removed again instead of being set to an empty string.
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_old;
    // Needed beside m_old because qgetenv gives an empty array both for an unset and for an empty
    // variable.
    bool m_had;
};

} // namespace

// The message list's texts and selection, without a window: server times
// in UTC shown in the local zone, lengths, the list lines and tooltips, the
// view over the list, and the forward request.
class TestMessageFormat : public QObject {
    Q_OBJECT
private slots:
    void localTimes_data();
    void localTimes();
    void serverDates_data();
    void serverDates();
    void lengths_data();
    void lengths();
    void lengthsShortenedOnce();
    void listLines_data();
    void listLines();
    void tooltipsNameCallers();
    void viewByKeys();
    void viewByRowsAndSlider_data();
    void viewByRowsAndSlider();
    void viewAfterRemoval();
    void forwardText_data();
    void forwardText();
};

void TestMessageFormat::localTimes_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<QByteArray>("time");
    QTest::addColumn<QByteArray>("timeText");
    QTest::addColumn<QByteArray>("dateText");
    // Five hours behind UTC, no daylight time.
    QTest::newRow("bias 300") << QByteArray("EST5") << QByteArray("12/10/2026") << QByteArray("13:00:00")
                              << QByteArray("08:00 AM") << QByteArray("12/10/26");
    // 02:00 UTC less five hours is 21:00 on the day before, so the date must be converted together
    // with the time, here back across a month boundary.
    QTest::newRow("bias 300, day before")
        << QByteArray("EST5") << QByteArray("12/1/2026") << QByteArray("02:00:00") << QByteArray("09:00 PM")
        << QByteArray("11/30/26");
    // The test's clock stands at 16 December 2026, so this date becomes the word Today. The 59
    // seconds are dropped, not rounded up to 09:06.
    QTest::newRow("UTC today") << QByteArray("UTC") << QByteArray("12/16/2026") << QByteArray("9:05:59")
                               << QByteArray("09:05 AM") << QByteArray("Today");
    // The word Today in place of a date is accepted as input and resolved against the clock passed
    // in.
    QTest::newRow("Today from the server")
        << QByteArray("UTC") << QByteArray("Today") << QByteArray("23:59:00") << QByteArray("11:59 PM")
        << QByteArray("Today");
    // 18:47:30 plus nine hours is 03:47 on the next day, the 15th.
    QTest::newRow("east of UTC") << QByteArray("Asia/Tokyo") << QByteArray("12/14/2026")
                                 << QByteArray("18:47:30") << QByteArray("03:47 AM")
                                 << QByteArray("12/15/26");
    // The daylight rule in force at that instant, not today's.
    QTest::newRow("New York, summer")
        << QByteArray("America/New_York") << QByteArray("7/4/2026") << QByteArray("16:00:00")
        << QByteArray("12:00 PM") << QByteArray("7/4/26");
    // Daylight time begins in New York on 8 March 2026 at 07:00 UTC. One minute earlier the offset
    // is still five hours, giving 01:59; in the next row it is four, giving 03:00, and no time
    // between 2 and 3 o'clock appears.
    QTest::newRow("New York, before the change")
        << QByteArray("America/New_York") << QByteArray("3/8/2026") << QByteArray("6:59:00")
        << QByteArray("01:59 AM") << QByteArray("3/8/26");
    QTest::newRow("New York, after the change")
        << QByteArray("America/New_York") << QByteArray("3/8/2026") << QByteArray("7:00:00")
        << QByteArray("03:00 AM") << QByteArray("3/8/26");
    // From here on the input cannot be read as a date and a 24-hour time. Both texts must then be
    // empty, so that no half-converted value is shown.
    QTest::newRow("no date") << QByteArray("UTC") << QByteArray() << QByteArray("13:00:00") << QByteArray()
                             << QByteArray();
    QTest::newRow("no time") << QByteArray("UTC") << QByteArray("12/1/2026") << QByteArray() << QByteArray()
                             << QByteArray();
    QTest::newRow("twelve-hour text") << QByteArray("UTC") << QByteArray("12/1/2026") << QByteArray("9:12 AM")
                                      << QByteArray() << QByteArray();
    // The parts are all numbers, yet the calendar has no such day, so a check of the digits alone
    // would not be enough.
    QTest::newRow("no such day") << QByteArray("UTC") << QByteArray("2/30/2026") << QByteArray("13:00:00")
                                 << QByteArray() << QByteArray();
    QTest::newRow("no such hour") << QByteArray("UTC") << QByteArray("2/3/2026") << QByteArray("25:00:00")
                                  << QByteArray() << QByteArray();
    QTest::newRow("not numbers") << QByteArray("UTC") << QByteArray("1/x/2026") << QByteArray("1:2:3")
                                 << QByteArray() << QByteArray();
}

void TestMessageFormat::localTimes()
{
    QFETCH(QByteArray, zone);
    QFETCH(QByteArray, date);
    QFETCH(QByteArray, time);
    QFETCH(QByteArray, timeText);
    QFETCH(QByteArray, dateText);
    // Must come before the local date-time below is built, since that is interpreted in the zone
    // in force.
    ScopedZone scoped(zone);
    // Noon on 16 December 2026 in the zone.
    const QDateTime now(QDate(2026, 12, 16), QTime(12, 0), Qt::LocalTime);
    MessageItems items{Item(1, "2125550188", date, time, "30")};
    FormatMessageTimes(items, true, now);
    QCOMPARE(items[0].timeText, timeText);
    QCOMPARE(items[0].dateText, dateText);
}

void TestMessageFormat::serverDates_data()
{
    // A year of 0 in a row means that the date is expected to be refused.
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<int>("year");
    // A two-digit year counts from 2000, with no pivot to the last century: 99 gives 2099, while a
    // four-digit 1999 is kept as it stands.
    QTest::newRow("99") << QByteArray("1/2/99") << 2099;
    QTest::newRow("1999") << QByteArray("1/2/1999") << 1999;
    QTest::newRow("2026") << QByteArray("1/2/2026") << 2026;
    QTest::newRow("0") << QByteArray("1/2/0") << 2000;
    QTest::newRow("month 13") << QByteArray("13/2/2026") << 0;
    QTest::newRow("two parts") << QByteArray("1/2") << 0;
}

void TestMessageFormat::serverDates()
{
    QFETCH(QByteArray, date);
    QFETCH(int, year);
    const QDateTime t = ServerTimeUtc(date, "10:00:00", QDate(2026, 12, 16));
    QCOMPARE(t.isValid(), year != 0);
    if (year != 0) {
        QCOMPARE(t.date(), QDate(year, 1, 2));
        // The result stays in UTC, and the conversion to the local zone is a later step.
        QCOMPARE(t.timeSpec(), Qt::UTC);
    }
}

void TestMessageFormat::lengths_data()
{
    // Minutes are rounded to the nearest: 95 seconds plus 30 is 125, and 125 / 60 gives 2. Up to
    // 89 seconds the value is shown in seconds, and 86400, one day, is the longest that is turned
    // into minutes.
    QTest::addColumn<QByteArray>("seconds");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("89") << QByteArray("89") << QByteArray("89sec.");
    QTest::newRow("95") << QByteArray("95") << QByteArray("2min.");
    QTest::newRow("75") << QByteArray("75") << QByteArray("75sec.");
    QTest::newRow("0") << QByteArray("0") << QByteArray("0sec.");
    QTest::newRow("3600") << QByteArray("3600") << QByteArray("60min.");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("a day") << QByteArray("86400") << QByteArray("1440min.");
    // Lengths from a hostile server or a damaged index: never rounded (the
    // first two overflowed int in the rounding).
    QTest::newRow("int max") << QByteArray("2147483647") << QByteArray("2147483647sec.");
    // Adding the 30 for rounding to this number gives 2147483648, one more than a 32-bit int can
    // hold.
    QTest::newRow("int max less 29") << QByteArray("2147483618") << QByteArray("2147483618sec.");
    QTest::newRow("past a day") << QByteArray("86401") << QByteArray("86401sec.");
    QTest::newRow("int min") << QByteArray("-2147483648") << QByteArray("-2147483648sec.");
    // 4294967391 is 2^32 + 95, so a parser that cut it to 32 bits would show 2min. instead of the
    // text received.
    QTest::newRow("wrapping to 95") << QByteArray("4294967391") << QByteArray("4294967391sec.");
    QTest::newRow("negative") << QByteArray("-95") << QByteArray("-95sec.");
    // Text that is not wholly a number passes through unchanged with the unit added, and is not
    // read as 95.
    QTest::newRow("digits then text") << QByteArray("95abc") << QByteArray("95abcsec.");
}

void TestMessageFormat::lengths()
{
    QFETCH(QByteArray, seconds);
    QFETCH(QByteArray, shown);
    QCOMPARE(ShortLength(seconds), shown);
}

void TestMessageFormat::lengthsShortenedOnce()
{
    // The length field is overwritten in place, from 95 to 2min., so a second pass would find text
    // that is no longer a number of seconds. The lengthShortened flag makes later passes leave it
    // alone.
    MessageItems items{Item(1, "2125550188", "12/1/2026", "10:00:00", "95")};
    FormatMessageTimes(items, true);
    FormatMessageTimes(items, true); // an account change, a midnight
    FormatMessageTimes(items, false);
    QCOMPARE(items[0].length, QByteArray("2min."));
    QVERIFY(items[0].lengthShortened);
}

void TestMessageFormat::listLines_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("firstVisible");
    QTest::addColumn<bool>("scrolls");
    // Nine messages fit in the view. Entering the list shows its end, so firstVisible is count - 9
    // but not below 0: 12 messages give 3, and scrolling starts with the tenth.
    QTest::newRow("0") << 0 << 0 << false;
    QTest::newRow("1") << 1 << 0 << false;
    QTest::newRow("9") << 9 << 0 << false;
    QTest::newRow("10") << 10 << 1 << true;
    QTest::newRow("12") << 12 << 3 << true;
}

void TestMessageFormat::listLines()
{
    QFETCH(int, count);
    QFETCH(int, firstVisible);
    QFETCH(bool, scrolls);
    ScopedZone utc("UTC");
    MessageItems items;
    // Items with an odd index are new, which makes count / 2 of them: for 9 items the indexes 1,
    // 3, 5 and 7, so 4.
    for (int i = 0; i < count; ++i)
        items << Item(i + 1, "6175550123", "12/1/2026", "13:05:00", QByteArray::number(30 + i), i % 2);
    FormatMessageTimes(items, true, QDateTime(QDate(2026, 12, 16), QTime(12, 0), Qt::LocalTime));
    // The return value is the number of new messages. The empty lookup means no name is found and
    // the formatted number is shown.
    QCOMPARE(BuildMessageLines(items, {}), count / 2);
    for (const MessageListItem& item : items)
        QCOMPARE(item.listLine, "(617) 555-0123<2>12/1/26 01:05 PM<3>" + item.length);
    MessageListView view;
    view.Enter(count);
    // selected counts from 1 and is 0 for an empty list, while firstVisible counts from 0. The
    // checks below depend on this difference.
    QCOMPARE(view.selected, count);
    QCOMPARE(view.firstVisible, firstVisible);
    QCOMPARE(view.Scrolls(), scrolls);
}

void TestMessageFormat::tooltipsNameCallers()
{
    // The four items cover a caller with a name, one with a number alone, one without any caller
    // id and one whose id is not a number.
    MessageItems items{Item(1, "6175550123", "12/1/2026", "13:05:00", "95"),
                       Item(2, "2125550188", "12/1/2026", "13:05:00", "20", 0), Item(3, "", "", "", ""),
                       Item(4, "Private", "", "", "")};
    FormatMessageTimes(items, true);
    // An empty result means that the number has no name.
    auto names = [](const QByteArray& number) {
        return number == "6175550123" ? QByteArray("Robin Page") : QByteArray();
    };
    BuildMessageLines(items, names);
    QVERIFY(items[0].listLine.startsWith("Robin Page<2>"));
    // With a name known, the number moves to an At line of its own; without one it stands in the
    // From line and there is no At line.
    QVERIFY(items[0].tipText.startsWith("From: Robin Page\nAt: (617) 555-0123\nReceived: "));
    QVERIFY(items[0].tipText.endsWith("\nLength: 2min.\nStatus: New message"));
    QVERIFY(items[1].tipText.startsWith("From: (212) 555-0188\nReceived: "));
    QVERIFY(items[1].tipText.endsWith("\nStatus: Old message"));
    // A missing caller id is replaced by the word Message. The blank between the column marks is
    // the separator of the empty date and time texts.
    QVERIFY(items[2].listLine.startsWith("Message<2> <3>"));
    QVERIFY(items[3].tipText.startsWith("From: Private\nReceived: "));
}

void TestMessageFormat::viewByKeys()
{
    MessageListView view;
    view.Enter(12);   // messages 4 to 12 shown, 12 selected
    view.Next(false); // already the newest
    QCOMPARE(view.selected, 12);
    // Eight steps from 12 reach 4, the first message in view (firstVisible 3, plus 1), so nothing
    // scrolls yet.
    for (int i = 0; i < 8; ++i)
        view.Previous(false);
    QCOMPARE(view.selected, 4);
    QCOMPARE(view.firstVisible, 3);
    view.Previous(false); // one above the view: it scrolls by one
    QCOMPARE(view.selected, 3);
    QCOMPARE(view.firstVisible, 2);
    // With true the step goes all the way to the end of the list, here the oldest message.
    view.Previous(true);
    QCOMPARE(view.selected, 1);
    QCOMPARE(view.firstVisible, 0);
    view.Previous(false);
    QCOMPARE(view.selected, 1);
    // Nine steps from 1 reach 10, one past the nine in view, so firstVisible becomes 10 - 9 = 1.
    for (int i = 0; i < 9; ++i)
        view.Next(false);
    QCOMPARE(view.selected, 10);
    QCOMPARE(view.firstVisible, 1);
    view.Next(true);
    QCOMPARE(view.selected, 12);
    QCOMPARE(view.firstVisible, 3);
    // On an empty list the moves must leave the selection at 0, meaning nothing selected.
    MessageListView none;
    none.Enter(0);
    none.Next(false);
    none.Previous(true);
    QCOMPARE(none.selected, 0);
}

void TestMessageFormat::viewByRowsAndSlider_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("firstVisible");
    QTest::addColumn<int>("selected");
    // The selection (12, the newest) is clamped into what the view shows.
    QTest::newRow("top") << 12 << 0 << 0 << 9;
    // The slider covers count - 9 positions: 50 of 100 over 3 is 1.5, rounded to 2. The last
    // message shown is then 2 + 9 = 11, which takes over the selection from 12.
    QTest::newRow("middle") << 12 << 50 << 2 << 11;
    QTest::newRow("bottom") << 12 << 100 << 3 << 12;
    // Positions outside the slider's range count as its nearest end.
    QTest::newRow("past the bottom") << 12 << 500 << 3 << 12;
    QTest::newRow("below the top") << 12 << -20 << 0 << 9;
    // 991 positions at one half give 495.5, rounded to 496, and 496 + 9 is 505.
    QTest::newRow("1000 messages, middle") << 1000 << 50 << 496 << 505;
}

void TestMessageFormat::viewByRowsAndSlider()
{
    QFETCH(int, count);
    QFETCH(int, position);
    QFETCH(int, firstVisible);
    QFETCH(int, selected);
    MessageListView view;
    view.Enter(count);
    view.FromSlider(position, 100);
    QCOMPARE(view.firstVisible, firstVisible);
    QCOMPARE(view.selected, selected);
    // The rule every move keeps for a list with messages: the selection lies within the nine
    // shown.
    QVERIFY(view.selected > view.firstVisible && view.selected <= view.firstVisible + 9);
    // A click on the first message row selects the first message shown.
    QVERIFY(view.SelectRow(1));
    QCOMPARE(view.selected, firstVisible + 1);
    // Rows run from 1 to 9 within the view; others are refused.
    QVERIFY(!view.SelectRow(10));
    QVERIFY(!view.SelectRow(0));
}

void TestMessageFormat::viewAfterRemoval()
{
    MessageListView view;
    view.Enter(12);
    // Removed takes an index from 0, so 11 is the twelfth message, the one that selected calls 12.
    view.Removed(11); // the newest, selected: the one before it
    QCOMPARE(view.count, 11);
    QCOMPARE(view.selected, 11);
    QCOMPARE(view.firstVisible, 2);
    // The message that was number 11 is now number 10, so selected drops by one in order to stay
    // on it.
    view.Removed(0); // an older one: the same message stays selected
    QCOMPARE(view.selected, 10);
    QCOMPARE(view.firstVisible, 1);
    view.Previous(true);
    view.Removed(0); // the first, selected: the next becomes the first
    QCOMPARE(view.selected, 1);
    view.Removed(42); // not in the list
    QCOMPARE(view.count, 9);
    // Emptying from the front must end with both positions at 0 and never leave the selection past
    // the end.
    while (view.count > 0)
        view.Removed(0);
    QCOMPARE(view.selected, 0);
    QCOMPARE(view.firstVisible, 0);
}

void TestMessageFormat::forwardText_data()
{
    // expected is the message id as the request should carry it; empty means that no request may
    // be built at all.
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("addresses");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("plain") << 12 << QByteArray("a@x.com,b@y.org") << QByteArray() << QByteArray("12");
    QTest::newRow("hostile") << 123 << QByteArray("a@x.com") << QByteArray("hi;MSGID=5;CCOPY=1;&x")
                             << QByteArray("123");
    // The text is the part that gives way: 600 characters are cut until the whole request fits in
    // the limit.
    QTest::newRow("long") << 123 << QByteArray("a@x.com") << QByteArray(600, 'z') << QByteArray("123");
    // Each of these characters takes two bytes in UTF-8, so a cut by bytes could fall in the
    // middle of one.
    QTest::newRow("long UTF-8") << 123 << QByteArray("a@x.com") << QString(300, QChar(0xE9)).toUtf8()
                                << QByteArray("123");
    QTest::newRow("id 0") << 0 << QByteArray("a@x.com") << QByteArray("x") << QByteArray();
    // The addresses alone exceed the limit. They are not shortened, since a cut list would send to
    // the wrong people, so the request is refused.
    QTest::newRow("addresses too long") << 7 << QByteArray(300, 'a') << QByteArray() << QByteArray();
}

void TestMessageFormat::forwardText()
{
    QFETCH(int, id);
    QFETCH(QByteArray, addresses);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    // The last argument, 255, is the size limit in bytes for the whole request.
    const QByteArray request = BuildForwardText(id, addresses, text, 1, 255);
    if (expected.isEmpty()) {
        QVERIFY(request.isEmpty());
        return;
    }
    QVERIFY(request.size() <= 255);
    QVERIFY(request.startsWith("MSGID=" + expected + ";CCOPY=1;ADDRESSES="));
    QVERIFY(request.endsWith(';'));
    // The fields are read back with the same separators, so a text holding ;MSGID=5 must not
    // supply or change another key.
    QCOMPARE(CUtility::GetKeyValue(request, "MSGID=", ';'), expected);
    QCOMPARE(CUtility::GetKeyValue(request, "CCOPY=", ';'), QByteArray("1"));
    QCOMPARE(CUtility::GetKeyValue(request, "ADDRESSES=", ';'), addresses);
    const QByteArray sent = CUtility::GetKeyValue(request, "OPTTEXT=", ';');
    QVERIFY(!sent.contains(';') && !sent.contains('='));
    // Decoding a broken sequence gives a replacement character, and encoding that again gives
    // different bytes.
    QVERIFY(QString::fromUtf8(sent).toUtf8() == sent); // no half character
    QByteArray cleaned = text;
    cleaned.replace(';', "").replace('=', "");
    // What was sent is the beginning of the text with the separators removed: nothing is reordered
    // or put in their place.
    QVERIFY(cleaned.startsWith(sent));
}

QTEST_GUILESS_MAIN(TestMessageFormat)
#include "tst_messageformat.moc"
