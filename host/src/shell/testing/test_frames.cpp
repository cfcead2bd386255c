#include "shell/testing/test_frames.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace morvo::shell {

namespace {

constexpr gint64 kWatchMicroseconds = 4 * G_USEC_PER_SEC;

struct Watch {
  GtkWidget* window;
  WebKitWebView* view;
  gint64 mapped_at = 0;
  bool snapshot_pending = false;
  bool done = false;
};

void print_frame(const Watch& watch, const char* what, GdkPixbuf* frame);

// The share of sampled pixels whose luminance is above 80 %.
double light_share(GdkPixbuf* frame) {
  const int width = gdk_pixbuf_get_width(frame);
  const int height = gdk_pixbuf_get_height(frame);
  const int stride = gdk_pixbuf_get_rowstride(frame);
  const int channels = gdk_pixbuf_get_n_channels(frame);
  const guchar* pixels = gdk_pixbuf_read_pixels(frame);
  long light = 0;
  long total = 0;
  for (int y = 0; y < height; y += 4) {
    for (int x = 0; x < width; x += 4) {
      const guchar* p = pixels + y * stride + x * channels;
      const double luminance = (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255.0;
      if (luminance > 0.8) ++light;
      ++total;
    }
  }
  return total ? static_cast<double>(light) / total : 0;
}

void print_frame(const Watch& watch, const char* what, GdkPixbuf* frame) {
  std::printf("MORVO-FRAME {\"ms\":%lld,\"%s\":%.3f}\n",
              static_cast<long long>((g_get_monotonic_time() - watch.mapped_at) / 1000), what, light_share(frame));
  std::fflush(stdout);
}

void snapshot_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  watch->snapshot_pending = false;
  if (cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    if (GdkPixbuf* frame = width && height ? gdk_pixbuf_get_from_surface(surface, 0, 0, width, height) : nullptr) {
      print_frame(*watch, "page", frame);
      g_object_unref(frame);
    }
    cairo_surface_destroy(surface);
  }
  if (watch->done) delete watch;
}

gboolean sample(gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  GdkWindow* gdk = gtk_widget_get_window(watch->window);
  if (!gdk || !gdk_window_is_viewable(gdk)) return G_SOURCE_CONTINUE;
  const gint64 now = g_get_monotonic_time();
  if (!watch->mapped_at) watch->mapped_at = now;
  if (now - watch->mapped_at > kWatchMicroseconds) {
    watch->done = true;
    if (!watch->snapshot_pending) delete watch;
    return G_SOURCE_REMOVE;
  }
  // The page's own pixels as the view last composed them: the view cannot be drawn offscreen like the
  // window (its layers are GL), and a read back from the X server comes back black.
  if (!watch->snapshot_pending) {
    watch->snapshot_pending = true;
    webkit_web_view_get_snapshot(watch->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 snapshot_done, watch);
  }
  // What GTK paints into the window at this moment: the window's background, and the web view's last
  // frame once it has one. Read back from the X server instead, a GL-drawn view comes back black.
  const int width = gtk_widget_get_allocated_width(watch->window);
  const int height = gtk_widget_get_allocated_height(watch->window);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(watch->window, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  if (GdkPixbuf* frame = gdk_pixbuf_get_from_surface(surface, 0, 0, width, height)) {
    print_frame(*watch, "window", frame);
    g_object_unref(frame);
  }
  cairo_surface_destroy(surface);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void watch_first_frames(GtkWidget* window, WebKitWebView* view) {
  // Above the default priority, so that sampling keeps up while the page loads.
  g_timeout_add_full(G_PRIORITY_HIGH, 10, sample, new Watch{window, view}, nullptr);
}

}  // namespace morvo::shell
