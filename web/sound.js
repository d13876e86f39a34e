// The instrument's sound output in the page. Where the page is cross-origin isolated (shared
// memory), the page runs the program's build with threads (garnove.js): a thread of the program
// keeps a ring in its memory filled from the engine, a few milliseconds ahead, and an
// AudioWorklet (web/worklet.js) plays it in 128-frame quanta, so a key acts on the sound some
// 15 ms later and nothing the page's main thread does (drawing, loading) holds the sound up.
// Elsewhere the page runs the build without threads (garnove-single.js), whose SDL plays the
// engine as before, in buffers of 8192 frames scheduled ahead (about half a second late), and
// the page says so.
'use strict';

const sound = {
  mode: 'none',        // 'worklet', or 'sdl' (the older path), with `why` it is taken
  why: '',
  context: null,
  node: null,
  head: null,          // the ring's Int32 fields (platform/web/workletRing.h names them)
  log: null,           // its underrun log
};
// The ring's fields, as platform/web/workletRing.h orders them.
const ringField = { written: 0, read: 1, underruns: 2, running: 3, played: 4, logged: 5, target: 6, floor: 7, heldRounds: 8,
  takeBacks: 9, cutTakeBacks: 10 };
const ringLogAt = 64; // bytes from the ring's start: 16 fields, then the log

// Whether this page can play through the worklet: which build of the program it loads.
function soundIsolated() {
  return !!window.crossOriginIsolated && typeof SharedArrayBuffer !== 'undefined';
}

// Before the program starts: the context and the worklet, where isolation allows; the ring
// comes with the program's memory when it opens its audio.
async function openSound() {
  const Context = window.AudioContext || window.webkitAudioContext;
  if (!Context) return;
  if (!soundIsolated()) {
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
    const node = new AudioWorkletNode(context, 'garnove-ring', {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
    });
    node.connect(context.destination);
    Object.assign(sound, { mode: 'worklet', context, node });
  } catch (error) {
    sound.mode = 'sdl';
    sound.why = `the AudioWorklet could not start (${error && error.message || error})`;
  }
}

// Called by the program's SDL_OpenAudio (platform/web/sdlAudio.cpp) with its memory and the
// ring's address in it: 1 when the worklet plays from it.
function soundOpened(memory, ring, capacity) {
  if (sound.mode !== 'worklet') return 0;
  sound.head = new Int32Array(memory, ring, ringLogAt / 4);
  sound.log = new Int32Array(memory, ring + ringLogAt, 128);
  sound.node.port.postMessage({ memory, ring, capacity });
  return 1;
}
// The program could not fill the ring after all: it plays the older path, and the page says why.
function soundLost(why) {
  sound.mode = 'sdl';
  sound.why = why;
  if (typeof showSound === 'function') showSound();
}

// Where underruns put silence in the output (the first 64): [output frame, frames] pairs.
function soundGaps() {
  if (sound.mode !== 'worklet' || !sound.head) return [];
  const n = Math.min(Atomics.load(sound.head, ringField.logged), 64);
  return Array.from({ length: n }, (_, i) => [sound.log[2 * i], sound.log[2 * i + 1]]);
}
// What the page shows and the lane prints.
function soundFigures() {
  if (sound.mode !== 'worklet' || !sound.head) return { mode: sound.mode };
  return {
    mode: sound.mode, underruns: Atomics.load(sound.head, ringField.underruns),
    targetFrames: Atomics.load(sound.head, ringField.target),
    floorFrames: Atomics.load(sound.head, ringField.floor),
    heldRounds: Atomics.load(sound.head, ringField.heldRounds),
    takeBacks: Atomics.load(sound.head, ringField.takeBacks),
    cutTakeBacks: Atomics.load(sound.head, ringField.cutTakeBacks),
    playedFrames: Atomics.load(sound.head, ringField.played) >>> 0,
    outputLatency: sound.context.outputLatency || 0, baseLatency: sound.context.baseLatency || 0,
  };
}
