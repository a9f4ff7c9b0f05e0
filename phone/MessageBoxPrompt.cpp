#include "phone/MessageBoxPrompt.h"

#include "dialogs/UpgradeDlg.h"

#include <QMessageBox>

namespace zelto {

namespace {
QString Title()
{
    return QStringLiteral("Zelto Phone");
}
} // namespace

void CMessageBoxPrompt::ShowMessage(const QByteArray& text)
{
    QMessageBox::information(nullptr, Title(), QString::fromLocal8Bit(text));
}

bool CMessageBoxPrompt::AskYesNo(const QByteArray& text)
{
    return QMessageBox::question(nullptr, Title(), QString::fromLocal8Bit(text),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

bool CMessageBoxPrompt::AskUpgrade()
{
    return CUpgradeDlg::Ask(nullptr);
}

} // namespace zelto
