#pragma once

#include <QByteArray>
#include <QList>

namespace zelto {

// Reading the notification server's texts: what kind of text it is, which
// event it names, and where one text ends when several arrive together.
enum class ServerTextKind {
    Empty,    // nothing to act on
    Positive, // a reply beginning with "+"
    Negative, // a reply beginning with "-"
    Event,    // "EVENT=" (or, failing that, "CMD=") names an event
    Unknown,  // none of these
};

// The value of "EVENT=", else the value of "CMD=", else empty.
QByteArray ServerEventName(const QByteArray& text);

// One server text, read once where it arrives: what kind it is and the event
// it names; its values are read by key as the protocol reads them (the first
// "KEY=" in the text, up to the next ";").
class ServerText {
public:
    ServerText() = default;
    explicit ServerText(const QByteArray& text);

    ServerTextKind Kind() const { return m_kind; }
    // The event's name (also read from a reply that carries one).
    const QByteArray& Name() const { return m_name; }
    const QByteArray& Text() const { return m_text; }
    QByteArray Value(const char* key) const;

private:
    QByteArray m_text;
    QByteArray m_name;
    ServerTextKind m_kind = ServerTextKind::Empty;
};

// The texts contained in the bytes of one receive, in order.
//
// The link carries no framing: each text is expected to arrive alone, but
// TCP may deliver two in one read. A new text is taken to start where the
// boundary is unambiguous, right after a ";" that ends a value:
//   - a "+" or "-" (no key starts with either, so this is a new reply);
//   - "EVENT=" when the text so far already holds "EVENT=" or is a reply
//     (a text names one event, and replies carry no "EVENT=").
// A zero byte also ends a text (a text never holds one). Anything else is
// left joined, as the server sent it; empty pieces are dropped.
QList<QByteArray> SplitServerTexts(const QByteArray& received);

} // namespace zelto
