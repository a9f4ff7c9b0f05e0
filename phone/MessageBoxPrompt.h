#pragma once

#include "base/UserPrompt.h"

namespace zelto {

// The user prompt of the GUI: modal message boxes titled "Zelto Phone",
// their texts shown as plain text (never as markup). A question has Yes and
// No with No the default, or Yes through AskYesNoDefaultYes.
class CMessageBoxPrompt : public IUserPrompt {
public:
    void ShowMessage(const QByteArray& text) override;
    bool AskYesNo(const QByteArray& text) override;
    bool AskYesNoDefaultYes(const QByteArray& text) override;
    bool AskUpgrade() override;
};

} // namespace zelto
