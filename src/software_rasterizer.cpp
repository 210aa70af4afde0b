#include "software_rasterizer.hpp"

#include <cstdlib>

// The variable is Mesa's: on Windows the OpenGL driver is the system's
// (under Wine, Mesa reads the environment Wine itself was started with).

void rasterize_on_main_thread() {
#ifndef _WIN32
    setenv("LP_NUM_THREADS", "0", 0);
#endif
}
