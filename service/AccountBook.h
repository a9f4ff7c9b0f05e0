#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace zelto {

// One subscriber as the service knows it.
struct ServiceAccount {
    // The session id the service hands out at login ("DIDEXTID="); also the
    // account id of the web token and the name of its messages folder.
    QByteArray didExtId;
    QByteArray did;
    QByteArray ext;
    QByteArray password;
    QByteArray firstName;
    QByteArray lastName;
    // A LOGIN refusal to give instead of logging in: empty, or one of the
    // result words (EXPIRED, INVALIDLOGIN, FAILED, OTHER), with the text and
    // page shown for FAILED.
    QByteArray loginRefusal;
    QByteArray refusalText;
    QByteArray refusalUrl;
};

// One voice message held for an account.
struct StoredMessage {
    int id = 0;
    QByteArray callerId;
    QByteArray date;
    QByteArray time;
    QByteArray length; // whole seconds, as text
    QString file;      // inside the account's messages folder
    bool fetched = false;
};

// The service's accounts and their voice mail, kept in the data folder:
//   accounts.json                     the accounts (validated at load)
//   messages/<DIDEXTID>/messages.json the messages of one account
//   messages/<DIDEXTID>/<id>.wav      their audio
// Owned by CZeltoService; used on its one thread.
class CAccountBook {
public:
    // Reads everything; false with a message naming the file and the fault.
    bool Load(const QString& dataDir, QString* error);

    const QList<ServiceAccount>& Accounts() const { return m_accounts; }
    const ServiceAccount* Find(const QByteArray& did, const QByteArray& ext) const;
    const ServiceAccount* FindById(const QByteArray& didExtId) const;
    ServiceAccount* MutableById(const QByteArray& didExtId);
    // Accounts whose DID and extension written together give the text (the
    // form RM uses).
    QList<const ServiceAccount*> FindByJoined(const QByteArray& didExt) const;
    // True when the password matches (compared in constant time).
    static bool PasswordMatches(const ServiceAccount& account, const QByteArray& password);

    QList<StoredMessage> Messages(const QByteArray& didExtId) const { return m_messages.value(didExtId); }
    const StoredMessage* Message(const QByteArray& didExtId, int id) const;
    QString MessagePath(const QByteArray& didExtId, const StoredMessage& message) const;
    // Ids of the messages not yet fetched, joined with ",".
    QByteArray NewMessageIds(const QByteArray& didExtId) const;

    // Stores a new message (audio already in the service's GSM form); the
    // new id, or 0 with a reason.
    int AddMessage(const QByteArray& didExtId, const QByteArray& wavBytes, const QByteArray& callerId,
                   int seconds, QString* error);
    // Records that the client has fetched the message (it is no longer new).
    void MarkFetched(const QByteArray& didExtId, int id);

    // The validation rules, shared with the control commands.
    static bool IsDigits(const QByteArray& text, int minLength, int maxLength);
    static bool IsSafeText(const QByteArray& text, int maxLength);

private:
    bool LoadAccounts(const QString& path, QString* error);
    bool LoadMessages(const ServiceAccount& account, QString* error);
    bool SaveMessages(const QByteArray& didExtId, QString* error) const;
    QString AccountFolder(const QByteArray& didExtId) const;

    QString m_dataDir;
    QList<ServiceAccount> m_accounts;
    QHash<QByteArray, QList<StoredMessage>> m_messages;
};

} // namespace zelto
