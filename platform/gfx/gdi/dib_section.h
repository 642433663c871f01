#pragma once

#include <windows.h>

// 32-bit pixels in memory that GDI draws into and copies from, the top row
// first, as a pixel image's: the engine's targets and the window's
// surface. GDI may refuse them: then the section or `bits` is null.
HBITMAP TopDownSection(int width, int height, void*& bits);
