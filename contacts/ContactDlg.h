#pragma once

#include <QByteArray>
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace zelto {

class PhoneBook;

// The small form through which the phone book window adds a contact or
// edits one. It cleans what was typed and hands it to the store on OK;
// the caller refills its list afterwards whatever the result. OK closes
// with Accepted only when the change is stored and saved: KeptUnsaved when
// the store kept it but could not write its file, Rejected when the store
// refused it.
class CContactDlg : public QDialog {
    Q_OBJECT
public:
    enum Mode { AddMode = 0, EditMode = 1 };
    // The dialog's result besides Accepted and Rejected: the change is in
    // the book in memory but its file could not be written (the phone book
    // window says so).
    static constexpr int KeptUnsaved = 2;
    static constexpr int kNameLength = 30;
    static constexpr int kPhoneLength = 20;
    static constexpr int kEmailLength = 60;

    CContactDlg(Mode mode, PhoneBook* book, QWidget* parent = nullptr);

    // Before Start: the contact to edit, or a number to preset when adding.
    void SetPosition(int position) { m_position = position; }
    void SetPhoneNumber(const QByteArray& number) { m_presetPhone = number; }
    // Fills the fields, the title and OK's state; then the dialog is run.
    void Start();

    QLineEdit* LastNameEdit() const { return m_last; }
    QLineEdit* FirstNameEdit() const { return m_first; }
    QLineEdit* PhoneEdit() const { return m_phone; }
    QLineEdit* EmailEdit() const { return m_email; }
    QPushButton* OkButton() const { return m_ok; }

    // The cleaning rules of the four fields.
    static QByteArray CleanName(const QString& text);
    static QByteArray CleanPhone(const QString& text);
    static QByteArray CleanEmail(const QString& text);

public slots:
    void accept() override;

private:
    void UpdateOk();

    Mode m_mode;
    PhoneBook* m_book;
    int m_position = -1;
    QByteArray m_presetPhone;
    QLineEdit* m_last = nullptr;
    QLineEdit* m_first = nullptr;
    QLineEdit* m_phone = nullptr;
    QLineEdit* m_email = nullptr;
    QPushButton* m_ok = nullptr;
};

} // namespace zelto
