/*
 * Collects addresses, an optional text and a copy flag, and passes them to a send function for one
 * voice message. Addresses are typed or come back from the phone book window through a callback
 * that ends in SetAddresses. Send is enabled only while the cleaned address text is not empty, and
 * accept checks that again. Closing goes through done and destruction through the destructor; both
 * call LeavePhoneBook, so the phone book window must outlive the dialog.
 */
#include "contacts/ForwardDlg.h"

#include "contacts/PhoneBookWnd.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelto {

CForwardDlg::CForwardDlg(int messageId, CPhoneBookWnd* phoneBook, Sender send, QWidget* parent)
    : QDialog(parent), m_messageId(messageId), m_phoneBook(phoneBook), m_sendForward(std::move(send))
{
    setWindowTitle(QStringLiteral("Forward Voice Message #%1 ").arg(messageId));
    // Over the phone window only: the phone book window stays usable for
    // picking the addresses.
    setWindowModality(Qt::WindowModal);

    m_addresses = new QLineEdit;
    m_addresses->setMaxLength(kAddressLength);
    m_addresses->setObjectName(QStringLiteral("1113"));
    m_text = new QPlainTextEdit;
    m_text->setObjectName(QStringLiteral("1116"));
    // Without this, Tab would put a tab character in the text instead of moving on to the next
    // field.
    m_text->setTabChangesFocus(true);
    m_copy = new QCheckBox(QStringLiteral("Send a &Copy to Myself"));
    m_send = new QPushButton(QStringLiteral("&Send"));
    m_send->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    m_phoneBookButton = new QPushButton(QStringLiteral("&Phone Book"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("This feature allows you to forward the current voice")));
    layout->addWidget(new QLabel(QStringLiteral("message to one or more email addresses.")));
    auto* addressLabel = new QLabel(QStringLiteral("&Enter comma separated email addresses"));
    addressLabel->setBuddy(m_addresses);
    layout->addWidget(addressLabel);
    layout->addWidget(new QLabel(QStringLiteral("(e.g. robin@example.com,sam@example.org)")));
    layout->addWidget(m_addresses);
    auto* bookRow = new QHBoxLayout;
    bookRow->addWidget(new QLabel(QStringLiteral("or use your Phone Book:")));
    bookRow->addWidget(m_phoneBookButton);
    bookRow->addStretch();
    layout->addLayout(bookRow);
    auto* textLabel = new QLabel(QStringLiteral("Optional &Text Message:"));
    textLabel->setBuddy(m_text);
    layout->addWidget(textLabel);
    layout->addWidget(m_text);
    layout->addWidget(m_copy);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_send);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(m_send, &QPushButton::clicked, this, &CForwardDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CForwardDlg::reject);
    connect(m_phoneBookButton, &QPushButton::clicked, this, &CForwardDlg::OnPhoneBook);
    connect(m_addresses, &QLineEdit::textChanged, this, &CForwardDlg::UpdateSend);
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        // The request has room for this much text.
        const QString t = m_text->toPlainText();
        if (t.size() > kTextLength) {
            // setPlainText emits textChanged again, but the cut text has exactly kTextLength (200)
            // units and fails the test above, so the nesting ends there. It also puts the cursor
            // at the start, hence the move to the end.
            m_text->setPlainText(t.left(kTextLength));
            m_text->moveCursor(QTextCursor::End);
        }
    });
    UpdateSend();
}

CForwardDlg::~CForwardDlg()
{
    LeavePhoneBook();
}

QByteArray CForwardDlg::CleanAddresses(const QString& text)
{
    QByteArray out = text.trimmed().toUtf8();
    // Inner spaces go as well: " a@x, b@y " becomes "a@x,b@y".
    out.replace(' ', QByteArray());
    return out;
}

void CForwardDlg::UpdateSend()
{
    // Spaces alone are no address.
    m_send->setEnabled(!CleanAddresses(m_addresses->text()).isEmpty());
}

void CForwardDlg::SetAddresses(const QByteArray& addresses)
{
    m_addresses->setText(QString::fromUtf8(addresses));
    UpdateSend();
}

void CForwardDlg::OnPhoneBook()
{
    if (!m_phoneBook)
        return;
    // The callback may be kept after this dialog is gone; the QPointer then reads as null and the
    // picked addresses are dropped.
    QPointer<CForwardDlg> self(this);
    m_phoneBook->EnterForwardMode(CleanAddresses(m_addresses->text()), [self](const QByteArray& text) {
        if (self)
            self->SetAddresses(text);
    });
}

void CForwardDlg::accept()
{
    const QByteArray addresses = CleanAddresses(m_addresses->text());
    if (addresses.isEmpty() || m_messageId == 0)
        return;
    const QByteArray text = m_text->toPlainText().toUtf8();
    // A false from the sender leaves the fields as typed, so the user can change them and try
    // again.
    if (m_sendForward && !m_sendForward(m_messageId, addresses, text, m_copy->isChecked() ? 1 : 0))
        return;
    QDialog::accept();
}

void CForwardDlg::done(int result)
{
    // QDialog's accept and reject both end here, so Send, Cancel and Escape leave forward mode
    // before the dialog closes.
    LeavePhoneBook();
    QDialog::done(result);
}

void CForwardDlg::LeavePhoneBook()
{
    // The mode is tested first because the phone book may not have been opened from here, and
    // because the destructor comes here again after done.
    if (m_phoneBook && m_phoneBook->ForwardMode())
        m_phoneBook->LeaveForwardMode();
}

} // namespace zelto
