#pragma once

// The phone window's stand-in for tests of the controller and of calls:
// keeps every message posted to it.

#include "platform/MessageWindow.h"
#include "platform/UserMessages.h"

#include <QList>

namespace zelto::test {

// Keeps what the controller posts to the phone window.
class PhoneRecorder : public CMessageWindow {
public:
    QList<zelto::WindowMessage> got;
    QList<zelto::WindowMessage> of(uint32_t id) const
    {
        QList<zelto::WindowMessage> r;
        for (const auto& m : got)
            if (m.id == id)
                r << m;
        return r;
    }
    int count(uint32_t id) const { return static_cast<int>(of(id).size()); }
    QList<LPARAM> states() const
    {
        QList<LPARAM> s;
        for (const auto& m : of(WM_STATE_TRANSITION))
            s << m.lParam;
        return s;
    }

protected:
    LRESULT DefaultHandler(const zelto::WindowMessage& m) override
    {
        got << m;
        return 0;
    }
};

} // namespace zelto::test
