// GL for the modules that call it besides the context layer (the GL 2D driver): the window
// system's GL header, picked by the build (KILN_GL_API_HEADER: x11/gl_api_x11.h, win32/gl_api_win32.h).
#pragma once

#include KILN_GL_API_HEADER
