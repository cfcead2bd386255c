// The aura's five moving values: how fast it swirls, how large it is, how far and how often its edge
// waves, and how bright it glows, each following the call's state and, in the reacting states, the voice.

import { animate, useMotionValue, type AnimationPlaybackControls, type MotionValue } from "motion/react";
import { useEffect, useMemo } from "react";
import type { AuraState } from "./call-format";

export interface AuraValues {
  speed: number;
  scale: number;
  amplitude: number;
  frequency: number;
  brightness: number;
}

export const AURA_START: AuraValues = { speed: 10, scale: 0.2, amplitude: 2, frequency: 0.5, brightness: 1.5 };

/** Where a state moves the values; a pulsing brightness swings between its two ends without end. */
export interface AuraTarget {
  speed: number;
  scale: number;
  amplitude: number;
  frequency: number;
  brightness: number | readonly [number, number];
  /** The scale springs into place instead of easing. */
  springScale: boolean;
}

const AT_REST: AuraTarget = { speed: 10, scale: 0.2, amplitude: 1.2, frequency: 0.4, brightness: 1, springScale: false };
const LISTENING: AuraTarget = { speed: 20, scale: 0.3, amplitude: 1, frequency: 0.7, brightness: [1.5, 2], springScale: true };
const THINKING: AuraTarget = { speed: 30, scale: 0.3, amplitude: 0.5, frequency: 1, brightness: [0.5, 2.5], springScale: false };
const SPEAKING: AuraTarget = { speed: 70, scale: 0.3, amplitude: 0.75, frequency: 1.25, brightness: 1.5, springScale: false };

const TARGETS: Record<AuraState, AuraTarget> = {
  idle: AT_REST,
  failed: AT_REST,
  disconnected: AT_REST,
  listening: LISTENING,
  "pre-connect-buffering": LISTENING,
  thinking: THINKING,
  connecting: THINKING,
  initializing: THINKING,
  speaking: SPEAKING,
};

export const auraTarget = (state: AuraState): AuraTarget => TARGETS[state];

export const DEFAULT_REACT_IN_STATES: readonly AuraState[] = ["speaking"];

/** The scale the voice pushes the aura to, or null when the voice does not move it now. */
export function volumeScale(state: AuraState, volume: number, reactInStates: readonly AuraState[], scaleMoving: boolean): number | null {
  if (!reactInStates.includes(state) || !(volume > 0) || scaleMoving) return null;
  return 0.2 + 0.2 * Math.min(1, volume);
}

const MOVE = { duration: 0.5, ease: "easeOut" } as const;
const SPRING = { type: "spring", duration: 1, bounce: 0.35 } as const;
const PULSE = { duration: 0.35, ease: "easeOut", repeat: Infinity, repeatType: "reverse" } as const;

export type AuraMotion = { [K in keyof AuraValues]: MotionValue<number> };

export function useAuraMotion(state: AuraState, volume: number, reactInStates: readonly AuraState[] = DEFAULT_REACT_IN_STATES): AuraMotion {
  const speed = useMotionValue(AURA_START.speed);
  const scale = useMotionValue(AURA_START.scale);
  const amplitude = useMotionValue(AURA_START.amplitude);
  const frequency = useMotionValue(AURA_START.frequency);
  const brightness = useMotionValue(AURA_START.brightness);

  useEffect(() => {
    const target = auraTarget(state);
    speed.jump(target.speed);
    const running: AnimationPlaybackControls[] = [
      animate(scale, target.scale, target.springScale ? SPRING : MOVE),
      animate(amplitude, target.amplitude, MOVE),
      animate(frequency, target.frequency, MOVE),
    ];
    if (typeof target.brightness === "number") {
      running.push(animate(brightness, target.brightness, MOVE));
    } else {
      const [low, high] = target.brightness;
      running.push(animate(brightness, [low, high], PULSE));
    }
    return () => {
      for (const controls of running) controls.stop();
    };
  }, [state, speed, scale, amplitude, frequency, brightness]);

  useEffect(() => {
    const next = volumeScale(state, volume, reactInStates, scale.isAnimating());
    if (next !== null) scale.jump(next);
  }, [state, volume, reactInStates, scale]);

  return useMemo(() => ({ speed, scale, amplitude, frequency, brightness }), [speed, scale, amplitude, frequency, brightness]);
}
