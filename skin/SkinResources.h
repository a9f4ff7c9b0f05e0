#pragma once

#include <QIcon>
#include <QString>

namespace zelto {

// The compiled-in pictures and icons of the skin, and the fonts the skinned
// windows draw with. Init makes the picture resources available (they live
// in a static library, so they must be pulled in by name); InstallFonts
// maps the face "Arial" of the skin to the metric-compatible Liberation
// Sans, so that texts wrap and cut the same on every machine.
namespace SkinResources {

void Init();

// An icon resource by number (128, 168, 169, 170, 312) with both its
// sizes, so that a screen of twice the density gets the sharp one.
QIcon Icon(int number);

// Adds the Liberation Sans files (regular and bold) to the application's
// fonts and substitutes them for "Arial". Needs a QGuiApplication. Returns
// false when the font files were not found (the system's own match for
// "Arial" is used then).
bool InstallFonts();

// The family the skin's "Arial" resolves to after InstallFonts.
QString ArialFamily();

} // namespace SkinResources

} // namespace zelto
