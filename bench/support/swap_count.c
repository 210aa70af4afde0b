/* Preloaded into the panel (LD_PRELOAD) by stream_bench: counts the frames it
 * draws, and the processor time its drawing thread spends in the swap. Every
 * SDL_GL_SwapWindow goes on to the next definition (the granted_vsync library
 * when that is preloaded after this one, SDL otherwise); then the count so far
 * and the thread's processor time inside the swaps so far, in nanoseconds, are
 * written at the start of the file named by SWAP_COUNT_FILE as
 * "COUNT NANOSECONDS", padded with spaces.
 *
 * With a software renderer (llvmpipe, as under Xvfb) the frame's triangles are
 * rasterized when the swap flushes them, so the swap's processor time is most
 * of what drawing a frame costs. granted_vsync's wait for the next tick sleeps,
 * and sleeping costs no processor time. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <SDL.h>

static long long thread_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

void SDL_GL_SwapWindow(SDL_Window* window) {
    static void (*next_swap)(SDL_Window*);
    static long long swaps;
    static long long swap_ns;
    static int fd = -2;
    if (next_swap == NULL) *(void**)&next_swap = dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    const long long before = thread_ns();
    next_swap(window);
    swap_ns += thread_ns() - before;
    ++swaps;
    if (fd == -2) {
        const char* path = getenv("SWAP_COUNT_FILE");
        fd = path != NULL ? open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
    }
    if (fd >= 0) {
        char text[48];
        int length = snprintf(text, sizeof text, "%-20lld %-20lld\n", swaps, swap_ns);
        if (pwrite(fd, text, (size_t)length, 0) != length) {
            /* A count not written is read as the last one: the figures come out low. */
        }
    }
}
