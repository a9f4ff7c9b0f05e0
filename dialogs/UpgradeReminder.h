#pragma once

#include <QDate>

namespace zelto {

// The upgrade prompt's "remind me later": the day of the year a week on
// (so up to 373), kept in the application's profile, section "Main", value
// "Reminder". Nothing reads it back to decide anything: every announcement
// asks again.
int ReminderDay(const QDate& today);
bool StoreReminder(const QDate& today);
int StoredReminder(); // 0 when none was stored

} // namespace zelto
