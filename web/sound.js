// The instrument's sound output in the page. Where the page is cross-origin isolated (shared
// memory), the engine's callback fills a ring in a SharedArrayBuffer from the main thread, a
// few milliseconds ahead, and an AudioWorklet (web/worklet.js) plays it in 128-frame quanta:
// a key acts on the sound some 20 ms later. Elsewhere the browser's SDL plays the engine as
// before, in buffers of 8192 frames scheduled ahead (about half a second late), and the page
// says so. The ring is filled before every sleep of the program and on a 2 ms timer.
'use strict';

const sound = {
  mode: 'none',        // 'worklet', or 'sdl' (the older path), with `why` it is taken
  why: '',
  context: null,
  node: null,
  head: null,          // the ring's Int32 head (web/worklet.js names its fields)
  frames: null,        // the ring's Int16 frames
  capacity: 16384,     // frames; a power of two
  target: 768,         // frames kept ahead: the latency the ring adds
  maxTarget: 8192,
  block: 128,          // frames the engine fills at a time
  buffer: 0,           // the engine's block in the program's memory
  underruns: 0,        // seen so far, to raise the target on each new one
  calmSince: 0,        // when the last underrun was seen (performance.now)
  baseTarget: 768,
};
const calmMs = 2000; // this long without an underrun, the ring comes back towards its base

// Before the program starts: the context, the worklet and the ring, where isolation allows.
async function openSound() {
  const Context = window.AudioContext || window.webkitAudioContext;
  if (!Context) return;
  if (!window.crossOriginIsolated || typeof SharedArrayBuffer === 'undefined') {
    sound.mode = 'sdl';
    sound.why = 'this page is not served cross-origin isolated, so it has no shared memory';
    return;
  }
  if (typeof AudioWorkletNode === 'undefined') {
    sound.mode = 'sdl';
    sound.why = 'this browser has no AudioWorklet';
    return;
  }
  try {
    const context = new Context({ sampleRate: 44100, latencyHint: 'interactive' });
    await context.audioWorklet.addModule('worklet.js');
    const ring = new SharedArrayBuffer(32 + 512 + 4 * sound.capacity);
    const node = new AudioWorkletNode(context, 'garnove-ring', {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
      processorOptions: { ring, capacity: sound.capacity },
    });
    node.connect(context.destination);
    Object.assign(sound, { mode: 'worklet', context, node, head: new Int32Array(ring, 0, 8), frames: new Int16Array(ring, 32 + 512, 2 * sound.capacity), log: new Int32Array(ring, 32, 128) });
  } catch (error) {
    sound.mode = 'sdl';
    sound.why = `the AudioWorklet could not start (${error && error.message || error})`;
  }
}

// Called by the program's SDL_OpenAudio (platform/web/sdlAudio.cpp): 1 when the worklet plays.
function soundOpened() {
  if (sound.mode !== 'worklet') return 0;
  if (!sound.buffer) sound.buffer = Module._malloc(4 * sound.block);
  return 1;
}

// Fills the ring up to the target with the engine's frames.
function soundPump() {
  if (sound.mode !== 'worklet' || !sound.buffer) return;
  const head = sound.head;
  const underruns = Atomics.load(head, 2);
  const now = performance.now();
  if (underruns !== sound.underruns) {
    sound.underruns = underruns;
    sound.target = Math.min(sound.maxTarget, sound.target + 256); // the thread was late: keep more ahead
    sound.calmSince = now;
  } else if (sound.target > sound.baseTarget && now - sound.calmSince > calmMs) {
    sound.target -= 128;
    sound.calmSince = now;
  }
  const mask = sound.capacity - 1;
  let written = Atomics.load(head, 0);
  const read = Atomics.load(head, 1);
  while (((written - read) | 0) < sound.target) {
    if (!Module._garnoveBrowserFillAudio(sound.buffer, 4 * sound.block)) {
      Atomics.store(head, 3, 0); // paused: the silence that follows is no underrun
      return;
    }
    const samples = Module.HEAP16.subarray(sound.buffer >> 1, (sound.buffer >> 1) + 2 * sound.block);
    for (let i = 0; i < sound.block; ++i) {
      const at = ((written + i) & mask) << 1;
      sound.frames[at] = samples[2 * i];
      sound.frames[at + 1] = samples[2 * i + 1];
    }
    written = (written + sound.block) | 0;
    Atomics.store(head, 0, written);
  }
  Atomics.store(head, 3, 1);
}
setInterval(soundPump, 2);

// Where underruns put silence in the output (the first 64): [output frame, frames] pairs.
function soundGaps() {
  if (sound.mode !== 'worklet') return [];
  const n = Math.min(Atomics.load(sound.head, 5), 64);
  return Array.from({ length: n }, (_, i) => [sound.log[2 * i], sound.log[2 * i + 1]]);
}
// What the page shows and the lane prints.
function soundFigures() {
  if (sound.mode !== 'worklet') return { mode: sound.mode };
  return {
    mode: sound.mode, underruns: Atomics.load(sound.head, 2), targetFrames: sound.target,
    playedFrames: Atomics.load(sound.head, 4) >>> 0,
    outputLatency: sound.context.outputLatency || 0, baseLatency: sound.context.baseLatency || 0,
  };
}
