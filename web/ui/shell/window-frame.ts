// Whether the window's title bar is drawn over the top of the page. Where it is, the window buttons sit
// in the page's top-left corner and the header keeps room for them while the sidebar is collapsed. GTK
// keeps its own title bar above the page, so nothing here is covered.
export const TITLE_BAR_OVERLAYS_PAGE = false;

/** Room kept free on the left of the header for the window buttons, in pixels. */
export const WINDOW_BUTTONS_INSET_PX = 80;
