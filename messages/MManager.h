#pragma once

#include "messages/MessageRecords.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace zelto {

class CUtility;

// The account's voice-message store: the ordered list of VoiceMessage
// records, their index file "msg/<account>.zel" and the audio files beside
// it. Owned by the controller and used on its thread only; it takes no lock.
//
// The index file is little-endian: a 144-byte header (signature, date of the
// save, program name, entry count at offset 140) followed by one 188-byte
// entry per message. It is always replaced as a whole (written to a
// temporary file and renamed), so a failed save leaves the previous index.
class MManager {
public:
    // Sizes and offsets of the index file.
    static constexpr int kHeaderSize = 144;
    static constexpr int kEntrySize = 188;
    static constexpr int kCountOffset = 140;
    // More entries than this are not read: a bigger index is not one this
    // program wrote, and reading it would only exhaust memory.
    static constexpr int kMaxEntries = 100000;

    explicit MManager(CUtility* trace = nullptr);

    // How the store writes a file whole: 0 when written, else the system's
    // error (ENOSPC for a full disk). Tests put failing writers here.
    using FileWriter = std::function<int(const QString& path, const QByteArray& bytes)>;
    void SetFileWriter(FileWriter writer) { m_writer = std::move(writer); }

    // Reads the account's index into the list (appending). Ids of
    // placeholders go to pending (comma-separated) instead of the list, and
    // stay unstored (below) until their audio is stored.
    // Returns the number of entries read from the file, 0 when there was
    // none; a missing index is created empty. An empty or unsafe account
    // name reads nothing and forgets the remembered index path, so that no
    // later save writes this list over another account's index.
    int Load(const QByteArray& account, QByteArray& pending);
    // Reads an index file's bytes into the list the same way (appending);
    // the number of entries read. The index path is left as it is.
    int LoadFromBytes(const QByteArray& index, QByteArray& pending);
    // Writes the list to the remembered index path, else to the account's
    // index. 1 when written; 0 leaves the file as it was.
    int Save(const QByteArray& account = {});
    // Saves, clears, then loads the other account's index.
    int Reload(const QByteArray& account, QByteArray& pending);

    // Appends a copy. A fetched message without a date or time is kept too
    // (it shows no time): the phone's list holds an item for it, and the
    // two lists must stay in step for actions by position.
    void Add(VoiceMessage message);
    // A placeholder for each comma-separated id, in order.
    void AddPlaceholders(const QByteArray& ids);
    // Messages announced or fetched whose audio is not stored here (a full
    // disk, a download abandoned at exit): every save writes each as a
    // placeholder record after the messages, so the next load asks for it
    // again, until Stored or Dropped. Never in the list, so positions of
    // fetched messages are not disturbed.
    void AddUnstored(int32_t messageId);
    void RemoveUnstored(int32_t messageId);
    const QList<int32_t>& Unstored() const { return m_unstored; }
    // Removes the record and its audio file; the caller saves. An index
    // outside the list does nothing.
    void Delete(int index);
    // Deletes every record with its audio file, then saves.
    void DeleteAll();
    void SetRead(int index, int value);
    // The position of the fetched message with this id, -1 when none; the
    // hint is looked at first.
    int IndexOf(int messageId, int hint = -1) const;
    void Clear();

    // Appends one item for each record with index in [first, end); -1, -1
    // means the whole list. A range outside the list adds nothing.
    void FillDisplayList(MessageItems& target, int first = -1, int end = -1) const;

    // Writes everything after "Message=" in a download reply to the audio
    // file of that name in the message folder. 0 when the reply has no
    // audio, the name is unsafe or the file cannot be written (then nothing
    // of it is left: the file is written whole or not at all).
    int WriteAudio(const QByteArray& body, const QByteArray& fileName);
    // The system's error of the last failed write (audio or index), 0 when
    // the last write succeeded.
    int LastWriteError() const { return m_lastWriteError; }
    // True when that error means no room: a full disk or quota.
    bool LastWriteWasFull() const;
    // Bytes free for us on the message folder's file system; -1 unknown.
    static qint64 FreeBytes();
    // The audio of a download reply: everything after "Message="; none when
    // the reply has no audio.
    static std::optional<QByteArray> AudioOf(const QByteArray& body);
    // True when the download reply holds its whole audio: a RIFF file after
    // "Message=" with at least as many bytes as its header declares. A reply
    // cut short, or one whose length lied, fails this.
    static bool HoldsWholeAudio(const QByteArray& body);

    const QList<VoiceMessage>& Messages() const { return m_messages; }
    int Count() const { return int(m_messages.size()); }
    QString IndexPath() const { return m_indexPath; }

    // "./msg/": the message folder, relative to the program folder (the
    // current folder).
    static QString MessageFolder();
    // The account's index path, or empty when the name is refused.
    static QString IndexPathFor(const QByteArray& account);
    // True when the name stays inside the message folder as one file name:
    // not empty, no separators, no control characters, not "." or "..".
    static bool IsSafeFileName(const QByteArray& name);

    // The index file's bytes for these records, dated with the given UTC day.
    static QByteArray EncodeIndex(const QList<VoiceMessage>& messages, const QDate& utcDay);

private:
    bool writeIndex(const QString& path, const QList<VoiceMessage>& messages);
    void trace(const QByteArray& text);

    int write(const QString& path, const QByteArray& bytes);

    CUtility* m_trace = nullptr;
    FileWriter m_writer;
    int m_lastWriteError = 0;
    QList<VoiceMessage> m_messages;
    QList<int32_t> m_unstored;
    QString m_indexPath; // set by Load
};

} // namespace zelto
