// The instrument's sound output, on the browser's audio thread: each 128-frame quantum plays the
// next frames of a ring in the program's shared memory that a thread of the program keeps filled
// from the engine (platform/web/workletRing.h lays it out and states the contract). A quantum
// that finds too few frames plays silence for the rest and counts an underrun; the frames not
// there yet are played when they come, none is dropped. Each quantum wakes the filling thread.
// Real-time safe: process() allocates nothing, takes no lock and waits for nothing.
// The program may take back the frames not played yet (to render them again after a key):
// `written` is read once a quantum and the read position stored only after the copy, so a block
// is either taken whole before the take-back or not at all.
// The ring's 16 fields, Int32 at its start: [0] frames written (by the program), [1] frames
// read (here), [2] underruns, [3] 1 while the engine runs, [4] frames played, [5] underruns
// logged, the rest the program's; then the log, 64 pairs (the output frame where the silence
// began, its frames), then the frames. Counts wrap at 2^32.
class GarnoveRing extends AudioWorkletProcessor {
  constructor() {
    super();
    this.head = null; // until the program opens its audio: silence
    this.port.onmessage = (event) => {
      const { memory, ring, capacity } = event.data;
      this.log = new Int32Array(memory, ring + 64, 128);
      this.frames = new Int16Array(memory, ring + 64 + 512, 2 * capacity);
      this.mask = capacity - 1; // a power of two
      this.head = new Int32Array(memory, ring, 16);
    };
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1] || left;
    const n = left.length;
    if (!this.head) return true; // the outputs come zeroed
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
    Atomics.notify(this.head, 1);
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
