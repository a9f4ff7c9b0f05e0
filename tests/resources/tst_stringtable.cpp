/*
 * Looks up numbers through LoadString and StringText, compares the results with literal texts, and
 * then walks the list from StringTableIds for range, duplicates and empty entries. Both lookups
 * must agree, one giving a byte array and the other a C string. A number without a text gives an
 * empty result in both forms, which is why a listed number may not have an empty text. The tests
 * only read the table and share no state, so they can run in any order.
 */
#include "resources/StringTable.h"

#include <QSet>
#include <QTest>

#include <cstring>

using namespace zelto;

// Checks the string table against the texts the service, the files and the
// screen expect, byte for byte, and the shape of the table itself.
class TestStringTable : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs the slots by name: knownText runs once for each row that knownText_data adds,
    // and the same holds for the other pair.
    void knownText_data();
    void knownText();
    void unknownNumbersAreEmpty_data();
    void unknownNumbersAreEmpty();
    void tableIsWellFormed();
    void indexSignatureFitsItsField();
};

void TestStringTable::knownText_data()
{
    // The column is int, so named numbers are converted for each row; a value of another type
    // would not match the column when the row is filled.
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("text");

    // Names, commands, events, keys and result words.
    QTest::newRow("user agent") << int(IDS_USER_AGENT)
                                << QByteArray("User-Agent: Zelto Player %s (Win95/98/NT,I)");
    QTest::newRow("window class") << int(IDS_WINDOW_CLASS) << QByteArray("ZeltoPhoneClassWindow");
    QTest::newRow("netmeeting version") << int(IDS_NETMEETING_MIN_VERSION) << QByteArray("4.4.3385");
    QTest::newRow("brand word") << int(IDS_NM_USERNAME) << QByteArray("Zelto");
    QTest::newRow("web key length") << int(IDS_WEBKEY_LENGTH) << QByteArray("Length=");
    // Texts come back with their placeholders unfilled. Their number and order bind the code that
    // formats them, here DID, EXT, PWD and VER.
    QTest::newRow("login") << int(IDS_CMD_LOGIN) << QByteArray("CMD=LOGIN;DID=%s;EXT=%s;PWD=%s;VER=%s;");
    QTest::newRow("endcall") << int(IDS_CMD_ENDCALL)
                             << QByteArray("CMD=ENDCALL;DIDEXTID=%s;CALLHD=%s;CONFHD=%s;");
    QTest::newRow("rm") << int(IDS_CMD_RM) << QByteArray("CMD=RM;DIDEXT=%s;PWD=%s;");
    QTest::newRow("event hb") << int(IDS_EVENT_HB) << QByteArray("HB");
    QTest::newRow("event restart") << int(IDS_EVENT_RESTART) << QByteArray("RESTART");
    QTest::newRow("key timeout") << int(IDS_KEY_USERRESPONSETIMEOUT) << QByteArray("USERRESPONSETIMEOUT=");
    // Written in mixed case, and the comparison is exact: "MSGID=" would fail.
    QTest::newRow("url key msgid") << int(IDS_URLKEY_MSGID) << QByteArray("MsgID=");
    QTest::newRow("reason first") << int(IDS_REASON_ALREADYCONNECTED) << QByteArray("ALREADYCONNECTED");
    QTest::newRow("reason last") << int(IDS_REASON_INVALIDFON) << QByteArray("INVALIDFON");

    // Paths and registry names keep their backslashes.
    QTest::newRow("msg folder") << int(IDS_MSG_FOLDER) << QByteArray(".\\msg\\");
    // Each "\\" in the source is a single backslash in the text, so this one is 18 characters
    // long.
    QTest::newRow("ipl key") << int(IDS_REG_IPL) << QByteArray("Software\\Zelto\\IPL");
    QTest::newRow("phone book key") << int(IDS_REG_PHONEBOOK) << QByteArray("PhoneBook");
    QTest::newRow("abook phone width") << int(IDS_REG_ABOOK_PHONEWIDTH) << QByteArray("ABook_PhoneWidth");
    QTest::newRow("install dir") << int(IDS_REG_INSTALLDIR) << QByteArray("InstallDir");

    // Markup, inner and trailing spaces, line feeds and quotes.
    QTest::newRow("tag close bold") << int(IDS_TAG_BOLD_END) << QByteArray("</B>");
    QTest::newRow("tag column 4") << int(IDS_TAG_COLUMN4) << QByteArray("<4>");
    // Adjacent literals are joined without anything between them, so a space at a line break has
    // to stand inside one of the pieces, as after "<N><N>To".
    QTest::newRow("ready") << int(IDS_LCD_READY)
                           << QByteArray(
                                  "<N>Your Zelto Phone is standing by to make or receive calls.<N><N>To "
                                  "place a call, enter the number you wish to dial and press "
                                  "<B>'CALL'</B>.<N>");
    // A text made of spaces only; a table or loader that trims its texts would return it empty.
    QTest::newRow("countdown indent") << int(IDS_LCD_COUNTDOWN_INDENT) << QByteArray(40, ' ');
    QTest::newRow("connecting in") << int(IDS_LCD_CONNECTING_IN)
                                   << QByteArray("<N>Please wait.<N>Your incoming call from <N><B> %s <N>is "
                                                 "being connected.<N>");
    QTest::newRow("welcome") << int(IDS_LCD_WELCOME) << QByteArray("<N><N>    Welcome to Zelto!<N>");
    // The space at the end is part of the text.
    QTest::newRow("sound busy alert")
        << int(IDS_ALERT_SOUND_BUSY) << QByteArray("Free your computer's sound channel ");
    // There are two spaces after "rebooted." and both are compared.
    QTest::newRow("reboot question") << int(IDS_MSG_REBOOT_UNCLEAN_END)
                                     << QByteArray(
                                            "Zelto Phone did not start-up correctly and cannot be used "
                                            "until your system is rebooted.  Do you want to reboot now?");
    // The "\n" is a real line feed in the table, not a backslash and a letter.
    QTest::newRow("registration") << int(IDS_ASK_REGISTRATION_WRONG)
                                  << QByteArray("Your registration information is not correct.\nDo you wish "
                                                "to continue?");
    QTest::newRow("delete contact") << int(IDS_ASK_DELETE_CONTACT)
                                    << QByteArray("Are you sure you want to delete the contact named "
                                                  "\"%s %s\"?\n");
    // Seven placeholders, of which the third, after "Tok=", is %d. Whoever formats this text must
    // pass an integer there and strings for the other six.
    QTest::newRow("forward url")
        << int(IDS_URL_FORWARD)
        << QByteArray(
               "%s/ipl/asp/brevant/FwdMsgToEmail.asp?DIDExtID=%s&Tok=%d&MsgID=%s&To=%s&CC=%s&TextMsg=%s");
    QTest::newRow("boot url") << int(IDS_URL_BOOT)
                              << QByteArray("%s/ipl/dll/ipl.dll?GetBootInfo&DID=%s&Ext=%s");
    QTest::newRow("mute") << int(IDS_LEVEL_MUTE) << QByteArray("MUTE");
    // Given as a plain number, which also ties the text to 57379 itself: a lookup that moved would
    // fail even if a constant moved with it.
    QTest::newRow("max") << 57379 << QByteArray("MAX");
}

void TestStringTable::knownText()
{
    QFETCH(int, id);
    QFETCH(QByteArray, text);

    QCOMPARE(LoadString(id), text);
    // The C string is the same text, whole (no embedded zero cuts it short).
    QCOMPARE(QByteArray(StringText(id)), text);
    // size() is signed and strlen is not; QCOMPARE wants both sides to have the same type, hence
    // the cast.
    QCOMPARE(std::strlen(StringText(id)), size_t(text.size()));
}

void TestStringTable::unknownNumbersAreEmpty_data()
{
    QTest::addColumn<int>("id");

    // Rows for numbers inside the range hold only while those numbers are unused. Giving one of
    // them a text makes its row fail, and the row then has to go or move to another gap.
    QTest::newRow("range start, unused") << 50000;
    QTest::newRow("gap in names") << 50008;
    QTest::newRow("gap in keys") << 50078;
    QTest::newRow("gap in screen texts") << 50160;
    QTest::newRow("gap before registry") << 50220;
    // 49999 and 50269 lie just outside 50000 to 50268, the range that tableIsWellFormed allows, so
    // an off-by-one error at either end shows up.
    QTest::newRow("below range") << 49999;
    QTest::newRow("above range") << 50269;
    // 57377 and 57380 enclose the two level words 57378 and 57379 in the same way.
    QTest::newRow("before level words") << 57377;
    QTest::newRow("after level words") << 57380;
    QTest::newRow("zero") << 0;
    // Zero and negative numbers must also end in an empty text, so a lookup may not use the number
    // unchecked as an index.
    QTest::newRow("negative") << -1;
}

void TestStringTable::unknownNumbersAreEmpty()
{
    QFETCH(int, id);

    QVERIFY(LoadString(id).isEmpty());
    // Even an unknown number gives a valid pointer to an empty C string. QVERIFY leaves the test
    // when it fails, so the next line never reads through a null pointer.
    QVERIFY(StringText(id) != nullptr);
    QCOMPARE(StringText(id)[0], '\0');
}

void TestStringTable::tableIsWellFormed()
{
    const QList<int> ids = StringTableIds();
    // Without a lower limit an empty list would pass, because the loop below would have nothing to
    // check.
    QVERIFY(ids.size() > 200);

    QSet<int> seen;
    for (int id : ids) {
        // The ranges in which a number may lie; 51000 to 51099 and 51100 to 51199 meet without a
        // gap. Texts in a new block of numbers need a further range here.
        const bool inRange = (id >= 50000 && id <= 50268) || (id >= 51000 && id <= 51099) ||
                             (id >= 51100 && id <= 51199) || id == 57378 || id == 57379;
        QVERIFY2(inRange, qPrintable(QString::number(id)));
        // Has to come before the insert below, otherwise each number would be found as its own
        // duplicate.
        QVERIFY2(!seen.contains(id), qPrintable(QStringLiteral("%1 listed twice").arg(id)));
        seen.insert(id);
        // Every listed number has a text; an empty entry would be
        // indistinguishable from a missing one.
        QVERIFY2(!LoadString(id).isEmpty(), qPrintable(QString::number(id)));
    }
}

void TestStringTable::indexSignatureFitsItsField()
{
    // The message index header reserves 100 bytes for the signature, which is
    // a fixed text of 53 characters.
    QCOMPARE(LoadString(IDS_INDEX_SIGNATURE).size(), 53);
}

// Needs no window system: the table is read directly, under a QCoreApplication.
QTEST_GUILESS_MAIN(TestStringTable)
#include "tst_stringtable.moc"
