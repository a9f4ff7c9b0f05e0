#pragma once

#include "call/CallEngine.h"
#include "call/LinphoneSettings.h"

#include <QByteArray>

#include <cstddef>

#include <memory>

namespace zelto {

// The program's SIP engine lives in a module of its own ("zelto-callengine.so"
// beside the program), loaded the first time an engine is made: liblinphone
// and the 150 libraries it needs are neither loaded nor relocated before the
// phone's first paint. Null, with why in error, when the module or its
// libraries cannot be loaded.
std::unique_ptr<ICallEngine> LoadLinphoneEngine(const LinphoneSettings& settings,
                                                QByteArray* error = nullptr);

// The module's bytes when the program carries it inside itself: the program
// is then one file, so an update that replaces it brings the matching
// engine along, and a package installs no module of its own. Loaded from
// memory; without an image the module file beside the program is loaded.
void SetEngineModuleImage(const unsigned char* data, std::size_t size);

// Gives back the pages that loading the module and starting its engine read
// once and leave mapped: the relocation and symbol tables and the start-up
// code of the module and of the libraries it brought in, and the module's
// image in the program. Whatever the engine runs later maps its pages again
// from the page cache. Returns the bytes given back (0 before a load).
std::size_t ReleaseEngineLoadPages();

// The module's one entry point.
using CreateCallEngineFunction = ICallEngine* (*)(const LinphoneSettings& settings);
inline constexpr char kCreateCallEngineSymbol[] = "zelto_create_call_engine";
inline constexpr char kCallEngineModuleName[] = "zelto-callengine.so";

} // namespace zelto
