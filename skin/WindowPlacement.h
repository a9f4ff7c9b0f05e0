#pragma once

#include <QGuiApplication>

namespace zelto {

// Whether the program places its windows itself. Wayland compositors place
// windows themselves and move them only on the window's request
// (QWindow::startSystemMove), so a skinned window without a caption asks
// for a system move when its body is dragged there, and keeps no position
// of its own.
inline bool CanPlaceWindows()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace zelto
