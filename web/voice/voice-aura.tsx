// A glowing halo drawn by the graphics processor, swirling faster and brighter as the call moves from
// listening to thinking to speaking. Where the page has no WebGL it draws nothing and takes no room away.

import { useEffect, useRef } from "react";
import { useDarkClass } from "@/kit/page-state";
import { mergeClassNames } from "@/kit/utils";
import { AURA_FALLBACK_COLOR, auraUniforms, createAuraRenderer, drawingSize, type AuraRenderer } from "./aura-shader";
import type { AuraState } from "./call-format";
import { DEFAULT_REACT_IN_STATES, useAuraMotion } from "./use-aura-motion";

export type AuraSize = "icon" | "sm" | "md" | "lg" | "xl";

export const AURA_BOX: Record<AuraSize, number> = { icon: 24, sm: 56, md: 112, lg: 224, xl: 448 };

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
    const fit = () => {
      const box = canvas.getBoundingClientRect();
      const { width, height } = drawingSize(box.width, box.height, window.devicePixelRatio);
      renderer.resize(width, height);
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
      renderer.draw(auraUniforms(values, look.current), (performance.now() - began) / 1000);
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
