// A glowing halo drawn by the graphics processor, swirling faster and brighter as the call moves from
// listening to thinking to speaking. Where the page has no WebGL it draws nothing and takes no room away.

import { useEffect, useRef } from "react";
import { useDarkClass } from "@/kit/page-state";
import { mergeClassNames } from "@/kit/utils";
import { AURA_FALLBACK_COLOR, auraUniforms, createAuraRenderer, drawingSize, nextDrawingScale, type AuraRenderer } from "./aura-shader";
import type { AuraState } from "./call-format";
import { DEFAULT_REACT_IN_STATES, useAuraMotion } from "./use-aura-motion";

export type AuraSize = "icon" | "sm" | "md" | "lg" | "xl";

export const AURA_BOX: Record<AuraSize, number> = { icon: 24, sm: 56, md: 112, lg: 224, xl: 448 };

/** Frames timed at each drawing size; their median is the size's cost. */
const TIMED_FRAMES = 3;

export interface VoiceAuraProps {
  size?: AuraSize;
  state?: AuraState;
  color?: string;
  colorShift?: number;
  volume?: number;
  reactInStates?: readonly AuraState[];
  themeMode?: "light" | "dark";
  className?: string;
  /** Where the drawing happens; tests pass a recorder. */
  makeRenderer?: (canvas: HTMLCanvasElement) => AuraRenderer | null;
}

export function VoiceAura({
  size = "lg",
  state = "connecting",
  color = AURA_FALLBACK_COLOR,
  colorShift = 0.05,
  volume = 0,
  reactInStates = DEFAULT_REACT_IN_STATES,
  themeMode,
  className,
  makeRenderer = createAuraRenderer,
}: VoiceAuraProps) {
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const motion = useAuraMotion(state, volume, reactInStates);
  const pageDark = useDarkClass();
  const dark = themeMode ? themeMode === "dark" : pageDark;
  // The drawing loop reads the latest look without restarting.
  const look = useRef({ color, colorShift, dark });
  look.current = { color, colorShift, dark };

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    const renderer = makeRenderer(canvas);
    if (!renderer) return;
    // A few frames after each new size are timed to the end of their drawing, and the resolution comes
    // down while they cost more than the budget; the other frames are not waited on.
    let scale = 1;
    let timed: number[] = [];
    let timing = true;
    // The first frame at a size also builds the program and its buffers, so it is not counted.
    let untimed = 1;
    const fit = () => {
      const box = canvas.getBoundingClientRect();
      const { width, height } = drawingSize(box.width, box.height, window.devicePixelRatio, scale);
      renderer.resize(width, height);
      timed = [];
      timing = true;
      untimed = 1;
    };
    fit();
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(fit) : null;
    observer?.observe(canvas);
    const began = performance.now();
    let frame = 0;
    const draw = () => {
      const values = {
        speed: motion.speed.get(),
        scale: motion.scale.get(),
        amplitude: motion.amplitude.get(),
        frequency: motion.frequency.get(),
        brightness: motion.brightness.get(),
      };
      const start = performance.now();
      renderer.draw(auraUniforms(values, look.current), (start - began) / 1000);
      if (timing) {
        renderer.finish();
        if (untimed > 0) untimed -= 1;
        else timed.push(performance.now() - start);
        if (timed.length === TIMED_FRAMES) {
          const cost = [...timed].sort((a, b) => a - b)[Math.floor(TIMED_FRAMES / 2)];
          const next = nextDrawingScale(scale, cost);
          timing = false;
          if (next < scale) {
            scale = next;
            fit();
          }
        }
      }
      frame = requestAnimationFrame(draw);
    };
    frame = requestAnimationFrame(draw);
    return () => {
      cancelAnimationFrame(frame);
      observer?.disconnect();
      renderer.dispose();
    };
  }, [makeRenderer, motion]);

  const box = AURA_BOX[size];
  return (
    <div
      data-slot="voice-aura"
      data-aura-state={state}
      aria-hidden
      className={mergeClassNames("relative aspect-square max-h-full max-w-full", className)}
      style={{ height: box }}
    >
      <canvas ref={canvasRef} className="absolute inset-0 size-full" />
    </div>
  );
}
