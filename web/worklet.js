// The instrument's sound output, on the browser's audio thread: each 128-frame quantum plays the
// next frames of a ring in shared memory that the page keeps filled from the engine (web/sound.js).
// A quantum that finds too few frames plays silence for the rest and counts an underrun; the
// frames not there yet are played when they come, none is dropped. Real-time safe: process()
// allocates nothing, takes no lock and waits for nothing.
// The ring's head, Int32 at the start of the buffer: [0] frames written (by the page), [1] frames
// read (here), [2] underruns, [3] 1 while the engine runs, [4] frames played, [5] underruns
// logged; then the log, 64 pairs (the output frame where the silence began, its frames), then the
// frames. Counts wrap at 2^32.
class GarnoveRing extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { ring, capacity } = options.processorOptions;
    this.head = new Int32Array(ring, 0, 8);
    this.log = new Int32Array(ring, 32, 128);
    this.frames = new Int16Array(ring, 32 + 512, 2 * capacity);
    this.mask = capacity - 1; // a power of two
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1] || left;
    const n = left.length;
    const read = Atomics.load(this.head, 1);
    const available = (Atomics.load(this.head, 0) - read) | 0;
    const take = available < n ? Math.max(available, 0) : n;
    for (let i = 0; i < take; ++i) {
      const at = ((read + i) & this.mask) << 1;
      left[i] = this.frames[at] / 32768;
      right[i] = this.frames[at + 1] / 32768;
    }
    for (let i = take; i < n; ++i) left[i] = right[i] = 0;
    Atomics.store(this.head, 1, (read + take) | 0);
    if (take < n && Atomics.load(this.head, 3) === 1) {
      Atomics.add(this.head, 2, 1);
      const logged = Atomics.load(this.head, 5);
      if (logged < 64) {
        this.log[2 * logged] = currentFrame + take;
        this.log[2 * logged + 1] = n - take;
        Atomics.store(this.head, 5, logged + 1);
      }
    }
    Atomics.add(this.head, 4, n);
    return true;
  }
}
registerProcessor('garnove-ring', GarnoveRing);
