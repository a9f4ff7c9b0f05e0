/*
 * Computes the reminder day and keeps it as one number in the per-user store.
 */
#include "dialogs/UpgradeReminder.h"

#include "base/AccountKeys.h"
#include "platform/Registry.h"

namespace zelto {

namespace {
// The application's own profile key under the per-user store.
QString profileKey()
{
    return AccountKeys::UserProfileKey(QStringLiteral("Main"));
}
const QString kReminderValue = QStringLiteral("Reminder");
} // namespace

// The sum does not wrap at the year's end: 30 December of a common year is day 364 and gives 371.
int ReminderDay(const QDate& today)
{
    return today.dayOfYear() + 7;
}

bool StoreReminder(const QDate& today)
{
    CRegKey key;
    return key.Create(RegRoot::CurrentUser, profileKey()) &&
           key.SetDWord(kReminderValue, static_cast<uint32_t>(ReminderDay(today)));
}

// A missing key and a missing value both give 0.
int StoredReminder()
{
    CRegKey key;
    if (!key.Open(RegRoot::CurrentUser, profileKey()))
        return 0;
    return static_cast<int>(key.QueryDWord(kReminderValue).value_or(0));
}

} // namespace zelto
