// The browser lane: the page from build/web/ served on 127.0.0.1 (isolated; under /plain/ as a
// plain static server sends it), played in headless Chromium through puppeteer-core with real
// key presses, and compared with the desktop build: its screens (webScreenDump, RGB565) and its
// sound (garnove-song render). Also the page as its users meet it: the sound notice, the layout
// and the focus, the working folder's uploads, tabs and storage modes, Escape. Prints the
// page-load, latency, underrun and memory figures.
// Usage: node web/test/browserTest.mjs [BUILD] (BUILD: the desktop build folder, build/).
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import puppeteer from 'puppeteer-core';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const build = path.resolve(process.argv[2] || path.join(root, 'build'));
const site = path.join(root, 'build/web');
const kit = path.join(root, 'build/web-kit');
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'garnove-web-'));
const failures = [];
let lane = ''; // '[firefox] ' while the page plays in Firefox
const check = (ok, what) => {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${lane}${what}`);
  if (!ok) failures.push(`${lane}${what}`);
};

// ---- the desktop side: screens after the same keys, and the song tool's render
function desktopFolder(name, extraFiles = {}) {
  const folder = path.join(scratch, name);
  fs.mkdirSync(folder);
  for (const f of fs.readdirSync(kit)) fs.copyFileSync(path.join(kit, f), path.join(folder, f));
  for (const [f, from] of Object.entries(extraFiles)) fs.copyFileSync(from, path.join(folder, f));
  return folder;
}
function desktopScreen(folder, keys) {
  const out = path.join(folder, 'screen.raw');
  execFileSync(path.join(build, 'tests/webScreenDump'), [folder, out, ...keys], {
    env: { ...process.env, SDL_VIDEODRIVER: 'dummy', SDL_AUDIODRIVER: 'dummy' },
  });
  const bytes = fs.readFileSync(out);
  return new Uint16Array(bytes.buffer, bytes.byteOffset, bytes.length / 2);
}
function wavData(file) { // the data chunk of a 16-bit WAV, as samples
  const b = fs.readFileSync(file);
  for (let at = 12; at + 8 <= b.length;) {
    const id = b.toString('latin1', at, at + 4);
    const size = b.readUInt32LE(at + 4);
    if (id === 'data') return new Int16Array(b.buffer.slice(b.byteOffset + at + 8, b.byteOffset + at + 8 + size));
    at += 8 + size + (size & 1);
  }
  throw new Error(`no data chunk in ${file}`);
}

// ---- the server: build/web on 127.0.0.1, gzip as a web server would send it, bytes counted
const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.data': 'application/octet-stream' };
const gzipped = new Map();
let bytesSent = 0;
const server = http.createServer((req, res) => {
  let name = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/$/, '/index.html').replace(/\/$/, '/index.html');
  // /plain/: the page without the headers that isolate it, as a plain static server sends it.
  const isolated = !name.startsWith('/plain/');
  if (!isolated) name = name.slice('/plain'.length);
  // /broken/: the page with a kit whose drum sample is no WAV (its bytes zeroed in garnove.data).
  if (name.startsWith('/broken/')) {
    const real = name.slice('/broken'.length);
    if (real === '/garnove.data') {
      const [, start, end] = fs.readFileSync(path.join(site, 'garnove.js'), 'latin1')
        .match(/"filename":"\/kit\/drum_sample\.wav","start":(\d+),"end":(\d+)/);
      const data = Buffer.from(fs.readFileSync(path.join(site, 'garnove.data')));
      data.fill(0, Number(start), Number(end));
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Cache-Control': 'no-store' });
      res.end(data);
      return;
    }
    req.url = real;
    name = real;
  }
  if (name === '/empty') { res.writeHead(200, { 'Content-Type': 'text/html' }); res.end('<!doctype html>'); return; }
  const file = path.join(site, path.normalize(name));
  if (!file.startsWith(site) || !fs.existsSync(file)) { res.writeHead(404); res.end(); return; }
  let body = fs.readFileSync(file);
  const headers = { 'Content-Type': types[path.extname(file)] || 'application/octet-stream', 'Cache-Control': 'no-store' };
  if (isolated) Object.assign(headers, { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' });
  if (/\bgzip\b/.test(req.headers['accept-encoding'] || '')) {
    if (!gzipped.has(file)) gzipped.set(file, zlib.gzipSync(body, { level: 9 }));
    body = gzipped.get(file);
    headers['Content-Encoding'] = 'gzip';
  }
  bytesSent += body.length;
  res.writeHead(200, headers);
  res.end(body);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const url = `http://127.0.0.1:${server.address().port}/`;

// ---- the browser
const args = ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--no-first-run', '--disable-quic', '--autoplay-policy=user-gesture-required', '--mute-audio'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
let browser = await puppeteer.launch({
  executablePath: process.env.GARNOVE_CHROMIUM || '/usr/bin/chromium',
  headless: true, args, userDataDir: path.join(scratch, 'profile'),
});
const downloads = path.join(scratch, 'downloads');
fs.mkdirSync(downloads);

// Before the page's scripts: a tap on every audio buffer the page schedules (its samples back
// in 16 bits, exactly: the page wrote sample / 32768), the audio context, and whether the page
// kept each key from the browser.
function tap() {
  window.__buffers = [];
  window.__tapOn = false;
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (when, ...rest) {
    if (window.__tapOn && this.buffer) {
      const l = this.buffer.getChannelData(0), r = this.buffer.getChannelData(1);
      const samples = new Int16Array(2 * l.length);
      for (let i = 0; i < l.length; ++i) { samples[2 * i] = Math.round(l[i] * 32768); samples[2 * i + 1] = Math.round(r[i] * 32768); }
      window.__buffers.push({ when, samples: Array.from(samples) });
    }
    return start.call(this, when, ...rest);
  };
  const Real = window.AudioContext;
  // Like a browser that waits for a gesture (headless Chromium may not): suspended at first.
  window.AudioContext = class extends Real { constructor(o) { super(o); window.__ctx = this; this.suspend(); } };
  // The worklet's output, recorded by a worklet of the test's beside the page's node: every
  // frame as 16-bit samples, the frame of the first sound since the last reset, and once armed
  // the first frame of 256 silent ones. Fields: [0] on, [1] frames recorded, [2] first sound + 1,
  // [3] the context's frame at the first recorded, [4] silence armed, [5] its first frame + 1.
  if (window.crossOriginIsolated && (window.AudioWorklet || window.Worklet)) {
    const recorder = `registerProcessor('test-recorder', class extends AudioWorkletProcessor {
      constructor(o) { super(); this.head = new Int32Array(o.processorOptions.sab, 0, 8); this.data = new Int16Array(o.processorOptions.sab, 32); this.run = 0; }
      process(inputs) {
        const input = inputs[0];
        if (Atomics.load(this.head, 0) !== 1 || !input.length) return true;
        const l = input[0], r = input[1] || input[0];
        let at = Atomics.load(this.head, 1);
        if (at === 0) Atomics.store(this.head, 3, currentFrame);
        for (let i = 0; i < l.length && 2 * at + 1 < this.data.length; ++i, ++at) {
          const a = Math.round(l[i] * 32768), b = Math.round(r[i] * 32768);
          this.data[2 * at] = a;
          this.data[2 * at + 1] = b;
          if ((a || b) && Atomics.load(this.head, 2) === 0) Atomics.store(this.head, 2, currentFrame + i + 1);
          if (Atomics.load(this.head, 4) !== 1) continue;
          if (a || b) { this.run = 0; continue; }
          if (this.run++ === 0) this.silentFrom = currentFrame + i;
          if (this.run >= 256) { Atomics.store(this.head, 5, this.silentFrom + 1); Atomics.store(this.head, 4, 0); this.run = 0; }
        }
        Atomics.store(this.head, 1, at);
        return true;
      }
    });`;
    const module = URL.createObjectURL(new Blob([recorder], { type: 'text/javascript' }));
    const Worklet = window.AudioWorklet || window.Worklet; // Firefox names only the latter
    const addModule = Worklet.prototype.addModule;
    Worklet.prototype.addModule = async function (m, o) {
      if (this instanceof Worklet && !this.__recorder) {
        this.__recorder = true;
        await addModule.call(this, module);
      }
      return addModule.call(this, m, o);
    };
    const connect = AudioNode.prototype.connect;
    AudioNode.prototype.connect = function (to, ...rest) {
      const result = connect.call(this, to, ...rest);
      if (this instanceof AudioWorkletNode && to === this.context.destination && !window.__rec) {
        const sab = new SharedArrayBuffer(32 + 4 * 44100 * 40);
        window.__rec = { head: new Int32Array(sab, 0, 8), data: new Int16Array(sab, 32) };
        const node = new AudioWorkletNode(this.context, 'test-recorder', { numberOfInputs: 1, numberOfOutputs: 1,
          outputChannelCount: [2], channelCount: 2, channelCountMode: 'explicit', processorOptions: { sab } });
        connect.call(this, node);
        connect.call(node, this.context.destination);
      }
      return result;
    };
  }
  window.__kept = {};
  window.addEventListener('keydown', (e) => { window.__kept[e.code] = e.defaultPrevented; });
  document.addEventListener('keydown', () => { if (window.__ctx) window.__keyAt = window.__ctx.currentTime; }, true);
}

async function openPage(...before) {
  const page = await browser.newPage();
  page.on('console', (m) => { if (m.type() === 'error') console.log(`  page: ${m.text()}`); });
  page.on('pageerror', (e) => console.log(`  page error: ${e.message}${process.env.GARNOVE_WEB_STACKS ? e.stack : ''}`));
  for (const script of before) await page.evaluateOnNewDocument(script);
  await page.evaluateOnNewDocument(tap);
  if (!lane) {
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  }
  return page;
}
// The page's first frame: the canvas shows the main screen's header.
async function loadPage(page, at = url) {
  const started = Date.now();
  await page.goto(at, { waitUntil: 'load' });
  await page.waitForFunction(() => {
    const c = document.getElementById('canvas');
    const d = c.getContext('2d').getImageData(10, 10, 400, 60).data;
    for (let i = 0; i < d.length; i += 4) if (d[i] || d[i + 1] || d[i + 2]) return true;
    return false;
  }, { polling: 20, timeout: 60000 });
  const firstFrame = Date.now() - started;
  await page.focus('#canvas');
  return firstFrame;
}
const settle = (ms) => new Promise((r) => setTimeout(r, ms));
// One press, its release sent right behind it: a release that a busy machine delivers more than
// 150 ms late would make the press repeat, as a key held that long does.
const tap1 = (page, key) => Promise.all([page.keyboard.down(key), page.keyboard.up(key)]);
// Presses keys as the desktop dump names them; the main loop redraws within a few passes.
async function press(page, keys) {
  // Puppeteer's '-' is the keypad's; the main keyboard's keys are Minus and Equal.
  const names = { RET: 'Enter', ESC: 'Escape', '-': 'Minus', '=': 'Equal' };
  for (const k of keys) {
    await tap1(page, names[k] || k);
    await settle(60);
  }
  await settle(600);
}
async function pageScreen(page) {
  const rgba = await page.evaluate(() => {
    const c = document.getElementById('canvas');
    return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data);
  });
  const out = new Uint16Array(rgba.length / 4);
  for (let i = 0; i < out.length; ++i) {
    out[i] = ((rgba[4 * i] >> 3) << 11) | ((rgba[4 * i + 1] >> 2) << 5) | (rgba[4 * i + 2] >> 3);
  }
  return out;
}
function sameScreen(browserScreen, desktop, what) {
  let differing = 0;
  const where = [];
  for (let i = 0; i < desktop.length; ++i) {
    if (browserScreen[i] !== desktop[i] && where.length < 8) where.push(`(${i % 1000},${Math.floor(i / 1000)}) ${browserScreen[i].toString(16)}/${desktop[i].toString(16)}`);
    differing += browserScreen[i] !== desktop[i];
  }
  if (differing) console.log(`  first differing pixels (page/desktop): ${where.join(' ')}`);
  check(browserScreen.length === desktop.length && differing === 0,
    `${what}: the screen equals the desktop's in 5-6-5 (${differing} pixels differ)`);
}
// A file of the working folder as the page keeps it (memory, IndexedDB or the kit).
const readFile = (page, name) => page.evaluate(async (n) => {
  const bytes = await fileBytes(n);
  return bytes ? Array.from(bytes) : null;
}, name);


// ---- the sound notice against the context's state, where the sound cannot run
async function soundNotices() {
  // A browser without Web Audio: the page says so, and that the instrument could not start.
  let page = await openPage(() => { delete window.AudioContext; delete window.webkitAudioContext; });
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => /could not start/.test(document.getElementById('state').textContent), { timeout: 60000 })
    .catch(() => {});
  const none = await page.evaluate(() => [document.getElementById('sound').textContent, document.getElementById('state').textContent]);
  check(/^No sound: this browser has no Web Audio/.test(none[0]) && /could not start: AudioMixer, Unable to open audio: the browser gives no audio output/.test(none[1]),
    `without Web Audio the page says so ("${none[0]}" / "${none[1]}")`);
  await page.close();

  // A context that a gesture does not start (Firefox without a sound device stays suspended).
  page = await openPage(() => { AudioContext.prototype.resume = () => new Promise(() => {}); });
  await loadPage(page);
  await tap1(page, 'Home');
  const starting = await page.$eval('#sound', (e) => e.dataset.state);
  await settle(1800);
  const stuck = await page.evaluate(() => [window.__ctx.state, document.getElementById('sound').textContent]);
  check(starting === 'starting' && stuck[0] === 'suspended' && /^No sound: the browser keeps its audio suspended/.test(stuck[1]),
    `a context a key press does not start is said to stay suspended (${starting}, then ${stuck[0]}: "${stuck[1]}")`);
  await page.close();
}

// ---- the page fits the window; the keys go to the instrument only while it has the focus
const contrast = (fg, bg) => {
  const lum = (c) => {
    const [r, g, b] = c.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const x = Number(v) / 255;
      return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [a, b] = [lum(fg), lum(bg)].sort((x, y) => y - x);
  return (a + 0.05) / (b + 0.05);
};
async function layoutAndFocus() {
  const page = await openPage();
  await loadPage(page);
  await page.evaluate(() => { window.__tapOn = false; });
  const shots = path.join(build, 'web-screenshots');
  fs.mkdirSync(shots, { recursive: true });
  for (const [width, height, controlsShown] of [[1366, 768, true], [1280, 720, true], [800, 600, false]]) {
    await page.setViewport({ width, height });
    await settle(300);
    await page.screenshot({ path: path.join(shots, `page-${width}x${height}.png`) });
    const seen = await page.evaluate(() => {
      const box = (e) => { const r = e.getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height }; };
      // On screen and not covered: the element is what lies under its centre.
      const visible = (e) => {
        const r = e.getBoundingClientRect();
        return r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth &&
          e.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2));
      };
      const c = document.getElementById('canvas');
      const buttons = [...document.querySelectorAll('#panel button')];
      return { canvas: box(c), canvasShown: visible(c), rendering: getComputedStyle(c).imageRendering,
        buttons: buttons.map((b) => [b.textContent, visible(b)]) };
    });
    const aspect = seen.canvas.w / seen.canvas.h;
    const scale = seen.canvas.w / 1000;
    check(seen.canvasShown && Math.abs(aspect - 1000 / 740) < 0.01 &&
      (Number.isInteger(scale) ? seen.rendering === 'pixelated' : seen.rendering !== 'pixelated'),
      `at ${width} x ${height} the instrument is shown whole at ${scale.toFixed(3)} x, its aspect kept (${seen.rendering})`);
    if (controlsShown) {
      const hidden = seen.buttons.filter(([, shown]) => !shown).map(([name]) => name);
      check(seen.buttons.length >= 2 && hidden.length === 0,
        `at ${width} x ${height} every control is on screen (${seen.buttons.length} buttons${hidden.length ? `; hidden: ${hidden.join(', ')}` : ''})`);
    }
  }

  // Contrast of the page's text, links and controls against what lies behind them.
  const colours = await page.evaluate(() => {
    const back = (e) => {
      for (; e; e = e.parentElement) {
        const c = getComputedStyle(e).backgroundColor;
        if (!/rgba\(.*, 0\)$/.test(c) && c !== 'transparent') return c;
      }
      return 'rgb(255, 255, 255)';
    };
    return [...document.querySelectorAll('#panel p, #panel button, #panel a, #panel kbd, #files .name')]
      .map((e) => [e.tagName + (e.id ? `#${e.id}` : ''), getComputedStyle(e).color, back(e)]);
  });
  const low = colours.filter(([, fg, bg]) => contrast(fg, bg) < 4.5);
  check(colours.length > 5 && low.length === 0, `text, links and controls have a contrast of 4.5:1 or more${low.length ? ` (low: ${low.map(([w, f, b]) => `${w} ${f} on ${b}`).join('; ')})` : ''}`);
  check(await page.evaluate(() => [...document.querySelectorAll('#panel a, #panel label, #panel [onclick]')].length === 0),
    'the page\'s controls are buttons, no links or labels');

  // Shift+Tab leaves the instrument for the panel; Tab then walks the buttons; keys typed there
  // do not reach the instrument; a click gives it the keys back.
  await page.setViewport({ width: 1366, height: 768 });
  await page.focus('#canvas');
  await page.keyboard.down('Shift');
  await page.keyboard.press('Tab');
  await page.keyboard.up('Shift');
  const first = await page.evaluate(() => document.activeElement.id);
  await page.keyboard.press('Tab');
  const second = await page.evaluate(() => [document.activeElement.tagName, document.activeElement.textContent]);
  const focusNote = await page.$eval('#focus', (e) => e.textContent);
  check(first === 'uploadButton' && second[0] === 'BUTTON' && /click the instrument/.test(focusNote),
    `Shift+Tab takes the keys to the upload button, Tab to the next button (${first}, then ${second.join(' ')}; "${focusNote}")`);
  for (const key of ['Equal', 'Equal', 'Equal']) await tap1(page, key);
  await page.click('#canvas');
  const focused = await page.evaluate(() => document.activeElement.id);
  await press(page, ['s', 'f', 'o', 'c', 'u', 's', 'RET']);
  const song = await readFile(page, 'focus.lll');
  check(focused === 'canvas' && song !== null && Buffer.from(song).readInt32LE(400) === 120,
    `keys typed on the page's buttons do not reach the instrument; a click gives it the keys back (tempo ${song && Buffer.from(song).readInt32LE(400)})`);
  await page.close();
}

// ---- the working folder: uploads that cannot harm, deletes, the kit reset, tabs, storage modes
const dialogText = (page) => page.waitForSelector('dialog[open]', { timeout: 10000 })
  .then(() => page.$eval('#askText', (e) => e.textContent));
async function answer(page, label, name = null) {
  if (name !== null) {
    await page.$eval('#askName', (e) => { e.value = ''; });
    await page.type('#askName', name);
  }
  await page.$$eval('#askButtons button', (buttons, l) => buttons.find((b) => b.textContent === l).click(), label);
  await page.waitForFunction(() => !document.querySelector('dialog[open]'), { timeout: 10000 });
}
const news = (page) => page.$eval('#news', (e) => e.textContent);
const stored = (page) => page.evaluate(() => listStored().then(() => [...folder.stored.keys()].sort()));
async function uploadOne(page, file) {
  await page.$eval('#news', (e) => { e.textContent = ''; });
  await (await page.$('#upload')).uploadFile(file);
}
// A WAV file of 8-bit mono at 8 kHz: `seconds` of silence in few bytes.
function smallWav(file, seconds) {
  const data = Math.round(8000 * seconds);
  const head = Buffer.alloc(44);
  head.write('RIFF', 0); head.writeUInt32LE(36 + data, 4); head.write('WAVEfmt ', 8);
  head.writeUInt32LE(16, 16); head.writeUInt16LE(1, 20); head.writeUInt16LE(1, 22);
  head.writeUInt32LE(8000, 24); head.writeUInt32LE(8000, 28); head.writeUInt16LE(1, 32); head.writeUInt16LE(8, 34);
  head.write('data', 36); head.writeUInt32LE(data, 40);
  fs.writeFileSync(file, Buffer.concat([head, Buffer.alloc(data, 128)]));
  return file;
}
async function uploadsAndDeletes() {
  const page = await openPage();
  await loadPage(page);
  const drumBytes = fs.readFileSync(path.join(kit, 'drum_sample.wav'));
  // A kit name in other case: refused as it is, taken under a new name.
  const drum = path.join(scratch, 'up', 'Drum_Sample.WAV');
  fs.mkdirSync(path.dirname(drum), { recursive: true });
  fs.copyFileSync(path.join(kit, 'bass.wav'), drum);
  await uploadOne(page, drum);
  const kitQuestion = await dialogText(page);
  await answer(page, 'Upload', 'mydrum');
  await page.waitForFunction(() => folder.stored.has('mydrum.wav'), { timeout: 10000 });
  const kitDrum = await readFile(page, 'drum_sample.wav');
  check(/drum_sample\.wav is a file of the kit/.test(kitQuestion) && !(await stored(page)).includes('drum_sample.wav') &&
    Buffer.compare(Buffer.from(kitDrum), drumBytes) === 0,
    `an upload named Drum_Sample.WAV does not replace the kit's drum sample; it is asked a new name ("${kitQuestion}")`);
  for (const name of ['fixedsys.ttf', 'demo.lll']) {
    const f = path.join(scratch, 'up', name.toUpperCase());
    fs.copyFileSync(path.join(kit, name === 'demo.lll' ? 'demo.lll' : 'bass.wav'), f);
    await uploadOne(page, f);
    const text = name.endsWith('.ttf') ? await news(page) : await dialogText(page);
    if (!name.endsWith('.ttf')) await answer(page, 'Skip');
    await settle(200);
    check(!(await stored(page)).includes(name) && (name.endsWith('.ttf') ? /neither a WAV nor a .lll/.test(text) : /file of the kit/.test(text)),
      `an upload named ${name.toUpperCase()} is refused or renamed, and the page says so ("${text}")`);
  }

  // Replacing one of the user's files asks first.
  const again = path.join(scratch, 'up', 'MyDrum.wav');
  fs.copyFileSync(path.join(kit, 'chords.wav'), again);
  await uploadOne(page, again);
  const replaceQuestion = await dialogText(page);
  await answer(page, 'Keep mine');
  const kept = await readFile(page, 'mydrum.wav');
  check(/Replace your mydrum\.wav/.test(replaceQuestion) && Buffer.compare(Buffer.from(kept), fs.readFileSync(drum)) === 0,
    `an upload over one of the user's files asks first, and "Keep mine" keeps it ("${replaceQuestion}")`);

  // Oversize: eleven minutes of audio, a song file of 100 kB; ten minutes are taken.
  for (const [file, ok] of [[smallWav(path.join(scratch, 'up', 'long.wav'), 660), false],
    [smallWav(path.join(scratch, 'up', 'ten.wav'), 600), true]]) {
    await uploadOne(page, file);
    await page.waitForFunction((n) => document.getElementById('news').textContent.includes(n), { timeout: 20000 }, path.basename(file));
    const said = await news(page);
    const name = path.basename(file);
    check((await stored(page)).includes(name) === ok && (ok ? /Uploaded/.test(said) : /11\.0 minutes.*at most ten: not uploaded/.test(said)),
      `a WAV of ${ok ? 'ten' : 'eleven'} minutes is ${ok ? 'taken' : 'refused with a message'} ("${said}")`);
  }
  const bigSong = path.join(scratch, 'up', 'big.lll');
  fs.writeFileSync(bigSong, Buffer.alloc(100000));
  await uploadOne(page, bigSong);
  await page.waitForFunction(() => /big\.lll/.test(document.getElementById('news').textContent), { timeout: 10000 });
  check(!(await stored(page)).includes('big.lll') && /too large for a song file/.test(await news(page)),
    `a song file of 100000 bytes is refused with a message ("${await news(page)}")`);

  // A store that fails (the quota) is said so, and the list does not name the file as stored.
  await page.evaluate(() => {
    const put = IDBObjectStore.prototype.put;
    IDBObjectStore.prototype.put = function (...args) {
      IDBObjectStore.prototype.put = put;
      throw new DOMException('the test fills the quota', 'QuotaExceededError');
    };
  });
  await uploadOne(page, smallWav(path.join(scratch, 'up', 'full.wav'), 1));
  await page.waitForFunction(() => /full\.wav/.test(document.getElementById('news').textContent), { timeout: 10000 });
  const fullNews = await news(page);
  check(!(await page.evaluate(() => folder.stored.has('full.wav'))) && /could not be stored \(QuotaExceededError\)/.test(fullNews),
    `an upload the browser cannot store is not listed, and the page says why ("${fullNews}")`);

  // Delete, with a question first.
  await page.click('button[aria-label="Delete ten.wav"]');
  await dialogText(page);
  await answer(page, 'Delete');
  await settle(200);
  check(!(await stored(page)).includes('ten.wav') && !(await page.$('button[aria-label="Download ten.wav"]')),
    'a file of the user\'s is deleted with its button, after a question');

  // The kit reset: a demo.lll saved over the kit's goes, the shipped one comes back.
  await page.focus('#canvas');
  await press(page, ['1', 's', 'd', 'e', 'm', 'o', 'RET']);
  const savedOver = await page.$eval('#files', (e) => /demo\.lll.*yours, in place of the kit's/.test(e.textContent));
  await page.click('#resetKit');
  const resetQuestion = await dialogText(page);
  await answer(page, 'Reset the kit');
  await settle(200);
  const demo = await readFile(page, 'demo.lll');
  check(savedOver && /shipped demo\.lll/.test(resetQuestion) && !(await stored(page)).includes('demo.lll') &&
    Buffer.compare(Buffer.from(demo), fs.readFileSync(path.join(kit, 'demo.lll'))) === 0,
    `"Reset the kit" puts the shipped demo.lll back in place of one saved over it ("${resetQuestion}")`);

  // Large files stay in IndexedDB until used: after a reload none is in memory; F1 brings it.
  await page.reload({ waitUntil: 'load' });
  await loadPage(page);
  const inMemory = await page.evaluate(() => FS.readdir('/garnove').filter((n) => !n.startsWith('.')));
  await press(page, ['F1', 'm', 'y', 'd', 'r', 'u', 'm', 'RET']);
  const song = await saveAndRead(page, 'slots');
  check(inMemory.length <= 2 && !inMemory.includes('mydrum.wav') && song !== null &&
    Buffer.from(song).toString('latin1', 0, 10).startsWith('mydrum.wav'),
    `after a reload the stored files stay in IndexedDB until used (in memory: ${inMemory.join(', ')}); F1 reads mydrum.wav from there`);
  await page.close();
}
// Saves the song with s under `name` and reads the file back.
async function saveAndRead(page, name) {
  await page.focus('#canvas');
  await press(page, ['s', ...name.split(''), 'RET']);
  return readFile(page, `${name}.lll`);
}

async function tabsAndStorageModes() {
  // Two tabs, each saving a song: both are kept, and each tab lists both.
  const [one, two] = [await openPage(), await openPage()];
  await loadPage(one);
  await loadPage(two);
  await saveAndRead(one, 'tabone');
  await saveAndRead(two, 'tabtwo');
  await settle(500);
  const lists = await Promise.all([one, two].map((p) => p.$eval('#files', (e) => e.textContent)));
  await one.reload({ waitUntil: 'load' });
  await loadPage(one);
  const both = await Promise.all(['tabone.lll', 'tabtwo.lll'].map((n) => readFile(one, n)));
  check(lists.every((l) => /tabone\.lll/.test(l) && /tabtwo\.lll/.test(l)) && both.every((b) => b && b.length === 45260),
    'two tabs saving songs keep both songs, and each tab lists both');
  // A song saved in one tab loads in the other.
  await two.focus('#canvas');
  await press(two, ['l', 't', 'a', 'b', 'o', 'n', 'e', 'RET']);
  check(await two.evaluate(() => folder.brought.has('tabone.lll')), 'a song saved in one tab loads in the other');
  await one.close();
  await two.close();

  // A private context: the page says its storage may be cleared, and offers the songs after a save.
  const privateContext = await browser.createBrowserContext();
  let page = await privateContext.newPage();
  await page.evaluateOnNewDocument(tap);
  await loadPage(page);
  const privateState = await page.$eval('#storage', (e) => e.dataset.state);
  await saveAndRead(page, 'private');
  const offer = await page.$eval('#news', (e) => [e.textContent, [...e.querySelectorAll('button')].map((b) => b.textContent)]);
  check(privateState !== 'persistent' && offer[1].includes('Download private.lll') && offer[1].includes('Download every song'),
    `in a private context the page says the files may go (${privateState}) and offers the songs after a save ("${offer[0]}")`);
  await privateContext.close();

  // IndexedDB refused: the page says nothing is kept; the instrument plays and saves in memory.
  page = await openPage(() => {
    IDBFactory.prototype.open = () => { throw new DOMException('storage refused by the test', 'SecurityError'); };
  });
  await loadPage(page);
  const refused = await page.$eval('#storage', (e) => [e.dataset.state, e.textContent]);
  const song = await saveAndRead(page, 'nostore');
  await page.$eval('#news button', (b) => b.click());
  const downloaded = path.join(downloads, 'nostore.lll');
  for (let i = 0; i < 50 && !fs.existsSync(downloaded); ++i) await settle(100);
  check(refused[0] === 'refused' && /not kept.*SecurityError/.test(refused[1]) && song && song.length === 45260 &&
    fs.existsSync(downloaded) && fs.statSync(downloaded).size === 45260,
    `with IndexedDB refused the page says nothing is kept, and a save downloads from the offer ("${refused[1].slice(0, 60)}...")`);
  await page.close();
}

// An older page's files (IDBFS, the whole folder in one database) are taken over, a drum sample
// that replaced the kit's under "old-" so that the instrument starts.
async function olderFolder() {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.evaluateOnNewDocument(tap);
  await page.goto(`${url}empty`); // the page's origin, without the page
  const song = Array.from(fs.readFileSync(path.join(kit, 'demo.lll')));
  await page.evaluate((songBytes) => new Promise((resolve, reject) => {
    const request = indexedDB.open('/garnove', 21);
    request.onupgradeneeded = () => request.result.createObjectStore('FILE_DATA');
    request.onsuccess = () => {
      const t = request.result.transaction(['FILE_DATA'], 'readwrite');
      const files = t.objectStore('FILE_DATA');
      files.put({ timestamp: new Date(), mode: 16877 }, '/garnove');
      files.put({ timestamp: new Date(), mode: 33206, contents: new Uint8Array(songBytes) }, '/garnove/old.lll');
      files.put({ timestamp: new Date(), mode: 33206, contents: new Uint8Array(1000) }, '/garnove/drum_sample.wav');
      t.oncomplete = () => { request.result.close(); resolve(); };
      t.onerror = () => reject(t.error);
    };
    request.onerror = () => reject(request.error);
  }), song);
  await loadPage(page);
  const names = await stored(page);
  const screenNow = await pageScreen(page);
  check(names.includes('old.lll') && names.includes('old-drum_sample.wav') && !names.includes('drum_sample.wav'),
    `an older page's files are taken over (${names.join(', ')})`);
  sameScreen(screenNow, desktopScreen(desktopFolder('older'), []), 'started over an older page\'s broken drum sample');
  await context.close();
}

// ---- Escape stops and restarts the instrument, the song kept; a start-up failure shows its box.
async function escapeAndFailure() {
  let page = await openPage();
  await loadPage(page);
  await press(page, ['=', '=', '1']);
  const before = await saveAndRead(page, 'beforeesc');
  await press(page, ['ESC']);
  await page.waitForFunction(() => /recovered\.lll/.test(document.getElementById('news').textContent), { timeout: 20000 });
  await settle(500);
  const said = await news(page);
  const recovered = await readFile(page, 'recovered.lll');
  check(before && recovered && Buffer.compare(Buffer.from(recovered), Buffer.from(before)) === 0 && /started again/.test(said),
    `Escape stops the instrument and starts it again, the song in memory kept as recovered.lll ("${said.slice(0, 70)}...")`);
  sameScreen(await pageScreen(page), desktopScreen(desktopFolder('restart'), []), 'after Escape, the start-up screen');
  const after = await saveAndRead(page, 'afteresc');
  check(after && Buffer.from(after).readInt32LE(400) === 120 && await page.evaluate(() => document.activeElement.id) === 'canvas',
    'the instrument started again takes keys, from the start-up state');
  await page.close();

  // A kit whose drum sample is no WAV: the box is drawn with its texts; Return closes it, and
  // the page says why the instrument did not start.
  page = await openPage();
  await page.goto(`${url}broken/`, { waitUntil: 'load' });
  await page.waitForFunction(() => {
    const d = document.getElementById('canvas').getContext('2d').getImageData(0, 0, 1000, 740).data;
    for (let i = 0; i < d.length; i += 4) if (d[i] === 0 && d[i + 1] === 0 && d[i + 2] === 128) return true;
    return false;
  }, { polling: 50, timeout: 60000 }).catch(async (error) => {
    console.log(`  the page shows: ${await page.evaluate(() => [...document.querySelectorAll('#sound, #state, #news')].map((e) => e.textContent).join(' / '))}`);
    throw error;
  });
  await settle(300);
  const inks = await page.evaluate(() => {
    const d = document.getElementById('canvas').getContext('2d').getImageData(0, 0, 1000, 740).data;
    const at = (x, y) => { const i = 4 * (y * 1000 + x); return (d[i] << 16) | (d[i + 1] << 8) | d[i + 2]; };
    let title = 0, body = 0;
    for (let y = 1; y < 739; ++y) {
      for (let x = 1; x < 999; ++x) {
        const c = at(x, y);
        // Text pixels: white beside the title bar's navy, black beside the body's grey.
        if (c === 0xffffff && (at(x - 1, y) === 0x000080 || at(x + 1, y) === 0x000080)) ++title;
        if (c === 0x000000 && (at(x - 1, y) === 0xc0c0c0 || at(x + 1, y) === 0xc0c0c0)) ++body;
      }
    }
    return { title, body };
  });
  await page.focus('#canvas');
  await tap1(page, 'Enter');
  await page.waitForFunction(() => /could not start/.test(document.getElementById('state').textContent), { timeout: 10000 }).catch(() => {});
  const state = await page.$eval('#state', (e) => e.textContent);
  check(inks.title > 20 && inks.body > 40 && /could not start: Couldn't load drum_sample\.wav: (?!unknown SDL)\S/.test(state),
    `a broken drum sample shows the box with its texts (${inks.title} title and ${inks.body} text pixels); Return closes it and the page says why ("${state}")`);
  await page.close();
}

// ---- live sound through the worklet: key to first sound, the sound byte for byte, underruns
const rendererRss = () => { // the largest renderer's resident memory, in bytes
  let largest = 0;
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (!fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1').includes('--type=renderer')) continue;
      if (!fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1').includes(path.join(scratch, 'profile'))) continue;
      const rss = Number(fs.readFileSync(`/proc/${pid}/status`, 'latin1').match(/VmRSS:\s+(\d+)/)[1]) * 1024;
      largest = Math.max(largest, rss);
    } catch { /* gone */ }
  }
  return largest;
};
const demoSeconds = Number(process.env.GARNOVE_WEB_DEMO_SECONDS || 20);
async function liveSound(figures) {
  const page = await openPage();
  const sentBefore = bytesSent;
  figures.firstFrameMs = await loadPage(page);
  figures.gzipBytes = bytesSent - sentBefore;
  figures.memoryAtStart = { wasm: await page.evaluate(() => Module.HEAP8.length), rss: rendererRss() };
  const pathShown = await page.$eval('#sound', (e) => e.dataset.path);
  check(pathShown === 'worklet', `an isolated page plays through its AudioWorklet (${pathShown})`);
  const demoKeys = ['l', 'd', 'e', 'm', 'o', 'RET'];
  await press(page, demoKeys);
  const recording = () => page.evaluate(() => window.__rec && Atomics.load(window.__rec.head, 1));
  // Key to first sound: space from the stopped sequencer; then key to silence: space again to
  // stop it; a few times.
  const startAt = await page.evaluate(() => { Atomics.store(window.__rec.head, 0, 1); return Atomics.load(window.__rec.head, 1); });
  const latencies = [];
  const stopLatencies = [];
  for (let trial = 0; trial < 6; ++trial) {
    await page.evaluate(() => Atomics.store(window.__rec.head, 2, 0));
    await settle(300 + 37 * trial); // keys at different points of the quantum and the main loop's pass
    await tap1(page, ' ');
    const keyAt = await page.evaluate(() => window.__keyAt);
    await page.waitForFunction(() => Atomics.load(window.__rec.head, 2) !== 0, { polling: 10, timeout: 10000 });
    const first = await page.evaluate(() => (Atomics.load(window.__rec.head, 2) - 1) / 44100);
    latencies.push(1000 * (first - keyAt));
    if (trial === 0) {
      // The first run plays on: the sound of the demo is compared with the desktop's render.
      await page.waitForFunction((from) => Atomics.load(window.__rec.head, 1) - from >= 9 * 44100, { polling: 100, timeout: 60000 }, startAt);
    }
    await settle(400);
    await page.evaluate(() => { Atomics.store(window.__rec.head, 5, 0); Atomics.store(window.__rec.head, 4, 1); });
    await tap1(page, ' ');
    const stopKeyAt = await page.evaluate(() => window.__keyAt);
    await page.waitForFunction(() => Atomics.load(window.__rec.head, 5) !== 0, { polling: 10, timeout: 10000 });
    const silent = await page.evaluate(() => (Atomics.load(window.__rec.head, 5) - 1) / 44100);
    stopLatencies.push(1000 * (silent - stopKeyAt));
    await settle(600);
  }
  const sorted = [...latencies].sort((a, b) => a - b);
  const stopSorted = [...stopLatencies].sort((a, b) => a - b);
  const figuresNow = await page.evaluate(() => soundFigures());
  figures.keyToSound = { median: sorted[Math.floor(sorted.length / 2)], worst: sorted[sorted.length - 1], presses: latencies,
    stopMedian: stopSorted[Math.floor(stopSorted.length / 2)], stopWorst: stopSorted[stopSorted.length - 1], stopPresses: stopLatencies,
    takeBacks: figuresNow.takeBacks, cutTakeBacks: figuresNow.cutTakeBacks,
    outputLatencyMs: 1000 * figuresNow.outputLatency, baseLatencyMs: 1000 * figuresNow.baseLatency };
  // The figure is printed below (the goal is 30 ms); the check only tells the live path from the
  // older one, which is half a second late, with room for a busy machine.
  check(figures.keyToSound.worst < 250, `a key acts on the sound within a quarter of a second (worst ${sorted[sorted.length - 1].toFixed(1)} ms)`);

  // The first run's 9 s against garnove-song render's 8 measures, sample for sample, with the
  // silence that underruns put in between taken out (they are counted and printed).
  const [recorded, gaps] = await page.evaluate(() => [Array.from(window.__rec.data.subarray(0, 2 * Atomics.load(window.__rec.head, 1))),
    soundGaps().map(([frame, n]) => [frame - Atomics.load(window.__rec.head, 3), n])]);
  let cut = recorded;
  let gapFrames = 0;
  for (const [frame, n] of [...gaps].sort((a, b) => b[0] - a[0])) {
    if (frame < startAt || 2 * frame >= cut.length) continue;
    cut = [...cut.slice(0, 2 * frame), ...cut.slice(2 * (frame + n))];
    gapFrames += n;
  }
  const played = cut.slice(2 * startAt, 2 * (startAt + 9 * 44100));
  const renderFolder = desktopFolder(lane ? 'render-live-firefox' : 'render-live');
  execFileSync(path.join(build, 'garnove-song'), ['render', 'demo.lll', 'out.wav', '--measures', '8'], { cwd: renderFolder });
  const rendered = wavData(path.join(renderFolder, 'out.wav'));
  const firstSound = (a) => a.findIndex((v) => v !== 0);
  const lead = firstSound(played) - firstSound(rendered);
  const compared = Math.min(played.length - lead, rendered.length, 2 * Math.round(44100 * 7));
  let differing = 0;
  for (let i = 0; i < compared; ++i) differing += played[lead + i] !== rendered[i];
  check(lead >= 0 && compared >= 5 * 88200 && differing === 0 && lead % 2 === 0,
    `the worklet's output equals garnove-song render's: ${(compared / 88200).toFixed(2)} s compared, ${differing} samples differ` +
    ` (${gapFrames} frames of underrun silence taken out)` +
    (differing ? `; first at ${played.findIndex((v, i) => i >= lead && v !== rendered[i - lead]) - lead}` : ''));

  // The demo played on for a while, the screen redrawing: underruns counted.
  const before = await page.evaluate(() => soundFigures().underruns);
  await tap1(page, ' ');
  await settle(1000 * demoSeconds);
  await tap1(page, ' ');
  const after = await page.evaluate(() => soundFigures());
  figures.underruns = { count: after.underruns - before, seconds: demoSeconds, targetFrames: after.targetFrames, floorFrames: after.floorFrames, heldRounds: after.heldRounds };
  figures.memoryAfterDemo = { wasm: await page.evaluate(() => Module.HEAP8.length), rss: rendererRss() };

  // The page's main thread held for half a second while the demo plays: the engine's own thread
  // goes on filling the ring, so the sound does not wait for the page.
  await tap1(page, ' ');
  await settle(500);
  const held = await page.evaluate(() => {
    const written = () => Atomics.load(sound.head, ringField.written);
    const underruns = () => Atomics.load(sound.head, ringField.underruns);
    const [from, underrunsBefore] = [written(), underruns()];
    const until = performance.now() + 500;
    while (performance.now() < until) { /* the page's work: a long load, a slow redraw */ }
    return { frames: (written() - from) | 0, underruns: underruns() - underrunsBefore };
  });
  await tap1(page, ' ');
  figures.heldPage = held;
  check(held.frames >= 0.8 * 0.5 * 44100,
    `while the page's main thread is held for 0.5 s the ring is still filled (${held.frames} frames, ${held.underruns} underruns)`);

  // A long 96 kHz sample loads while the demo plays: the sound goes on (underruns counted).
  const longSeconds = Number(process.env.GARNOVE_WEB_LONG_SAMPLE_SECONDS || 60);
  const long = path.join(scratch, 'long96.wav');
  const frames = 96000 * longSeconds;
  const head = Buffer.alloc(44);
  head.write('RIFF', 0); head.writeUInt32LE(36 + 4 * frames, 4); head.write('WAVEfmt ', 8);
  head.writeUInt32LE(16, 16); head.writeUInt16LE(1, 20); head.writeUInt16LE(2, 22); head.writeUInt32LE(96000, 24);
  head.writeUInt32LE(384000, 28); head.writeUInt16LE(4, 32); head.writeUInt16LE(16, 34); head.write('data', 36); head.writeUInt32LE(4 * frames, 40);
  const second = Buffer.alloc(4 * 96000);
  for (let i = 0; i < 96000; ++i) { const v = Math.round(8000 * Math.sin(2 * Math.PI * 440 * i / 96000)); second.writeInt16LE(v, 4 * i); second.writeInt16LE(v, 4 * i + 2); }
  const out = fs.openSync(long, 'w');
  fs.writeSync(out, head);
  for (let i = 0; i < longSeconds; ++i) fs.writeSync(out, second);
  fs.closeSync(out);
  await uploadOne(page, long);
  // The list names the file as its write begins: the page's message tells when it is stored, or why not.
  await page.waitForFunction(() => /long96\.wav/.test(document.getElementById('news').textContent), { timeout: 120000 });
  fs.rmSync(long);
  const longNews = await page.$eval('#news', (e) => e.textContent);
  check(longNews.includes('Uploaded long96.wav.'), `a ${longSeconds} s 96 kHz sample is uploaded and stored ("${longNews.trim()}")`);
  await page.focus('#canvas');
  await tap1(page, ' ');
  await settle(1000);
  const beforeLoad = await page.evaluate(() => soundFigures());
  await press(page, ['F2', 'l', 'o', 'n', 'g', '9', '6']);
  const loadStarted = Date.now();
  await press(page, ['RET', 's', 'a', 'f', 't', 'e', 'r', 'l', 'o', 'n', 'g', 'RET']);
  await page.waitForFunction(() => folder.stored.has('afterlong.lll'), { polling: 50, timeout: 300000 });
  const afterLoad = await page.evaluate(() => soundFigures());
  figures.longLoad = { seconds: longSeconds, ms: Date.now() - loadStarted, underruns: afterLoad.underruns - beforeLoad.underruns,
    heldRounds: afterLoad.heldRounds - beforeLoad.heldRounds, targetFrames: afterLoad.targetFrames };
  await tap1(page, ' ');
  const afterLong = await readFile(page, 'afterlong.lll');
  const longLoaded = afterLong && Buffer.from(afterLong).toString('latin1', 20, 30) === 'long96.wav';
  check(longLoaded,
    `a ${longSeconds} s 96 kHz sample loads into slot 2 while the demo plays (${figures.longLoad.ms} ms, ${figures.longLoad.underruns} underruns)`);
  if (!longLoaded) {
    // Why: the program's reason, what the page brought from IndexedDB, and the memory it had.
    const why = await page.evaluate(() => {
      const copy = FS.analyzePath('/garnove/long96.wav');
      return { reason: Module._SDL_GetError ? UTF8ToString(Module._SDL_GetError()) : '(not exported)', brought: folder.lastBring,
        inMemory: copy.exists ? copy.object.usedBytes : null, stored: folder.stored.get('long96.wav'), wasm: HEAP8.buffer.byteLength };
    });
    console.log(`  the load's failure: ${JSON.stringify(why)}`);
  }

  await page.close();
}

let figures = {};
try {
  await soundNotices();
  await layoutAndFocus();
  await uploadsAndDeletes();
  await tabsAndStorageModes();
  await olderFolder();
  await escapeAndFailure();

  // ---- first load: start-up screen, the demo, its sound
  await liveSound(figures);
  // The older path, where the page is not isolated: the browser's SDL schedules buffers.
  let page = await openPage();
  await loadPage(page, `${url}plain/`);
  check(await page.$eval('#sound', (e) => e.dataset.path === 'sdl' && /older path.*not served cross-origin isolated/.test(e.textContent)),
    'a page that is not isolated says its sound takes the older path, and why');
  const notice = await page.$eval('#sound', (e) => e.textContent);
  const suspended = await page.evaluate(() => window.__ctx && window.__ctx.state);
  check(suspended === 'suspended' && /first key press/.test(notice), `before a key the page says sound waits for it (${suspended}: "${notice}")`);
  check(await page.$eval('#state', (e) => e.textContent) === 'Click the instrument or press a key to play.',
    'before the sound runs the page asks for a click or a key');
  check(await page.evaluate(() => document.activeElement === document.getElementById('canvas')), 'the instrument has the focus at load');
  sameScreen(await pageScreen(page), desktopScreen(desktopFolder('start'), []), 'start-up');

  const demoKeys = ['l', 'd', 'e', 'm', 'o', 'RET'];
  await press(page, demoKeys);
  check(await page.evaluate(() => window.__ctx.state) === 'running', 'the first key press starts the sound');
  const runningNotice = await page.$eval('#sound', (e) => e.textContent);
  check(runningNotice.startsWith('Sound is on.'), `the sound notice says the sound runs ("${runningNotice}")`);
  check(await page.$eval('#state', (e) => e.textContent) === '', 'the click prompt goes once sound runs');
  sameScreen(await pageScreen(page), desktopScreen(desktopFolder('demo'), demoKeys), 'the demo loaded');

  // A second of the stopped sequencer first: the device must play silence there.
  await page.evaluate(() => { window.__tapOn = true; });
  await settle(1000);
  await tap1(page, ' ');
  const keyAt = await page.evaluate(() => window.__keyAt);
  // Seven seconds of sound after that second, however slowly the buffers come.
  await page.waitForFunction(() => window.__buffers.length >= Math.ceil(8 * 44100 / 8192) + 2,
    { polling: 100, timeout: 120000 });
  await tap1(page, ' ');
  const buffers = await page.evaluate(() => window.__buffers);
  const played = new Int16Array(buffers.flatMap((b) => b.samples));
  const renderFolder = desktopFolder('render');
  execFileSync(path.join(build, 'garnove-song'), ['render', 'demo.lll', 'out.wav', '--measures', '8'], { cwd: renderFolder });
  const rendered = wavData(path.join(renderFolder, 'out.wav'));
  const firstSound = (s) => s.findIndex((v) => v !== 0);
  const bufferSamples = buffers.length ? buffers[0].samples.length : 1;
  const lead = firstSound(played) - firstSound(rendered); // samples before playback started
  const startBuffer = lead / bufferSamples;
  const silentBefore = lead >= 0 && played.subarray(0, lead).every((v) => v === 0);
  check(silentBefore, `the page plays silence before the sequencer starts (${lead} samples before it)`);
  const compared = Math.min(played.length - lead, rendered.length);
  let differing = 0;
  for (let i = 0; i < compared; ++i) differing += played[lead + i] !== rendered[i];
  check(Number.isInteger(startBuffer) && compared >= 5 * 44100 * 2 && differing === 0,
    `the demo's sound equals garnove-song render's: ${(compared / 88200).toFixed(2)} s compared, ${differing} samples differ (playback from sample ${lead} of the tap, buffers of ${bufferSamples})`);
  if (differing) {
    const around = (a, at) => Array.from(a.slice(Math.max(0, at - 4), at + 8)).join(' ');
    console.log(`  tap from its first sound: ${around(played, firstSound(played))}`);
    console.log(`  render from its first sound: ${around(rendered, firstSound(rendered))}`);
    console.log(`  buffers: ${buffers.length}, first sound in buffer ${Math.floor(firstSound(played) / bufferSamples)}`);
  }
  if (Number.isInteger(startBuffer) && buffers[startBuffer]) figures.olderKeyToSoundMs = Math.round(1000 * (buffers[startBuffer].when - keyAt));
  await page.close();

  // ---- second load: mute and tempo keys, an upload, a save
  page = await openPage();
  await loadPage(page);
  const upload = path.join(scratch, 'Upload.WAV');
  fs.copyFileSync(path.join(kit, 'bass.wav'), upload);
  await (await page.$('#upload')).uploadFile(upload);
  await page.waitForFunction(() => folder.stored.has('upload.wav'), { timeout: 10000 });
  await page.focus('#canvas');
  const editKeys = [...demoKeys, '1', '2', '=', '=', '-', 'F1', 'u', 'p', 'l', 'o', 'a', 'd', 'RET'];
  await press(page, editKeys);
  const editFolder = desktopFolder('edit', { 'upload.wav': upload });
  sameScreen(await pageScreen(page), desktopScreen(editFolder, editKeys), 'mute keys 1 and 2, tempo = = -, F1 with the uploaded WAV');
  const saveKeys = ['s', 'm', 'y', 's', 'o', 'n', 'g', 'RET'];
  await press(page, saveKeys);
  desktopScreen(editFolder, [...editKeys, ...saveKeys]);
  const desktopSong = Array.from(fs.readFileSync(path.join(editFolder, 'mysong.lll')));
  const saved = await readFile(page, 'mysong.lll');
  check(saved !== null && saved.length === 45260 && saved.every((b, i) => b === desktopSong[i]),
    `the song saved by s equals the desktop's save after the same keys (tempo ${saved && Buffer.from(saved).readInt32LE(400)}, desktop ${Buffer.from(desktopSong).readInt32LE(400)})`);
  await settle(300); // the save is stored as it is written

  // ---- after a reload: the save is still there and downloads; held keys repeat
  await page.reload({ waitUntil: 'load' });
  await page.waitForFunction(() => document.querySelector('button[aria-label="Download mysong.lll"]'), { timeout: 60000 });
  await settle(500);
  await page.focus('#canvas');
  const kept = await readFile(page, 'mysong.lll');
  check(kept !== null && kept.every((b, i) => b === desktopSong[i]), 'the saved song is there after a reload, byte for byte');
  check((await readFile(page, 'upload.wav')) !== null, 'the uploaded WAV is there after a reload');
  await page.$eval('button[aria-label="Download mysong.lll"]', (b) => b.click());
  const downloaded = path.join(downloads, 'mysong.lll');
  for (let i = 0; i < 50 && !fs.existsSync(downloaded); ++i) await settle(100);
  check(fs.existsSync(downloaded) && Buffer.compare(fs.readFileSync(downloaded), Buffer.from(desktopSong)) === 0,
    'the song downloads from the page, byte for byte');

  await page.focus('#canvas');
  // Held for a second, with the browser's own repeats every 33 ms: the desktop's repeat
  // (150 ms, then every 30 ms) gives 1 + 29 presses for 1000 ms, one more for each 30 ms the
  // release comes later, a few fewer on a busy machine (the timing itself is checked in
  // tests/platform/browserKeysTest.cpp); the browser's own repeats must not be added to them.
  await page.keyboard.down('Equal');
  const held = Date.now();
  while (Date.now() - held < 1000) { await settle(33); await page.keyboard.down('Equal'); }
  await page.keyboard.up('Equal');
  const heldMs = Date.now() - held;
  await press(page, ['s', 'h', 'e', 'l', 'd', 'RET']);
  const heldSong = await readFile(page, 'held.lll');
  const tempo = heldSong ? Buffer.from(heldSong).readInt32LE(400) : 0;
  const mostPresses = 2 + Math.floor((heldMs - 150) / 30);
  check(tempo >= 120 + 20 && tempo <= 120 + mostPresses + 1,
    `a held = repeats as on the desktop: tempo 120 went to ${tempo} in ${heldMs} ms held (at most ${120 + mostPresses + 1})`);
  // A key held while the focus leaves stops repeating.
  await page.keyboard.down('Equal');
  await settle(400);
  await page.$eval('#uploadButton', (b) => b.focus());
  await settle(600);
  await page.keyboard.up('Equal');
  await page.click('#canvas');
  const leftSong = await saveAndRead(page, 'left');
  const leftTempo = leftSong ? Buffer.from(leftSong).readInt32LE(400) : 0;
  check(leftTempo > tempo && leftTempo <= tempo + 12,
    `a held key stops repeating when the focus leaves the instrument (tempo ${tempo} went to ${leftTempo} in 0.4 s held there, 0.6 s beside)`);

  // The keys the browser would take for itself stay with the instrument.
  for (const key of ['Tab', 'Backquote', 'F12', 'F1', 'F2', 'F3', 'F4']) {
    await tap1(page, key);
    await settle(80);
    if (key.startsWith('F') && key !== 'F12') await press(page, ['ESC']);
  }
  const keptKeys = await page.evaluate(() => window.__kept);
  for (const key of ['Tab', 'Backquote', 'F12', 'F1', 'F2', 'F3', 'F4']) {
    check(keptKeys[key] === true, `${key} does not reach the browser while the instrument has focus`);
  }
  await page.close();

  // ---- the loop memory: small at start-up, grown for the first visit to tempo 15 (timed on the
  // page's thread, as the desktop benchmark times it), kept after it (it cannot shrink)
  page = await openPage();
  await loadPage(page);
  figures.wasmAtStartUp = await page.evaluate(() => HEAP8.buffer.byteLength);
  const megabyte = 1024 * 1024;
  check(figures.wasmAtStartUp <= 96 * megabyte, `the page starts with ${figures.wasmAtStartUp / megabyte} MB of WebAssembly memory, 96 MB at most`);
  figures.first15Ms = await page.evaluate(() => _garnoveTimedTempoChange(15));
  figures.wasmAt15 = await page.evaluate(() => HEAP8.buffer.byteLength);
  figures.back120Ms = await page.evaluate(() => _garnoveTimedTempoChange(120));
  check(figures.first15Ms >= 0 && figures.wasmAt15 > figures.wasmAtStartUp,
    `the memory grows for tempo 15: ${figures.wasmAt15 / megabyte} MB`);
  check(figures.back120Ms >= 0, 'and back to tempo 120');
  await page.close();
} catch (error) {
  failures.push(String(error && error.stack || error));
  console.log(error);
} finally {
  await browser.close();
}

// ---- the same page in Firefox ESR over WebDriver BiDi, with a PulseAudio null sink of its own
// (a Firefox without a sound device keeps its context suspended): the start-up screen, the
// live sound against the render, key to sound and underruns.
const firefoxFigures = {};
const firefox = process.env.GARNOVE_FIREFOX || '/usr/bin/firefox-esr';
let pulse = null;
if (!fs.existsSync(firefox)) {
  console.log(`SKIP firefox: ${firefox} is not installed (scripts/deps.sh --test installs firefox-esr)`);
  failures.push('firefox-esr is missing');
} else {
  lane = '[firefox] ';
  const pulseDir = path.join(scratch, 'pulse');
  fs.mkdirSync(pulseDir);
  const socket = path.join(pulseDir, 'native');
  pulse = spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no', '--disable-shm=yes',
    '-L', `module-native-protocol-unix socket=${socket} auth-anonymous=1`, '-L', 'module-null-sink sink_name=garnove'],
  { env: { ...process.env, HOME: pulseDir, XDG_RUNTIME_DIR: pulseDir }, stdio: 'ignore' });
  for (let i = 0; i < 100 && !fs.existsSync(socket); ++i) await settle(50);
  try {
    browser = await puppeteer.launch({
      browser: 'firefox', executablePath: firefox, headless: true, protocol: 'webDriverBiDi',
      userDataDir: path.join(scratch, 'firefox-profile'),
      env: { ...process.env, PULSE_SERVER: `unix:${socket}`, HOME: pulseDir, XDG_RUNTIME_DIR: pulseDir },
    });
    const page = await openPage();
    await loadPage(page);
    sameScreen(await pageScreen(page), desktopScreen(desktopFolder('firefox-start'), []), 'start-up');
    await page.close();
    await liveSound(firefoxFigures);
  } catch (error) {
    failures.push(`${lane}${String(error && error.stack || error)}`);
    console.log(error);
  } finally {
    if (browser) await browser.close().catch(() => {});
    pulse.kill();
    lane = '';
  }
}
server.close();

const mb = (b) => (b / 1048576).toFixed(1);
function printFigures(name, figures) {
  console.log(`\nFigures in ${name} (headless, served from 127.0.0.1):`);
  if (figures.gzipBytes) console.log(`  transferred with gzip: ${figures.gzipBytes} bytes`);
  console.log(`  time to first frame: ${figures.firstFrameMs} ms`);
  if (figures.keyToSound) {
    console.log(`  key to sound at the worklet's output (space, 6 presses): median ${figures.keyToSound.median.toFixed(1)} ms, ` +
      `worst ${figures.keyToSound.worst.toFixed(1)} ms, then the output latency of ${figures.keyToSound.outputLatencyMs.toFixed(1)} ms ` +
      `(base ${figures.keyToSound.baseLatencyMs.toFixed(1)} ms)`);
    const each = (list) => list.map((v) => v.toFixed(1)).join(', ');
    console.log(`    each press: ${each(figures.keyToSound.presses)} ms; space stopping it, key to silence: median ` +
      `${figures.keyToSound.stopMedian.toFixed(1)} ms, worst ${figures.keyToSound.stopWorst.toFixed(1)} ms (${each(figures.keyToSound.stopPresses)}); ` +
      `the ring taken back ${figures.keyToSound.takeBacks} times since the page opened, ${figures.keyToSound.cutTakeBacks} of them from a measure's start`);
  }
  if (figures.longLoad) {
    console.log(`  a ${figures.longLoad.seconds} s 96 kHz sample loaded while the demo played: ${figures.longLoad.ms} ms, ${figures.longLoad.underruns} underruns ` +
      `(ring ${figures.longLoad.targetFrames} frames ahead after it; ${figures.longLoad.heldRounds} rounds found the audio lock held)`);
  }
  if (figures.underruns) {
    console.log(`  underruns over ${figures.underruns.seconds} s of the demo: ${figures.underruns.count} (ring ${figures.underruns.targetFrames} frames ahead, at least ${figures.underruns.floorFrames}; ` +
      `${figures.underruns.heldRounds} rounds of the filling thread found the audio lock held)`);
  }
  if (figures.heldPage) console.log(`  the page's main thread held 0.5 s while the demo played: ${figures.heldPage.underruns} underruns`);
  if (figures.memoryAtStart && figures.memoryAfterDemo) {
    const rss = figures.memoryAtStart.rss ? `; renderer RSS ${mb(figures.memoryAtStart.rss)} MB, then ${mb(figures.memoryAfterDemo.rss)} MB` : '';
    console.log(`  page memory: WebAssembly ${mb(figures.memoryAtStart.wasm)} MB at start, ${mb(figures.memoryAfterDemo.wasm)} MB after the demo${rss}`);
  }
}
const sizes = Object.fromEntries(['garnove.js', 'garnove.wasm', 'garnove.worker.js', 'garnove.data', 'garnove-single.js', 'garnove-single.wasm', 'index.html', 'page.js']
  .map((f) => [f, fs.statSync(path.join(site, f)).size]));
console.log(`\nFiles: ${Object.entries(sizes).map(([f, s]) => `${f} ${s}`).join(', ')} bytes`);
printFigures('Chromium', figures);
if (firefoxFigures.firstFrameMs) printFigures('Firefox ESR', firefoxFigures);
console.log(`  Chromium, key to sound on the older path (not isolated; space to the first scheduled buffer): ${figures.olderKeyToSoundMs} ms`);
console.log(`  cores: ${os.cpus().length}`);
const inMb = (bytes) => (bytes / (1024 * 1024)).toFixed(0);
console.log(`  Chromium, WebAssembly memory: ${inMb(figures.wasmAtStartUp)} MB at start-up, ${inMb(figures.wasmAt15)} MB after the first visit to tempo 15 (it never shrinks)`);
console.log(`  Chromium, changeTempo: first visit to 15 ${figures.first15Ms && figures.first15Ms.toFixed(1)} ms, back to 120 ${figures.back120Ms && figures.back120Ms.toFixed(1)} ms`);
fs.rmSync(scratch, { recursive: true, force: true });
if (failures.length) {
  console.log(`\n${failures.length} browser check(s) failed`);
  process.exit(1);
}
console.log('\nall browser checks passed');
