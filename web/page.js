// The page around the program: the sound notice and the prompt under it, where the keys go, the
// canvas's size, the working folder's list with its uploads, downloads and deletes (web/folder.js
// keeps the files, web/sound.js plays the sound), and what the page says when the program stops.
// Every name and message reaches the page as text, never as markup.
'use strict';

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
  if (typeof sound !== 'undefined' && sound.mode === 'sdl' && state !== 'unavailable') {
    text += ` The sound takes the browser's older path, some half a second late: ${sound.why}.`;
  }
  soundLine.textContent = text;
  soundLine.dataset.state = state;
  soundLine.dataset.path = typeof sound !== 'undefined' ? sound.mode : 'none';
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

// ---- The sound output (web/sound.js): opened before the program starts.
function startSound() {
  addRunDependency('sound');
  openSound().then(() => {
    removeRunDependency('sound');
    showSound();
  });
}
// A key for the instrument ends the program's sleep, once SDL has queued it (this listener runs
// after the canvas's own).
for (const type of ['keydown', 'keyup']) {
  window.addEventListener(type, (event) => {
    if (event.target === canvas && Module.wakeSleeper) Module.wakeSleeper();
  });
}

// ---- The working folder (web/folder.js keeps it): its list, downloads, uploads, deletes.
function startFolder() {
  addRunDependency('workFolder');
  openFolder().then(() => {
    removeRunDependency('workFolder');
    listFiles();
  });
}
folder.onChange = () => listFiles();
folder.onStored = (name, error) => {
  if (error) {
    say(`${name} could not be kept in this browser (${error.name || error}): download it now.`, [name]);
    return;
  }
  askToPersist();
  if (!folder.db || !folder.persistent) {
    say(`Saved ${name}. This browser may not keep it (see above): download what you want to keep.`, [name], true);
  }
  listFiles();
};

const storageLine = document.getElementById('storage');
const newsLine = document.getElementById('news');
function showStorage() {
  if (!folder.db) {
    storageLine.textContent = `Your files are not kept: this browser refused its storage (${folder.refused}; ` +
      'a private window does that). What you save or upload is gone when this tab closes: download your songs.';
    storageLine.dataset.state = 'refused';
  } else if (!folder.persistent) {
    storageLine.textContent = 'Your files are kept in this browser, but it has not promised to keep them: it may ' +
      'clear them (a private window does when it closes; others when space runs low). Download the songs you want to keep.';
    storageLine.dataset.state = 'not-persistent';
  } else {
    storageLine.textContent = 'Your files are kept in this browser.';
    storageLine.dataset.state = 'persistent';
  }
}
const button = (text, label, action) => {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = text;
  if (label) b.setAttribute('aria-label', label);
  b.addEventListener('click', action);
  return b;
};
// A message above the file list, with a download of each named file and perhaps of every song.
function say(text, names = [], allSongs = false) {
  newsLine.replaceChildren(document.createTextNode(`${text} `));
  for (const name of names) newsLine.append(button(`Download ${name}`, null, () => download(name)), ' ');
  if (allSongs) newsLine.append(button('Download every song', null, downloadSongs));
}
function listFiles() {
  showStorage();
  fileList.replaceChildren(...folderFiles().map((file) => {
    const item = document.createElement('li');
    const label = document.createElement('span');
    label.className = 'name';
    label.textContent = `${file.name} (${file.size} bytes)`;
    item.append(label);
    if (file.kit) {
      const note = document.createElement('span');
      note.className = 'kit';
      note.textContent = file.yours ? 'yours, in place of the kit\'s' : 'kit';
      item.append(note);
    }
    item.append(button('Download', `Download ${file.name}`, () => download(file.name)));
    if (file.yours) item.append(button('Delete', `Delete ${file.name}`, () => confirmDelete(file.name)));
    return item;
  }));
}
async function download(name) {
  const bytes = await fileBytes(name);
  if (!bytes) return;
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}
async function downloadSongs() {
  for (const file of folderFiles()) if (file.yours && file.name.endsWith('.lll')) await download(file.name);
}
async function confirmDelete(name) {
  const kitNote = folder.kit.has(name) ? ' The kit\'s own file takes its place again.' : '';
  const choice = await ask(`Delete ${name}? It cannot be brought back.${kitNote}`, ['Delete', 'Keep it']);
  if (choice.button === 'Delete') {
    await deleteFile(name).catch((error) => say(`${name} could not be deleted (${error.name || error}).`));
  }
}
document.getElementById('resetKit').addEventListener('click', async () => {
  const yours = [...folder.kit].filter((name) => folder.stored.has(name) ||
    (!folder.db && folder.brought.get(name) === 'local')).sort();
  const text = yours.length
    ? `Reset the kit: the shipped ${yours.join(', ')} take the place of yours, which are deleted.`
    : 'Reset the kit: the kit\'s files come back as shipped (none of them is replaced by one of yours).';
  if ((await ask(text, ['Reset the kit', 'Cancel'])).button !== 'Reset the kit') return;
  for (const name of yours) await deleteFile(name);
  for (const name of folder.kit) if (!isOpen(name)) dropCopy(name);
  say('The kit is as shipped.');
  listFiles();
});

// ---- Uploads: WAV and .lll files, under their names in lower case (the prompt types lower
// case). None replaces a kit file, none replaces one of yours without asking, and none larger
// than the instrument can use is taken.
const maxSampleSeconds = 600;               // the loader takes ten minutes of audio
const maxSongUpload = 65536;                // a song file is 45260 bytes; a little more is read as the start
const maxUnknownWav = 600 * 96000 * 2 * 4;  // a WAV whose header gives no length: ten minutes of 96 kHz 32-bit stereo
const maxWav = 1 << 30;                     // and never more than the page can hold
const maxStemChars = 15;                    // F1 to F4 take 15 characters before ".wav"
const cleanName = (name) => name.toLowerCase().replace(/[^a-z0-9 ._-]/g, '_').replace(/^[.]+/, '');
// The seconds of audio a WAV file's header declares, or null when it says none.
async function wavSeconds(file) {
  const read = async (at, n) => new DataView(await file.slice(at, at + n).arrayBuffer());
  const head = await read(0, 12);
  if (head.byteLength < 12) return null;
  const id = String.fromCharCode(...new Uint8Array(head.buffer, 0, 4));
  if (id !== 'RIFF' && id !== 'RIFX') return null;
  const little = id === 'RIFF';
  let byteRate = 0;
  for (let at = 12, chunks = 0; at + 8 <= file.size && chunks < 256; ++chunks) {
    const chunk = await read(at, 8);
    const name = String.fromCharCode(...new Uint8Array(chunk.buffer, 0, 4));
    const size = chunk.getUint32(4, little);
    if (name === 'fmt ') byteRate = (await read(at + 8, 16)).getUint32(8, little);
    if (name === 'data') {
      const bytes = Math.min(size || Infinity, file.size - at - 8);
      return byteRate > 0 ? bytes / byteRate : null;
    }
    at += 8 + size + (size & 1);
  }
  return null;
}
async function uploadRefusal(name, file) {
  if (name.endsWith('.lll')) {
    return file.size > maxSongUpload ? `${name} is ${file.size} bytes, too large for a song file (${songBytes} bytes): not uploaded.` : '';
  }
  if (!name.endsWith('.wav')) return `${name} is neither a WAV nor a .lll file: not uploaded.`;
  if (file.size > maxWav) return `${name} is ${file.size} bytes, more than the page can hold: not uploaded.`;
  const seconds = await wavSeconds(file).catch(() => null);
  if (seconds !== null && seconds > maxSampleSeconds + 0.5) {
    return `${name} holds ${(seconds / 60).toFixed(1)} minutes of audio; a sample holds at most ten: not uploaded.`;
  }
  if (seconds === null && file.size > maxUnknownWav) {
    return `${name} is ${file.size} bytes and its header gives no length; a sample holds at most ten minutes: not uploaded.`;
  }
  return '';
}
// Why `name` cannot be used as it is: a kit name, a name the prompt cannot type, or none.
function nameProblem(name) {
  if (!/^[a-z0-9 _-][a-z0-9 ._-]*\.(wav|lll)$/.test(name)) return `${JSON.stringify(name)} is not a name the instrument can type (letters, digits, space, . _ - and .wav or .lll)`;
  if (folder.kit.has(name)) return `${name} is a file of the kit, which an upload does not replace`;
  if (name.endsWith('.wav') && name.length - 4 > maxStemChars) return `${name} is longer than the ${maxStemChars} characters F1 to F4 take before .wav`;
  return '';
}
async function uploadFiles(files) {
  for (const file of files) {
    let name = cleanName(file.name);
    const refusal = await uploadRefusal(name, file);
    if (refusal) {
      say(refusal);
      continue;
    }
    let problem = nameProblem(name);
    let skipped = false;
    while (problem && !skipped) {
      const choice = await ask(`${problem}. Upload it under another name:`, ['Upload', 'Skip'], name);
      skipped = choice.button !== 'Upload';
      if (!skipped) {
        const typed = cleanName(choice.name.trim());
        name = /\.(wav|lll)$/.test(typed) ? typed : `${typed}${name.slice(-4)}`;
        problem = nameProblem(name);
      }
    }
    if (skipped) {
      say(`${cleanName(file.name)} was not uploaded.`);
      continue;
    }
    if (folder.stored.has(name) || (!folder.db && folder.brought.get(name) === 'local')) {
      if ((await ask(`Replace your ${name} with the upload?`, ['Replace', 'Keep mine'])).button !== 'Replace') {
        say(`${name} was kept; the upload was not taken.`);
        continue;
      }
    }
    try {
      await putUpload(name, file);
      say(`Uploaded ${name}.`);
      askToPersist();
    } catch (error) {
      say(`${name} could not be stored (${error.name || error}): not uploaded.`);
    }
  }
}
document.getElementById('upload').addEventListener('change', async (event) => {
  const files = [...event.target.files];
  event.target.value = '';
  await uploadFiles(files);
});

// ---- Questions, asked in a dialog of the page (keys go to it, not to the instrument).
const dialog = document.getElementById('ask');
function ask(text, buttons, name = null) {
  return new Promise((resolve) => {
    document.getElementById('askText').textContent = text;
    const input = document.getElementById('askName');
    input.hidden = name === null;
    input.value = name || '';
    const row = document.getElementById('askButtons');
    row.replaceChildren(...buttons.map((label) => button(label, null, () => {
      dialog.close();
      resolve({ button: label, name: input.value });
    })));
    dialog.onclose = () => resolve({ button: null, name: input.value }); // Escape
    dialog.showModal();
    (name === null ? row.firstChild : input).focus();
  });
}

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
  preRun: [startFolder, startSound],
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
// The program: on an isolated page the build with threads, whose sound is made off this thread
// (web/sound.js); elsewhere, without shared memory, the build without them.
const programScript = soundIsolated() ? 'garnove.js' : 'garnove-single.js';
Module.mainScriptUrlOrBlob = programScript; // the threads' workers load it too
// Both builds preload the same kit (web.sh checks): one file of it serves both.
Module.locateFile = (file, prefix) => prefix + (file === 'garnove-single.data' ? 'garnove.data' : file);
{
  const script = document.createElement('script');
  script.src = programScript;
  document.body.appendChild(script);
}
// The program ended with `status`: the page says so, with the program's own last line.
function programStopped(status) {
  programState = 'stopped';
  const reason = (printed.length ? printed[printed.length - 1] : `exit status ${status}`).replace(/[.\s]+$/, '');
  stopReason = `The instrument could not start: ${reason}. Reload the page to try again` +
    (/drum_sample|fixedsys/.test(reason) ? ' (Reset the kit puts the shipped files back).' : '.');
  showPrompt();
}
// Escape stopped the instrument, and the program started it again (platform/entry.cpp).
function instrumentRestarted(kept) {
  say(kept ? 'Escape stopped the instrument, and it started again. The song that was in memory is kept as ' +
    'recovered.lll: press l, type recovered and press Return to load it.'
    : 'Escape stopped the instrument, and it started again; the song that was in memory could not be kept.',
  kept ? ['recovered.lll'] : []);
  canvas.focus();
}
document.getElementById('uploadButton').addEventListener('click', () => document.getElementById('upload').click());
