#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class QSocketNotifier;

namespace zelto {

// The word between the copy that installed an update and the new program
// it starts: a pipe whose writing end the new program inherits (its number
// travels as "--hand-over=<n>"). The new program writes its word once it
// runs as the one copy; the old copy learns of a new program that ended
// without it at once, from the pipe's end, not only when its wait is over.
class CHandOver : public QObject {
    Q_OBJECT
public:
    static constexpr char kFlag[] = "--hand-over";

    explicit CHandOver(QObject* parent = nullptr);
    ~CHandOver() override;

    // ---- the old copy ----
    // Makes the pipe; false when none can be made.
    bool Open();
    // The argument for the new program.
    QString Argument() const;
    // The new program was started (or could not be): this side's copy of
    // the writing end goes, so the new program's end is the only one.
    void Started();
    // Called once: true when the new program gave its word, false when
    // the pipe ended without it.
    void SetResultHandler(std::function<void(bool)> handler) { m_onResult = std::move(handler); }
    // Stops listening (the wait is over); a word that comes later finds
    // nobody, and its writer learns so.
    void Close();

    // ---- the new program ----
    // True when the arguments say an update started this program.
    static bool IsHandOver(const QStringList& arguments);
    // The descriptor to give the word on; -1 when there is none (a program
    // of an older version, which waits for "HANDOVER" on the socket).
    static int ChannelOf(const QStringList& arguments);
    // Gives the word and closes the descriptor; false when the old copy
    // no longer listens.
    static bool Confirm(int channel);

private:
    void readWord();

    int m_read = -1;
    int m_write = -1;
    QByteArray m_word;
    QSocketNotifier* m_notifier = nullptr;
    std::function<void(bool)> m_onResult;
};

} // namespace zelto
