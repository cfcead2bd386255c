// Whether the window's title bar is drawn over the top of the page. Where it is, the window buttons sit in
// the page's top corners, on the sides the desktop puts them, and the host tells the page their widths
// through the root's CSS variables --window-buttons-left and --window-buttons-right (0px, or unset outside
// the desktop shell, for a side without buttons). The header keeps room for them.
export const TITLE_BAR_OVERLAYS_PAGE = true;

/** Room kept free on the left of the header for the window buttons, while the sidebar is collapsed. */
export const WINDOW_BUTTONS_LEFT = "var(--window-buttons-left, 0px)";

/**
 * Room kept free on the right of the header. The header starts 8 px below and ends 8 px left of the
 * window's edges, so that much of the buttons' width is already free.
 */
export const WINDOW_BUTTONS_RIGHT = "max(0px, calc(var(--window-buttons-right, 0px) - 8px))";
