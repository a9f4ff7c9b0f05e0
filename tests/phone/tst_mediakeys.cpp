// What each media key does in each state of the phone: the rules alone,
// without a display or a bus.
#include "phone/MediaKeys.h"

#include <QtTest>

using namespace zelto::MediaKeys;

// Qt Test carries the column values of a data row inside QVariant, so each enum used as a column
// type must be registered as a metatype before addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(Phase)
Q_DECLARE_METATYPE(Key)
Q_DECLARE_METATYPE(Action)

class TestMediaKeys : public QObject {
    Q_OBJECT
private slots:
    void actionFor_data();
    void actionFor();
};

void TestMediaKeys::actionFor_data()
{
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<Key>("key");
    QTest::addColumn<Action>("action");
    // The table pairs three phases with four keys, twelve rows in all, so a new phase or key needs
    // its own rows here.
    const struct {
        Phase phase;
        Key key;
        Action action;
    } rows[] = {
        {Phase::Ringing, Key::PlayPause, Action::Answer}, {Phase::Ringing, Key::Play, Action::Answer},
        {Phase::Ringing, Key::Stop, Action::VoiceMail},   {Phase::Ringing, Key::Pause, Action::None},
        {Phase::Up, Key::PlayPause, Action::HangUp},      {Phase::Up, Key::Pause, Action::HangUp},
        {Phase::Up, Key::Stop, Action::HangUp},           {Phase::Up, Key::Play, Action::None},
        {Phase::None, Key::PlayPause, Action::None},      {Phase::None, Key::Play, Action::None},
        {Phase::None, Key::Pause, Action::None},          {Phase::None, Key::Stop, Action::None},
    };
    // Indexed by the numeric value of Phase, so the order must stay None, Ringing, Up as in the
    // enum.
    const char* phases[] = {"none", "ringing", "up"};
    for (const auto& r : rows)
        QTest::addRow("%s %s", phases[int(r.phase)], KeyName(r.key)) << r.phase << r.key << r.action;
}

void TestMediaKeys::actionFor()
{
    QFETCH(Phase, phase);
    QFETCH(Key, key);
    QFETCH(Action, action);
    // Comparing names instead of enum values makes a failure print the two actions in words.
    QCOMPARE(ActionName(ActionFor(phase, key)), ActionName(action));
}

QTEST_GUILESS_MAIN(TestMediaKeys)
#include "tst_mediakeys.moc"
