// The aura's drawing: one quad covering the canvas and a fragment shader that accumulates displaced,
// blurred copies of a circle. The values that steer it arrive as uniforms; without WebGL nothing is drawn.

import type { AuraValues } from "./use-aura-motion";

export const AURA_FALLBACK_COLOR = "#1FD5F9";

export type AuraUniforms = {
  uSpeed: number;
  uBlur: number;
  uScale: number;
  uShape: number;
  uFrequency: number;
  uAmplitude: number;
  uBloom: number;
  uMix: number;
  uSpacing: number;
  uColorShift: number;
  uVariance: number;
  uSmoothing: number;
  uMode: number;
  uColor: readonly [number, number, number];
};

/** "#rgb" or "#rrggbb" as three 0-to-1 components; anything else is the fallback colour. */
export function parseAuraColor(color: string): readonly [number, number, number] {
  const short = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/i.exec(color);
  const long = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(color);
  const parts = long ? long.slice(1) : short ? short.slice(1).map((digit) => digit + digit) : null;
  if (!parts) return parseAuraColor(AURA_FALLBACK_COLOR);
  return [parseInt(parts[0], 16) / 255, parseInt(parts[1], 16) / 255, parseInt(parts[2], 16) / 255];
}

export function auraUniforms(values: AuraValues, options: { color: string; colorShift: number; dark: boolean }): AuraUniforms {
  return {
    uSpeed: values.speed,
    uBlur: 0.2,
    uScale: values.scale,
    uShape: 1,
    uFrequency: values.frequency,
    uAmplitude: values.amplitude,
    uBloom: 0,
    uMix: values.brightness,
    uSpacing: 0.5,
    uColorShift: options.colorShift,
    uVariance: 0.1,
    uSmoothing: 1,
    uMode: options.dark ? 0 : 1,
    uColor: parseAuraColor(options.color),
  };
}

/**
 * The canvas's drawing size: its box at the device pixel ratio, capped at 2, times the drawing scale
 * (1 wherever the drawing keeps within its budget; see `nextDrawingScale`).
 */
export function drawingSize(width: number, height: number, devicePixelRatio: number, scale = 1): { width: number; height: number } {
  const ratio = Math.min(2, Math.max(1, devicePixelRatio || 1)) * scale;
  return { width: Math.max(1, Math.round(width * ratio)), height: Math.max(1, Math.round(height * ratio)) };
}

/** What one frame of the aura may cost the page's thread, and the least share of its resolution it keeps. */
export const AURA_FRAME_BUDGET_MS = 4;
export const AURA_LEAST_SCALE = 0.25;

/**
 * The drawing scale after frames at `scale` took `costMs` each. A graphics processor draws the halo in a
 * fraction of the budget and keeps the full resolution; where GL runs in software (a machine without one)
 * a frame at full resolution takes tens of milliseconds of the page's thread, which then answers
 * everything else late. The cost follows the pixel count, so the side shrinks by the root of the excess.
 * The halo is a soft glow, so fewer pixels scaled up look nearly the same.
 */
export function nextDrawingScale(scale: number, costMs: number): number {
  if (costMs <= AURA_FRAME_BUDGET_MS) return scale;
  return Math.max(AURA_LEAST_SCALE, scale * Math.sqrt(AURA_FRAME_BUDGET_MS / costMs));
}

const VERTEX = `
attribute vec2 aPosition;
void main() { gl_Position = vec4(aPosition, 0.0, 1.0); }
`;

const FRAGMENT = `
precision highp float;
uniform vec2 uResolution;
uniform float uTime;
uniform float uSpeed, uBlur, uScale, uShape, uFrequency, uAmplitude, uBloom, uMix, uSpacing, uColorShift, uVariance, uSmoothing, uMode;
uniform vec3 uColor;

vec2 rotate(vec2 p, float a) { float c = cos(a), s = sin(a); return vec2(c * p.x - s * p.y, s * p.x + c * p.y); }

vec3 hueShift(vec3 color, float turns) {
  const vec3 k = vec3(0.57735);
  float a = turns * 6.2831853;
  float c = cos(a);
  return color * c + cross(k, color) * sin(a) + k * dot(k, color) * (1.0 - c);
}

vec2 turbulence(vec2 p, float t) {
  float freq = mix(2.0, 15.0, clamp(uFrequency, 0.0, 1.0));
  float amp = uAmplitude;
  for (int i = 0; i < 4; i++) {
    float layer = float(i);
    vec2 q = rotate(p, 0.7 + layer * 1.9);
    float wave = sin(q.x * freq + t + layer * 1.7);
    p += rotate(vec2(0.0, 1.0), 0.7 + layer * 1.9) * wave * amp * 0.025 * (1.0 - uVariance * wave * wave);
    freq *= 1.4;
    amp *= 0.7 + uVariance;
  }
  return p;
}

float luminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

float noise(vec2 co) { return fract(sin(dot(co, vec2(12.9898, 78.233))) * 43758.5453); }

void main() {
  vec2 p = (gl_FragCoord.xy - 0.5 * uResolution) / min(uResolution.x, uResolution.y);
  float t = uTime * 0.5 * 0.1 * uSpeed;
  vec3 sum = vec3(0.0);
  float light = 0.0;
  vec2 previous = turbulence(p, t);
  for (int i = 0; i < 36; i++) {
    float step = float(i) / 36.0;
    vec2 q = turbulence(p, t + step * uSpacing * 6.2831853);
    float moved = length(q - previous);
    previous = q;
    float edge = uShape > 1.5 ? abs(q.y) : abs(length(q) - uScale);
    float blur = 0.006 + uBlur * 0.03 + moved * 2.0 * uSmoothing;
    float near = blur / (edge + blur);
    float glow = near * near * 0.05;
    sum += hueShift(uColor, step * 0.3 * uColorShift) * glow;
    light += glow;
  }
  vec3 color;
  float alpha;
  if (uMode < 0.5) {
    color = (sum + sum * sum * uBloom) * 1.2;
    color = 4.0 * color / (1.0 + 4.0 * color);
    alpha = luminance(color);
    color *= uMix;
    alpha *= uMix;
  } else {
    float mapped = 2.0 * light / (1.0 + 2.0 * light);
    vec3 tint = hueShift(uColor, 0.0);
    float grey = luminance(tint);
    color = clamp(mix(vec3(grey), tint, 3.0), 0.0, 1.0);
    alpha = 1.5 * mapped;
    if (uMix < 1.0) alpha *= max(0.5, uMix);
  }
  // The halo fades out before the canvas's edges, so its square never shows.
  alpha *= smoothstep(0.5, 0.38, length(p));
  float dither = (noise(gl_FragCoord.xy + uTime) - 0.5) / 255.0;
  gl_FragColor = vec4(clamp(color + dither, 0.0, 1.0), clamp(alpha + dither * step(0.004, alpha), 0.0, 1.0));
}
`;

export interface AuraRenderer {
  draw(uniforms: AuraUniforms, seconds: number): void;
  /** Returns once everything drawn so far is done, so a frame's cost can be timed. */
  finish(): void;
  resize(width: number, height: number): void;
  dispose(): void;
}

function compile(gl: WebGLRenderingContext, type: number, source: string): WebGLShader | null {
  const shader = gl.createShader(type);
  if (!shader) return null;
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  if (gl.getShaderParameter(shader, gl.COMPILE_STATUS)) return shader;
  gl.deleteShader(shader);
  return null;
}

/** A renderer on the canvas, or null when the canvas offers no WebGL or the shader does not build. */
export function createAuraRenderer(canvas: HTMLCanvasElement): AuraRenderer | null {
  let gl: WebGLRenderingContext | null = null;
  try {
    gl = canvas.getContext("webgl", { premultipliedAlpha: false, alpha: true, antialias: false });
  } catch {
    gl = null;
  }
  if (!gl) return null;
  const vertex = compile(gl, gl.VERTEX_SHADER, VERTEX);
  const fragment = compile(gl, gl.FRAGMENT_SHADER, FRAGMENT);
  const program = gl.createProgram();
  if (!vertex || !fragment || !program) return null;
  gl.attachShader(program, vertex);
  gl.attachShader(program, fragment);
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) return null;
  gl.useProgram(program);

  const quad = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, quad);
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
  const position = gl.getAttribLocation(program, "aPosition");
  gl.enableVertexAttribArray(position);
  gl.vertexAttribPointer(position, 2, gl.FLOAT, false, 0, 0);

  const locations = new Map<string, WebGLUniformLocation | null>();
  const at = (name: string) => {
    if (!locations.has(name)) locations.set(name, gl.getUniformLocation(program, name));
    return locations.get(name) ?? null;
  };

  return {
    resize(width, height) {
      canvas.width = width;
      canvas.height = height;
      gl.viewport(0, 0, width, height);
    },
    draw(uniforms, seconds) {
      if (gl.isContextLost()) return;
      gl.uniform2f(at("uResolution"), canvas.width, canvas.height);
      gl.uniform1f(at("uTime"), seconds);
      for (const [name, value] of Object.entries(uniforms)) {
        if (typeof value === "number") gl.uniform1f(at(name), value);
        else gl.uniform3f(at(name), value[0], value[1], value[2]);
      }
      gl.clearColor(0, 0, 0, 0);
      gl.clear(gl.COLOR_BUFFER_BIT);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    },
    finish() {
      gl.finish();
    },
    dispose() {
      gl.deleteBuffer(quad);
      gl.deleteProgram(program);
      gl.deleteShader(vertex);
      gl.deleteShader(fragment);
    },
  };
}
