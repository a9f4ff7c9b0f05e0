#pragma once

#include <QDate>
#include <QDialog>

class QLabel;
class QPushButton;

namespace zelto {

// The question put when the service announces a newer version: upgrade now
// or be reminded later. Its result is kUpgrade only for the Upgrade button;
// Remind me Later, Escape and the close box all mean "later" (the first
// also stores the reminder day).
class CUpgradeDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kRemindLater = 0;
    static constexpr int kUpgrade = 1;
    enum Control : int { kUpgradeButton = 1, kRemindButton = 1053, kText = 1064 };

    explicit CUpgradeDlg(QWidget* parent = nullptr);

    QPushButton* UpgradeButton() const { return m_upgrade; }
    QPushButton* RemindButton() const { return m_remind; }
    QLabel* TextLabel() const { return m_text; }
    // The day "today" is for the reminder; tests set it.
    void SetToday(const QDate& today) { m_today = today; }

    // True when the user chose to upgrade now.
    static bool Ask(QWidget* parent);

public slots:
    void reject() override;

private:
    void OnRemindLater();

    QLabel* m_text = nullptr;
    QPushButton* m_upgrade = nullptr;
    QPushButton* m_remind = nullptr;
    QDate m_today;
};

} // namespace zelto
