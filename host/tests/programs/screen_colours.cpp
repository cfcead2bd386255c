// Prints how many distinct colours the X screen shows ($DISPLAY's root window, with every window on it),
// so that a test without hooks into the program can tell a painted window from an empty screen.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <unordered_set>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "screen_colours: cannot open the display\n");
    return 2;
  }
  Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  XImage* image = XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) {
    std::fprintf(stderr, "screen_colours: cannot read the screen\n");
    return 2;
  }
  std::unordered_set<unsigned long> colours;
  for (int y = 0; y < attributes.height; y += 2) {
    for (int x = 0; x < attributes.width; x += 2) colours.insert(XGetPixel(image, x, y));
  }
  std::printf("%zu\n", colours.size());
  XDestroyImage(image);
  XCloseDisplay(display);
  return 0;
}
