// The page around the program: its working folder (the kit preloaded, the user's files kept in
// IndexedDB), uploads and downloads, the sound notice, and the browser keys it keeps for itself.
'use strict';

const workFolder = '/garnove';
const canvas = document.getElementById('canvas');
const soundLine = document.getElementById('sound');
const stateLine = document.getElementById('state');
const fileList = document.getElementById('files');
const focusLine = document.getElementById('focus');

// ---- The sound notice: what the audio context really does, said as it changes.
const BrowserAudioContext = window.AudioContext || window.webkitAudioContext;
let soundContext = null; // the instrument's audio context, once the program has made it
let soundFailure = '';   // why no context could be made or run
let soundAskedAt = 0;    // when a gesture last asked a suspended context to run (performance.now)
const soundStuckMs = 1500; // a context still suspended this long after a gesture will not run
function soundState() {
  if (!BrowserAudioContext) return 'unavailable';
  if (soundFailure) return 'unavailable';
  if (!soundContext) return 'waiting';
  if (soundContext.state === 'running') return 'running';
  if (soundContext.state === 'closed') return 'closed';
  if (soundContext.state === 'interrupted') return 'interrupted';
  if (!soundAskedAt) return 'waiting';
  return performance.now() - soundAskedAt < soundStuckMs ? 'starting' : 'stuck';
}
const soundTexts = {
  waiting: 'Sound starts with your first key press or click on the instrument.',
  starting: 'Starting the sound...',
  running: 'Sound is on.',
  stuck: 'No sound: the browser keeps its audio suspended although it was asked to start it ' +
    '(is there a sound output device?). The instrument plays on in silence; the next key press tries again.',
  interrupted: 'Sound is interrupted by the system; it comes back when the system allows.',
  closed: 'No sound: the audio output was closed.',
};
function showSound() {
  const state = soundState();
  let text = soundTexts[state];
  if (state === 'unavailable') {
    text = BrowserAudioContext ? `No sound: the browser could not open its audio output (${soundFailure}).`
      : 'No sound: this browser has no Web Audio.';
  }
  soundLine.textContent = text;
  soundLine.dataset.state = state;
  showPrompt();
}
function watchContext(context) {
  soundContext = context;
  context.addEventListener('statechange', showSound);
  showSound();
}
// A gesture (a key or a click anywhere on the page) asks a suspended context to run.
function askForSound() {
  if (!soundContext || soundContext.state === 'running' || soundContext.state === 'closed') return;
  soundAskedAt = performance.now();
  soundContext.resume().catch((error) => { soundFailure = String(error && error.message || error); showSound(); });
  showSound();
  setTimeout(showSound, soundStuckMs + 50);
}
for (const type of ['keydown', 'mousedown', 'pointerdown', 'touchstart']) document.addEventListener(type, askForSound, true);
if (BrowserAudioContext) {
  // The program's SDL makes its context; the page watches it.
  window.AudioContext = class extends BrowserAudioContext {
    constructor(options) {
      try {
        super(options);
      } catch (error) {
        soundFailure = String(error && error.message || error);
        showSound();
        throw error;
      }
      watchContext(this);
    }
  };
}

// ---- The prompt under the notice: loading, how to start playing, where the keys go.
let programState = 'loading'; // loading, started, stopped
let stopReason = '';
function showPrompt() {
  if (programState === 'stopped') stateLine.textContent = stopReason;
  else if (programState === 'started') {
    const state = soundState();
    stateLine.textContent = state === 'waiting' || state === 'starting' ? 'Click the instrument or press a key to play.' : '';
  }
  focusLine.textContent = programState === 'started' && document.activeElement !== canvas
    ? 'The keys go to the page: click the instrument to play.' : '';
}
showSound();

// ---- Keys: the instrument takes them only while its canvas has the focus (SDL listens on the
// canvas alone). There, the keys the browser would take for itself (help, find, focus, ...) stay
// with the instrument, and Shift+Tab leaves it for the panel's buttons.
const instrumentKeys = new Set(['F1', 'F2', 'F3', 'F4', 'F12', 'Tab', 'Backquote']);
window.addEventListener('keydown', (event) => {
  if (event.target !== canvas) return;
  if (event.code === 'Tab' && event.shiftKey) {
    event.stopPropagation(); // not to SDL: the instrument's Tab is the unshifted one
    event.preventDefault();
    document.querySelector('#panel button').focus();
    return;
  }
  if (instrumentKeys.has(event.code)) event.preventDefault();
}, true);
canvas.addEventListener('mousedown', () => canvas.focus());
canvas.addEventListener('focus', showPrompt);
canvas.addEventListener('blur', () => {
  // A key held while the focus left would repeat for ever: its release goes to the page now.
  if (typeof Module._garnoveBrowserKeysReleased === 'function') Module._garnoveBrowserKeysReleased();
  showPrompt();
});

// ---- The canvas fits the window, its aspect kept: beside the panel where both fit, else above
// it. A whole number of device pixels per instrument pixel where at least one fits keeps it crisp.
const instrumentWidth = 1000, instrumentHeight = 740;
const panelMinWidth = 300, pageGap = 16, pageMargin = 8;
function fitInstrument() {
  const width = document.documentElement.clientWidth - 2 * pageMargin;
  const height = window.innerHeight - 2 * pageMargin;
  const besideScale = Math.min((width - panelMinWidth - pageGap) / instrumentWidth, height / instrumentHeight);
  const aboveScale = Math.min(width / instrumentWidth, height / instrumentHeight);
  const beside = besideScale >= 0.9 * aboveScale;
  const ratio = window.devicePixelRatio || 1;
  let devicePixels = Math.max(0.1, (beside ? besideScale : aboveScale) * ratio);
  if (devicePixels >= 1) devicePixels = Math.floor(devicePixels);
  const scale = devicePixels / ratio;
  const style = document.getElementById('page').style;
  style.setProperty('--canvas-width', `${instrumentWidth * scale}px`);
  style.setProperty('--canvas-height', `${instrumentHeight * scale}px`);
  style.setProperty('--canvas-rendering', Number.isInteger(devicePixels) ? 'pixelated' : 'auto');
  document.getElementById('page').classList.toggle('beside', beside);
}
window.addEventListener('resize', fitInstrument);
fitInstrument();

// The working folder: IndexedDB keeps it; every kit file it lacks is copied in at start.
function mountWorkFolder() {
  FS.mkdir(workFolder);
  FS.mount(IDBFS, {}, workFolder);
  addRunDependency('workFolder');
  FS.syncfs(true, (error) => {
    if (error) console.error('could not read the saved files:', error);
    for (const name of FS.readdir('/kit')) {
      if (name === '.' || name === '..' || FS.analyzePath(`${workFolder}/${name}`).exists) continue;
      FS.writeFile(`${workFolder}/${name}`, FS.readFile(`/kit/${name}`));
    }
    FS.chdir(workFolder);
    removeRunDependency('workFolder');
    keepFolder();
  });
}

// Writes what changed in the working folder to IndexedDB, once a second.
let syncing = false;
function keepFolder() {
  setInterval(() => {
    if (syncing) return;
    syncing = true;
    FS.syncfs(false, (error) => {
      syncing = false;
      if (error) console.error('could not keep the working folder:', error);
      listFiles();
    });
  }, 1000);
  listFiles();
}

let listed = '';
function listFiles() {
  const names = FS.readdir(workFolder).filter((n) => n !== '.' && n !== '..').sort();
  if (names.join('/') === listed) return;
  listed = names.join('/');
  fileList.replaceChildren(...names.map((name) => {
    const item = document.createElement('li');
    const label = document.createElement('span');
    label.className = 'name';
    label.textContent = name;
    const get = document.createElement('button');
    get.type = 'button';
    get.textContent = 'Download';
    get.setAttribute('aria-label', `Download ${name}`);
    get.addEventListener('click', () => download(name));
    item.append(label, get);
    return item;
  }));
}

function download(name) {
  const blob = new Blob([FS.readFile(`${workFolder}/${name}`)], { type: 'application/octet-stream' });
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

// Uploads go into the working folder under their names in lower case, as the prompt types them.
document.getElementById('upload').addEventListener('change', async (event) => {
  for (const file of event.target.files) {
    const name = file.name.toLowerCase().replace(/[^a-z0-9 ._-]/g, '_');
    FS.writeFile(`${workFolder}/${name}`, new Uint8Array(await file.arrayBuffer()));
  }
  event.target.value = '';
  listFiles();
});

// The program's last printed lines: a start-up failure says its reason there.
const printed = [];
function keepPrinted(text) {
  printed.push(text);
  if (printed.length > 4) printed.shift();
}
var Module = {
  canvas,
  keyboardListeningElement: canvas, // keys reach the instrument only while it has the focus
  // Two queued buffers of the device's 8192 frames: about 0.4 s from a key to its sound.
  SDL_numSimultaneouslyQueuedBuffers: 2,
  preRun: [mountWorkFolder],
  onRuntimeInitialized() {
    programState = 'started';
    canvas.focus();
    showPrompt();
  },
  // An exit from inside the program (the audio output could not be opened).
  quit(status, toThrow) {
    if (status !== 0) programStopped(status);
    throw toThrow;
  },
  print: (text) => { keepPrinted(text); console.log(text); },
  printErr: (text) => { keepPrinted(text); console.error(text); },
  setStatus: (text) => { if (text && programState === 'loading') stateLine.textContent = text; },
};
// The program ended with `status`: the page says so, with the program's own last line.
function programStopped(status) {
  programState = 'stopped';
  const reason = printed.length ? printed[printed.length - 1] : `exit status ${status}`;
  stopReason = `The instrument could not start: ${reason}. Reload the page to try again.`;
  showPrompt();
}
document.getElementById('uploadButton').addEventListener('click', () => document.getElementById('upload').click());
