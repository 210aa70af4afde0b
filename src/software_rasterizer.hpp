#pragma once
// How vedrik asks Mesa's software rasterizer to draw, set in main before
// SDL_Init.

// Mesa's software rasterizer (llvmpipe, under Xvfb and without a GPU) starts
// one rasterizer thread per processor and hands every drawn frame to them;
// the panel's frames are small, and for them the hand-off costs more than it
// saves: a drawn panel frame costs about the same processor time either way,
// and the threads' wake-ups come on top. Sets LP_NUM_THREADS=0,
// rasterizing on the main thread, unless the user chose otherwise; other
// drivers ignore the variable. Before SDL_Init.
void rasterize_on_main_thread();
