#pragma once

// The one recording stand-in for the user's prompt (message boxes and
// yes/no questions), for every test of code that asks the user.

#include "base/UserPrompt.h"

#include <QByteArrayList>
#include <QList>

namespace zelto::test {

class FakePrompt : public IUserPrompt {
public:
    void ShowMessage(const QByteArray& text) override { messages << text; }
    bool AskYesNo(const QByteArray& text) override
    {
        asked << text;
        return answers.isEmpty() ? answer : answers.takeFirst();
    }
    // The questions asked with Yes the default (each also in the list above).
    QByteArrayList yesDefault;
    bool AskYesNoDefaultYes(const QByteArray& text) override
    {
        yesDefault << text;
        return AskYesNo(text);
    }
    // The upgrade prompt: counted, answered with `upgrade`.
    int upgradeAsked = 0;
    bool upgrade = false;
    bool AskUpgrade() override
    {
        ++upgradeAsked;
        return upgrade;
    }
    bool answer = false;
    // Answers for the next questions in turn, before `answer`.
    QList<bool> answers;
    QByteArrayList asked;
    QByteArrayList messages;
};

} // namespace zelto::test
