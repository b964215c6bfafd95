// GL on Windows. Its header needs <windows.h>, which defines names such as DrawState as macros.
#pragma once

#include <windows.h>

#include <GL/gl.h>

// The GL headers of Windows stop at GL 1.1; the drivers there have every later enumerant all the same.
#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif
