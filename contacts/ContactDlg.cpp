/*
 * Builds a four-field form, fills it for adding or editing, and on OK writes the cleaned text to
 * the phone book. The caller sets the position or preset number, calls Start, then runs the
 * dialog. Changes in either name field go through UpdateOk, which decides whether OK is enabled,
 * and accept relies on that state. The book's answer picks the result code with which the dialog
 * closes.
 */
#include "contacts/ContactDlg.h"

#include "contacts/PhoneBook.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelto {

namespace {

// The limit counts characters, not UTF-8 bytes, so the stored text can be longer in bytes. The
// edit has no parent until its layout is installed in the dialog, which then owns it.
QLineEdit* MakeEdit(int length)
{
    auto* edit = new QLineEdit;
    edit->setMaxLength(length);
    return edit;
}

} // namespace

CContactDlg::CContactDlg(Mode mode, PhoneBook* book, QWidget* parent)
    : QDialog(parent), m_mode(mode), m_book(book)
{
    m_last = MakeEdit(kNameLength);
    m_first = MakeEdit(kNameLength);
    m_phone = MakeEdit(kPhoneLength);
    m_email = MakeEdit(kEmailLength);
    auto* form = new QFormLayout;
    auto row = [form](const char* text, QLineEdit* edit) {
        auto* label = new QLabel(QString::fromLatin1(text));
        label->setBuddy(edit);
        form->addRow(label, edit);
    };
    // On screen in the tab order (First Name, Last Name, Phone
    // Number, Email Address, OK, Cancel), so the focus, which starts in
    // First Name, moves down the form.
    row("&First Name:", m_first);
    row("&Last Name:", m_last);
    row("&Phone Number:", m_phone);
    row("&Email Address:", m_email);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &CContactDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CContactDlg::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // Set only now, because setTabOrder needs both widgets in the same window, and the edits join
    // the dialog with addLayout.
    setTabOrder(m_first, m_last);
    setTabOrder(m_last, m_phone);
    setTabOrder(m_phone, m_email);
    setTabOrder(m_email, m_ok);
    setTabOrder(m_ok, buttons->button(QDialogButtonBox::Cancel));
    connect(m_last, &QLineEdit::textChanged, this, &CContactDlg::UpdateOk);
    connect(m_first, &QLineEdit::textChanged, this, &CContactDlg::UpdateOk);
}

void CContactDlg::Start()
{
    const Contact* contact = m_mode == EditMode && m_book ? m_book->At(m_position) : nullptr;
    if (contact) {
        m_last->setText(QString::fromUtf8(contact->LastName));
        m_first->setText(QString::fromUtf8(contact->FirstName));
        m_phone->setText(QString::fromUtf8(contact->PhoneNumber));
        m_email->setText(QString::fromUtf8(contact->EmailAddress));
        setWindowTitle(QString::fromUtf8(contact->FirstName + ' ' + contact->LastName));
    } else {
        m_phone->setText(QString::fromUtf8(m_presetPhone));
        setWindowTitle(QStringLiteral("Add a new contact"));
    }
    // Called directly too, since setText emits textChanged only when the text differs; adding
    // leaves both names empty and would otherwise keep OK enabled.
    UpdateOk();
    m_first->setFocus();
}

void CContactDlg::UpdateOk()
{
    // The names as they will be stored: a name of spaces or commas alone is
    // no name.
    m_ok->setEnabled(!CleanName(m_last->text()).isEmpty() || !CleanName(m_first->text()).isEmpty());
}

QByteArray CContactDlg::CleanName(const QString& text)
{
    // Trimmed twice, as removing a comma can expose a space: ", Ann" becomes " Ann", then "Ann".
    return PhoneBook::StripUnstorable(text.trimmed().toUtf8()).trimmed();
}

QByteArray CContactDlg::CleanPhone(const QString& text)
{
    return PhoneBook::StripUnstorable(text.trimmed().toUtf8()).trimmed();
}

QByteArray CContactDlg::CleanEmail(const QString& text)
{
    QByteArray email = PhoneBook::StripUnstorable(text.trimmed().toUtf8());
    email.replace(' ', QByteArray());
    return email;
}

void CContactDlg::accept()
{
    if (!m_ok->isEnabled() || !m_book)
        return;
    const QByteArray last = CleanName(m_last->text());
    const QByteArray first = CleanName(m_first->text());
    const QByteArray phone = CleanPhone(m_phone->text());
    const QByteArray email = CleanEmail(m_email->text());
    // Add returns a 0-based position, so 0 is a success too. The fields are already free of commas
    // and control characters, so a refusal here means a full book or a position without a contact.
    const bool stored = m_mode == EditMode ? m_book->Edit(m_position, last, first, phone, email)
                                           : m_book->Add(last, first, phone, email) >= 0;
    // Only a stored and saved contact closes with OK.
    if (!stored)
        QDialog::reject();
    else if (m_book->HasUnsavedChanges())
        done(KeptUnsaved);
    else
        QDialog::accept();
}

} // namespace zelto
