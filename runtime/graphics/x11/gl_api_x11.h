// GL on X11: Mesa's or the driver's header, with every enumerant the GL 2D driver uses.
#pragma once

#include <GL/gl.h>
