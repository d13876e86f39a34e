// The page around the program: its working folder (the kit preloaded, the user's files kept in
// IndexedDB), uploads and downloads, the sound notice, and the browser keys it keeps for itself.
'use strict';

const workFolder = '/garnove';
const canvas = document.getElementById('canvas');
const soundLine = document.getElementById('sound');
const stateLine = document.getElementById('state');
const fileList = document.getElementById('files');

// The browser starts sound only after a gesture: the page says so until the sound runs.
const BrowserAudioContext = window.AudioContext || window.webkitAudioContext;
if (BrowserAudioContext) {
  window.AudioContext = class extends BrowserAudioContext {
    constructor(options) {
      super(options);
      const show = () => {
        soundLine.textContent = this.state === 'running' ? '' : 'Sound starts with your first key press.';
      };
      this.addEventListener('statechange', show);
      show();
      const resume = () => { if (this.state !== 'running') this.resume(); };
      document.addEventListener('keydown', resume, true);
      document.addEventListener('mousedown', resume, true);
    }
  };
}

// Keys the instrument uses that the browser would otherwise take (help, find, focus, ...).
const instrumentKeys = new Set(['F1', 'F2', 'F3', 'F4', 'F12', 'Tab', 'Backquote']);
document.addEventListener('keydown', (event) => {
  if (instrumentKeys.has(event.code) && instrumentHasFocus()) event.preventDefault();
}, true);
function instrumentHasFocus() {
  const active = document.activeElement;
  return active === canvas || active === document.body || active === null;
}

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
    const link = document.createElement('a');
    link.href = '#';
    link.textContent = name;
    link.addEventListener('click', (event) => {
      event.preventDefault();
      download(name);
    });
    item.append(link);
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
  canvas.focus();
}

// Uploads go into the working folder under their names in lower case, as the prompt types them.
document.getElementById('upload').addEventListener('change', async (event) => {
  for (const file of event.target.files) {
    const name = file.name.toLowerCase().replace(/[^a-z0-9 ._-]/g, '_');
    FS.writeFile(`${workFolder}/${name}`, new Uint8Array(await file.arrayBuffer()));
  }
  event.target.value = '';
  listFiles();
  canvas.focus();
});

var Module = {
  canvas,
  // Two queued buffers of the device's 8192 frames: about 0.4 s from a key to its sound.
  SDL_numSimultaneouslyQueuedBuffers: 2,
  preRun: [mountWorkFolder],
  onRuntimeInitialized() {
    stateLine.textContent = 'Click the instrument or press a key to play.';
    canvas.focus();
  },
  print: (text) => console.log(text),
  printErr: (text) => console.error(text),
  setStatus: (text) => { if (text) stateLine.textContent = text; },
};
canvas.addEventListener('mousedown', () => canvas.focus());
