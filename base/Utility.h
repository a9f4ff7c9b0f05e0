#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace zelto {

// The small helper each major component owns (the controller, the phone
// window, the conference manager, ...): trace output into its own ".trk"
// file, the program's version texts and the readers of server texts.
//
// Tracing is governed by one process-wide switch. Each text is written by
// an open-append-close of its own so a crash loses nothing already traced,
// and two objects writing to one file interleave whole texts.
class CUtility {
public:
    CUtility() = default;
    virtual ~CUtility() = default;

    // The process-wide trace switch: turned on first thing at start-up.
    static void SetTraceEnabled(bool on);
    static bool TraceEnabled();

    // Writes one text. A non-empty path becomes this object's trace file;
    // with no file chosen yet, a numbered file is started in ".". Secret
    // values ("PWD=", "Tok=") are left out of the line.
    void Trace(const QByteArray& text, const QString& path = {}, bool overwrite = false);
    void Trace(const char* text) { Trace(QByteArray(text)); }
    // printf-style convenience; the formatted text is traced as above.
    void TraceF(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Chooses a new trace file in the folder (empty = ".") and writes the
    // machine header. fresh: delete every "*.trk" there and use
    // Brevant00.trk; otherwise Brevant0<N>.trk with N the count of "*.trk".
    void StartTraceFile(const QString& folder, bool fresh);

    QString TraceFilePath() const { return m_tracePath; }

    // The text with the values of "PWD=" and "Tok=" left out.
    static QByteArray RedactSecrets(const QByteArray& text);

    // Version texts of the build: "%d.%d.%d.%d", "%d.%d.%d", "%d.%d" and the
    // comma form "%d,%d,%d,%d".
    static QByteArray VersionText4();
    static QByteArray VersionText3();
    static QByteArray VersionText2();
    static QByteArray VersionTextComma();

    // The value after the first occurrence of key, up to the separator, else
    // up to a line feed, else to the end; empty when the key is absent.
    static QByteArray GetKeyValue(const QByteArray& text, const QByteArray& key, char separator);
    // Leading decimal digits after optional white space and one sign, as a
    // 32-bit number; 0 when there are none. Never fails.
    static int32_t ReadNumber(const QByteArray& text);
    // The "Tok=" value of the web requests of one session.
    static int32_t MakeWebToken(const QByteArray& password, const QByteArray& accountId);

private:
    QString m_tracePath;
};

} // namespace zelto
