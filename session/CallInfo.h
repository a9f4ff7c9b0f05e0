#pragma once

#include <QByteArray>

namespace zelto {

// The fields of the last call event the server sent.
struct CallInfo {
    QByteArray SRCIP;
    QByteArray CALLERID;
    QByteArray CONFHD;
    QByteArray CALLHD;
    QByteArray DNIS;
    QByteArray FRM;
};

} // namespace zelto
