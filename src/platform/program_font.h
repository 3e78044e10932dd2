#pragma once

#include <QFont>
#include <QStringList>
#include <thread>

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

// Reads the system's font configuration and font caches on a thread of its own,
// from construction on: the program's first font asks Qt for the whole font
// database, which waits for them, and meanwhile the main thread connects to the
// display and builds the application object. wait() (or the destructor) joins.
class FontSetUp {
  public:
    FontSetUp();
    ~FontSetUp() { wait(); }
    FontSetUp(const FontSetUp&) = delete;
    FontSetUp& operator=(const FontSetUp&) = delete;
    void wait();

  private:
    std::thread thread_;
};

}  // namespace platform
