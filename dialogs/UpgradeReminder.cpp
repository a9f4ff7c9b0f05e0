#include "dialogs/UpgradeReminder.h"

#include "platform/Registry.h"

namespace zelto {

namespace {
// The application's own profile key under the per-user store.
const QString kProfileKey = QStringLiteral("Software\\Zelto\\Zelto Phone\\Main");
const QString kReminderValue = QStringLiteral("Reminder");
} // namespace

int ReminderDay(const QDate& today)
{
    return today.dayOfYear() + 7;
}

bool StoreReminder(const QDate& today)
{
    CRegKey key;
    return key.Create(RegRoot::CurrentUser, kProfileKey) &&
           key.SetDWord(kReminderValue, static_cast<uint32_t>(ReminderDay(today)));
}

int StoredReminder()
{
    CRegKey key;
    if (!key.Open(RegRoot::CurrentUser, kProfileKey))
        return 0;
    return static_cast<int>(key.QueryDWord(kReminderValue).value_or(0));
}

} // namespace zelto
