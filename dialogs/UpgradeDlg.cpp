/*
 * Asks whether to upgrade now and turns every way of closing the dialog into one of two results.
 * The Upgrade button ends it directly, while the other button and reject() both pass through
 * OnRemindLater, which stores the reminder before ending.
 */
#include "dialogs/UpgradeDlg.h"

#include "dialogs/UpgradeReminder.h"
#include "resources/StringTable.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace zelto {

// The day is taken here, so a dialog left open past midnight still counts from the day it was
// built.
CUpgradeDlg::CUpgradeDlg(QWidget* parent) : QDialog(parent), m_today(QDate::currentDate())
{
    setWindowTitle(QStringLiteral("Zelto Phone"));
    setObjectName(QStringLiteral("ZeltoUpgrade"));
    if (!QApplication::windowIcon().isNull())
        setWindowIcon(QApplication::windowIcon());
    m_text = new QLabel(QString::fromLatin1(StringText(IDS_UPGRADE_TEXT)), this);
    m_text->setWordWrap(true);
    m_upgrade = new QPushButton(QStringLiteral("&Upgrade"), this);
    m_upgrade->setDefault(true);
    m_remind = new QPushButton(QStringLiteral("&Remind me Later"), this);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_upgrade);
    buttons->addWidget(m_remind);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addLayout(buttons);

    connect(m_upgrade, &QPushButton::clicked, this, [this] { done(kUpgrade); });
    connect(m_remind, &QPushButton::clicked, this, &CUpgradeDlg::OnRemindLater);
}

void CUpgradeDlg::OnRemindLater()
{
    StoreReminder(m_today);
    done(kRemindLater);
}

// Escape and the close box arrive here. OnRemindLater ends with done(), since calling reject()
// there would come back here.
void CUpgradeDlg::reject()
{
    // Dismissed: the same as "Remind me Later"; nothing is installed.
    OnRemindLater();
}

bool CUpgradeDlg::Ask(QWidget* parent)
{
    CUpgradeDlg dlg(parent);
    return dlg.exec() == kUpgrade;
}

} // namespace zelto
