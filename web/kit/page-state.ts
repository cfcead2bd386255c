// What the effects follow on the page: whether the dark theme is on and whether the page can be seen.

import { useEffect, useState } from "react";

/** The dark theme as the root element's class says, followed as the class changes. */
export function useDarkClass(): boolean {
  const read = () => document.documentElement.classList.contains("dark");
  const [dark, setDark] = useState(read);
  useEffect(() => {
    const observer = new MutationObserver(() => setDark(read()));
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ["class"] });
    setDark(read());
    return () => observer.disconnect();
  }, []);
  return dark;
}

export function usePageVisible(): boolean {
  const read = () => document.visibilityState !== "hidden";
  const [visible, setVisible] = useState(read);
  useEffect(() => {
    const update = () => setVisible(read());
    document.addEventListener("visibilitychange", update);
    return () => document.removeEventListener("visibilitychange", update);
  }, []);
  return visible;
}

const REDUCED_MOTION = "(prefers-reduced-motion: reduce)";

/**
 * Whether the system asks for less motion, followed live (on GTK the web view derives it from the
 * desktop's animations switch).
 */
export function usePrefersReducedMotion(): boolean {
  const read = () => typeof window.matchMedia === "function" && window.matchMedia(REDUCED_MOTION).matches;
  const [reduced, setReduced] = useState(read);
  useEffect(() => {
    if (typeof window.matchMedia !== "function") return;
    const query = window.matchMedia(REDUCED_MOTION);
    const update = () => setReduced(query.matches);
    query.addEventListener("change", update);
    update();
    return () => query.removeEventListener("change", update);
  }, []);
  return reduced;
}
