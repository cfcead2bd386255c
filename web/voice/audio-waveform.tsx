// A row of bars that follows a voice: a level handed in, an analyser handed in, or, when neither is
// given, the microphone itself. While audio is processed it shows a gentle synthetic wave instead.

import { useEffect, useRef, useState } from "react";
import { mergeClassNames } from "@/kit/utils";
import {
  barCount,
  barShape,
  blendBars,
  edgeFade,
  processingBars,
  PROCESSING_STEP,
  pushHistory,
  shrinkBars,
  spectrumValue,
  staticBarsFromLevel,
  staticBarsFromSpectrum,
  visibleBars,
  waveformLabel,
  levelValue,
  type WaveformMode,
} from "./waveform-bars";

export interface AudioWaveformProps {
  active?: boolean;
  processing?: boolean;
  deviceId?: string;
  analyser?: AnalyserNode;
  level?: number;
  barWidth?: number;
  barGap?: number;
  barRadius?: number;
  barColor?: string;
  fadeEdges?: boolean;
  fadeWidth?: number;
  barHeight?: number;
  height?: number;
  sensitivity?: number;
  smoothingTimeConstant?: number;
  fftSize?: number;
  historySize?: number;
  updateRate?: number;
  mode?: WaveformMode;
  onError?: (error: Error) => void;
  onStreamReady?: (stream: MediaStream) => void;
  onStreamEnd?: () => void;
  className?: string;
}

/** The microphone as an analyser while `wanted`; nothing is opened when a level or analyser is given. */
function useMicrophoneAnalyser(wanted: boolean, props: AudioWaveformProps): AnalyserNode | null {
  const [analyser, setAnalyser] = useState<AnalyserNode | null>(null);
  const { deviceId, fftSize = 256, smoothingTimeConstant = 0.8 } = props;
  const callbacks = useRef(props);
  callbacks.current = props;
  useEffect(() => {
    if (!wanted) return;
    let stream: MediaStream | null = null;
    let context: AudioContext | null = null;
    let gone = false;
    const audio = { echoCancellation: true, noiseSuppression: true, autoGainControl: true, ...(deviceId ? { deviceId: { exact: deviceId } } : {}) };
    navigator.mediaDevices
      .getUserMedia({ audio })
      .then((opened) => {
        if (gone) {
          for (const track of opened.getTracks()) track.stop();
          return;
        }
        stream = opened;
        context = new AudioContext();
        const node = context.createAnalyser();
        node.fftSize = fftSize;
        node.smoothingTimeConstant = smoothingTimeConstant;
        context.createMediaStreamSource(opened).connect(node);
        setAnalyser(node);
        callbacks.current.onStreamReady?.(opened);
      })
      .catch((error: unknown) => callbacks.current.onError?.(error instanceof Error ? error : new Error(String(error))));
    return () => {
      gone = true;
      setAnalyser(null);
      if (stream) {
        for (const track of stream.getTracks()) track.stop();
        callbacks.current.onStreamEnd?.();
      }
      void context?.close();
    };
  }, [wanted, deviceId, fftSize, smoothingTimeConstant]);
  return analyser;
}

export function AudioWaveform(props: AudioWaveformProps) {
  const {
    active = false,
    processing = false,
    level,
    barWidth = 3,
    barGap = 1,
    barRadius = 1.5,
    barColor,
    fadeEdges = true,
    fadeWidth = 24,
    barHeight = 4,
    height = 64,
    sensitivity = 1,
    historySize = 60,
    updateRate = 30,
    mode = "static",
    className,
  } = props;
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const hasLevel = typeof level === "number";
  const microphone = useMicrophoneAnalyser(active && !hasLevel && !props.analyser, props);
  const analyser = hasLevel ? null : (props.analyser ?? microphone);
  // The animation loop reads the latest inputs without restarting.
  const inputs = useRef({ active, processing, level, analyser });
  inputs.current = { active, processing, level, analyser };

  useEffect(() => {
    const canvas = canvasRef.current;
    const context = canvas?.getContext("2d") ?? null;
    if (!canvas || !context) return;
    let bars: number[] = [];
    let lastReal: number[] = [];
    let waveTime = 0;
    let blendFrame = 0;
    let lastUpdate = -Infinity;
    let changed = true;
    let frame = 0;
    let spectrum: Uint8Array<ArrayBuffer> | null = null;

    const step = (now: number) => {
      const box = canvas.getBoundingClientRect();
      const ratio = window.devicePixelRatio || 1;
      const width = Math.round(box.width * ratio);
      const tall = Math.round(height * ratio);
      if (canvas.width !== width || canvas.height !== tall) {
        canvas.width = width;
        canvas.height = tall;
        changed = true;
      }
      const count = barCount(box.width, barWidth, barGap);
      const { active, processing, level, analyser } = inputs.current;
      if (active) {
        if (now - lastUpdate >= updateRate) {
          lastUpdate = now;
          if (typeof level === "number") {
            bars = mode === "static" ? staticBarsFromLevel(level, sensitivity, count) : pushHistory(bars, levelValue(level, sensitivity), historySize);
          } else if (analyser) {
            if (spectrum?.length !== analyser.frequencyBinCount) spectrum = new Uint8Array(analyser.frequencyBinCount);
            analyser.getByteFrequencyData(spectrum);
            bars = mode === "static" ? staticBarsFromSpectrum(spectrum, sensitivity, count) : pushHistory(bars, spectrumValue(spectrum, sensitivity), historySize);
          }
          lastReal = bars;
          blendFrame = 0;
          changed = true;
        }
      } else if (processing) {
        waveTime += PROCESSING_STEP;
        blendFrame += 1;
        bars = blendBars(visibleBars(lastReal, count, mode).map((value) => value ?? 0), processingBars(count, waveTime), blendFrame);
        changed = true;
      } else if (bars.length > 0) {
        bars = shrinkBars(bars) ?? [];
        lastReal = bars;
        changed = true;
      }
      if (changed) draw(context, box.width, count, ratio);
      changed = false;
      frame = requestAnimationFrame(step);
    };

    const draw = (ctx: CanvasRenderingContext2D, width: number, count: number, ratio: number) => {
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      ctx.clearRect(0, 0, width, height);
      const colour = barColor ?? getComputedStyle(canvas).color;
      ctx.fillStyle = colour;
      if (bars.length === 0) {
        // Idle: a dotted line through the middle.
        ctx.globalAlpha = 0.4;
        for (let x = barWidth / 2; x < width; x += barWidth + barGap + 3) {
          ctx.beginPath();
          ctx.arc(x, height / 2, 1, 0, Math.PI * 2);
          ctx.fill();
        }
        ctx.globalAlpha = 1;
        return;
      }
      visibleBars(bars, count, mode).forEach((value, i) => {
        if (value === null) return;
        const shape = barShape(i, value, { barWidth, barGap, barHeight, height });
        const fade = fadeEdges ? edgeFade((shape.x + barWidth / 2) / width, fadeWidth, width) : 1;
        ctx.globalAlpha = shape.opacity * fade;
        ctx.beginPath();
        ctx.roundRect(shape.x, shape.y, barWidth, shape.height, barRadius);
        ctx.fill();
      });
      ctx.globalAlpha = 1;
    };

    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [barWidth, barGap, barRadius, barColor, fadeEdges, fadeWidth, barHeight, height, sensitivity, historySize, updateRate, mode]);

  return (
    <canvas
      ref={canvasRef}
      data-slot="audio-waveform"
      role="img"
      aria-label={waveformLabel(active, processing)}
      className={mergeClassNames("block w-full", className)}
      style={{ height }}
    />
  );
}
