#pragma once

#include <QByteArray>

namespace zelto {

// How the controller puts a message in front of the user. The GUI installs
// message boxes; without a GUI (tests, a headless start) the default only
// traces and answers "no", so nothing ever blocks.
class IUserPrompt {
public:
    virtual ~IUserPrompt() = default;
    // A text with an OK button.
    virtual void ShowMessage(const QByteArray& text) = 0;
    // A text with Yes and No buttons, No the default (Enter says no); true
    // for Yes. For questions whose "yes" loses something (delete, exit).
    virtual bool AskYesNo(const QByteArray& text) = 0;
    // The same with Yes the default, for a question that only confirms what
    // the person just chose to do (adding the contacts of a vCard file they
    // opened). A prompt without buttons answers as AskYesNo does.
    virtual bool AskYesNoDefaultYes(const QByteArray& text) { return AskYesNo(text); }
    // The upgrade prompt: true to upgrade now. Without a GUI: later.
    virtual bool AskUpgrade() { return false; }
};

} // namespace zelto
