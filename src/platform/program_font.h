#pragma once

#include <QFont>
#include <QStringList>

namespace platform {

// The program's own face, "Lanling UI": the characters of the program's texts cut
// from WenQuanYi Micro Hei at build time, so that showing the first window reads a
// few kilobytes instead of megabytes of a CJK face. Text not known beforehand (a
// stream's title) falls back to the whole face.
//
// The families to ask for: the own face, then the whole one. Registers the own
// face the first time.
QStringList uiFontFamilies();

// The program's window font at `pixelSize`.
QFont uiFont(int pixelSize);

}  // namespace platform
