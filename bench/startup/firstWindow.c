/* Waits on the X display for the first top-level window to be shown and prints that moment as
 * epoch milliseconds, then exits. Started before the program being timed. */
#include <X11/Xlib.h>
#include <stdio.h>
#include <sys/time.h>

int main(void)
{
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "firstWindow: cannot open the display\n");
        return 2;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    puts("ready");
    fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && !event.xmap.override_redirect) {
            struct timeval now;
            gettimeofday(&now, NULL);
            printf("%lld\n", (long long)now.tv_sec * 1000 + now.tv_usec / 1000);
            return 0;
        }
    }
}
