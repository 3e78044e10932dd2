#pragma once

// What the engine's fuzz targets check their readers' results with. Titles are
// checked with the engine's own strict UTF-8 test, which its unit test holds to
// a table of the forms UTF-8 forbids.
#include "engine/reader/utf8.h"

inline void check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}
