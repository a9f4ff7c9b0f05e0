#pragma once

#include "base/DoNotDisturb.h"
#include "base/SettingsRecords.h"
#include "base/SoundChoice.h"

#include <QByteArray>

namespace zelto {

// Do not disturb as the options sheet shows and chooses it.
struct DoNotDisturbChoice {
    bool on = false;
    CDoNotDisturb::Kind kind = CDoNotDisturb::Kind::UntilTurnedOff;
    bool operator==(const DoNotDisturbChoice&) const = default;
};

// What the options sheet edits: copies of the account's number, extension
// and password and of the preferences. The sheet works on these; the caller
// applies them afterwards, so a cancelled sheet changes nothing.
struct OptionsCopies {
    QByteArray DID;
    QByteArray Ext;
    QByteArray Password;
    QByteArray WaveNewMsg;
    QByteArray WaveNewCall;
    QByteArray ProxyName;
    int AudioType = 0;
    int MsgBeep = 0;
    int CallBeep = 0;
    int AskZeltoID = 0;
    int ProxyPort = 0;
    DoNotDisturbChoice DoNotDisturb;
    // The Sound page's choice; stored on OK whatever the account does.
    SoundChoice Sound;
};

// What applying the sheet changed, for the phone window to act on.
enum class OptionsOutcome : int {
    Discarded = 0,       // cancelled, or the registration question answered No
    NothingChanged = 1,  // the account is the same (preferences may differ)
    PasswordChanged = 2, // same number and extension: log in again
    AccountChanged = 3,  // another number or extension
};

// The options sheet's rules without its widgets: the copies, the cleaning
// and checks of the account fields, the display while typing, the web
// addresses of its buttons and the apply step. Held by the sheet and used
// directly by tests.
class COptionsModel {
public:
    static constexpr int kNumberLength = 16;
    static constexpr int kExtLength = 4;
    static constexpr int kPasswordLength = 6;

    static OptionsCopies Take(const Identity& identity, const Preferences& prefs);

    // Without a number or an extension the sheet offers to sign up.
    static bool IsSignUpMode(const OptionsCopies& copies)
    {
        return copies.DID.isEmpty() || copies.Ext.isEmpty();
    }

    // The number as the field shows it while being typed: the display form
    // once it holds more than nine characters of a North American number,
    // else unchanged.
    static QByteArray TypingForm(const QByteArray& typed);

    // Which fields are wrong after cleaning.
    struct Check {
        bool number = false;
        bool extension = false;
        bool password = false;
        bool AnyWrong() const { return number || extension || password; }
    };
    // Cleans the number and the extension in place (punctuation removed,
    // a leading 1 of an 11-digit number dropped) and checks all three.
    static Check Validate(OptionsCopies& copies);

    // Writes the copies into the records and says what changed. Preferences
    // are written back whatever the account outcome.
    static OptionsOutcome Apply(const OptionsCopies& copies, Identity& identity, Preferences& prefs);

    // Do not disturb as it stands (off when there is none).
    static DoNotDisturbChoice TakeDoNotDisturb(const CDoNotDisturb* dnd);
    // Turns it on or off as chosen. A choice that is what the sheet showed
    // changes nothing, so a timed one keeps its end (and one that ended
    // while the sheet was open stays off).
    static void ApplyDoNotDisturb(const DoNotDisturbChoice& shown, const DoNotDisturbChoice& chosen,
                                  CDoNotDisturb& dnd);

    // The web pages of the sheet's buttons: sign-up, the account page and
    // the home page. Values from the records are percent-encoded.
    static QByteArray SignUpUrl(const Identity& identity, const QByteArray& versionText);
    static QByteArray AccountUrl(const Identity& identity, const QByteArray& password);
    static QByteArray HomeUrl(const Identity& identity, const QByteArray& password);
};

} // namespace zelto
