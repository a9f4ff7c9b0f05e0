#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace zelto {

// Periods that reach a timer from the server (UPDPROP, GETINFO) or from the
// settings are brought into a sane range here, in one place, so that no
// value overflows a timer period or turns a timer off by accident.
struct PeriodRange {
    int minSeconds;
    int maxSeconds;
};

// The heartbeat: PING at most once a second, at least once a day.
inline constexpr PeriodRange kHeartbeatRange{1, 86400};
// The ring's response time: at least a second, at most an hour.
inline constexpr PeriodRange kResponseTimeRange{1, 3600};

// Reads a period in seconds as numbers in texts are read (white space, one
// sign, leading digits; 0 without digits), except that a value beyond the
// range of an int is taken as the largest one rather than wrapping, which
// would turn a huge period into a negative one.
int ReadPeriodSeconds(const QByteArray& text);

// Seconds brought into the range, as milliseconds.
int PeriodMs(qint64 seconds, PeriodRange range);

// The heartbeat timer's period; 0 when the heartbeat is off (below 1 s).
int HeartbeatPeriodMs(qint64 seconds);
// The ring's count-down; a value below the floor rings for the floor.
int ResponseTimePeriodMs(qint64 seconds);

} // namespace zelto
