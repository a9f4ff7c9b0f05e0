#pragma once

#include <QByteArray>
#include <QDialog>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace zelto {

class CPhoneBookWnd;

// The dialog that forwards one voice message by e-mail: the addresses
// (typed, or picked in the phone book window's forward mode), an optional
// text and a copy to the user. Send hands the fields to the phone window's
// forward operation. The phone book window leaves its forward mode
// whenever this dialog closes, by whatever path.
class CForwardDlg : public QDialog {
    Q_OBJECT
public:
    // Sends the forward; false when the fields could not make a request
    // (the dialog then stays open).
    using Sender =
        std::function<bool(int messageId, const QByteArray& addresses, const QByteArray& text, int copyFlag)>;
    static constexpr int kAddressLength = 160;
    static constexpr int kTextLength = 200;

    CForwardDlg(int messageId, CPhoneBookWnd* phoneBook, Sender send, QWidget* parent = nullptr);
    ~CForwardDlg() override;

    // The addresses the phone book window picked.
    void SetAddresses(const QByteArray& addresses);

    // The address text as sent: trimmed, without any space.
    static QByteArray CleanAddresses(const QString& text);

    QLineEdit* AddressEdit() const { return m_addresses; }
    QPlainTextEdit* TextEdit() const { return m_text; }
    QCheckBox* CopyBox() const { return m_copy; }
    QPushButton* SendButton() const { return m_send; }
    QPushButton* PhoneBookButton() const { return m_phoneBookButton; }

public slots:
    void accept() override;
    void done(int result) override;
    void OnPhoneBook();

private:
    void UpdateSend();
    void LeavePhoneBook();

    int m_messageId;
    CPhoneBookWnd* m_phoneBook;
    Sender m_sendForward;
    QLineEdit* m_addresses = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QCheckBox* m_copy = nullptr;
    QPushButton* m_send = nullptr;
    QPushButton* m_phoneBookButton = nullptr;
};

} // namespace zelto
