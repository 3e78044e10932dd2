#pragma once

#include <QIcon>

// The program's globe, for its windows and its tray icon.
QIcon programIcon();
