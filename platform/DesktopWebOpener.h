#pragma once

namespace zelto {

// Installs the desktop's default browser as the program's web opener.
void InstallDesktopWebOpener();

} // namespace zelto
