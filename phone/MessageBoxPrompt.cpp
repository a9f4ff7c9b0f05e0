/*
 * Hands the phone's byte texts, read as local 8-bit strings, to message boxes and turns the button
 * pressed into a bool.
 */
#include "phone/MessageBoxPrompt.h"

#include "dialogs/UpgradeDlg.h"

#include "skin/PlainMessageBox.h"

namespace zelto {

namespace {
QString Title()
{
    return QStringLiteral("Zelto Phone");
}
} // namespace

void CMessageBoxPrompt::ShowMessage(const QByteArray& text)
{
    PlainMessageBox(QMessageBox::Information, Title(), QString::fromLocal8Bit(text));
}

bool CMessageBoxPrompt::AskYesNo(const QByteArray& text)
{
    // Only a result of Yes gives true; every other way of ending the box counts as no.
    return PlainMessageBox(QMessageBox::Question, Title(), QString::fromLocal8Bit(text),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

bool CMessageBoxPrompt::AskYesNoDefaultYes(const QByteArray& text)
{
    return PlainMessageBox(QMessageBox::Question, Title(), QString::fromLocal8Bit(text),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

bool CMessageBoxPrompt::AskUpgrade()
{
    // No parent window is passed.
    return CUpgradeDlg::Ask(nullptr);
}

} // namespace zelto
