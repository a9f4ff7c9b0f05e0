#pragma once

#include "base/UserPrompt.h"

namespace zelto {

// The user prompt of the GUI: modal message boxes titled "Zelto Phone".
// A question has Yes and No with No the default.
class CMessageBoxPrompt : public IUserPrompt {
public:
    void ShowMessage(const QByteArray& text) override;
    bool AskYesNo(const QByteArray& text) override;
    bool AskUpgrade() override;
};

} // namespace zelto
