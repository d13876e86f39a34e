// The working folder /garnove, where the program reads and writes its files by name. Its files
// come from two places: the kit shipped with the page (/kit: the font, the drum sample, the
// demo) and the user's own files, kept in IndexedDB one record a file. Neither is copied in at
// start: a file is brought into /garnove when the program opens it (the program waits for it,
// the page goes on), and large files leave memory again once closed. What the program writes
// there goes to IndexedDB on its own, file by file, as it is closed or renamed into place, so a
// tab never writes another tab's files; tabs tell each other of changes over a BroadcastChannel.
// Where IndexedDB is refused the folder lives in memory only, and the page says so.
'use strict';

const folder = {
  path: '/garnove',
  db: null,            // the IndexedDB database; null where storage is refused
  refused: '',         // why IndexedDB could not be opened
  persistent: false,   // the browser promised to keep the data (navigator.storage)
  kit: new Set(),      // the kit's file names
  stored: new Map(),   // name -> { size, stamp }: the user's files, as IndexedDB lists them
  brought: new Map(),  // name -> where the copy in /garnove came from: a stamp, 'kit' or 'local'
  dirty: new Set(),    // names the program wrote, still to be stored
  quiet: 0,            // > 0 while the page itself changes /garnove: nothing there is stored
  channel: null,
  onChange: () => {},  // the list of files changed
  onStored: () => {},  // the program's write of a file was stored (name, error)
};
const songBytes = 45260;
// Files over this size leave memory once the program has closed them; songs stay.
const keepInMemoryBytes = 1 << 20;
const databaseName = 'garnove-folder';

// ---- IndexedDB: 'entries' lists the files ({ name, size, stamp }), 'data' holds each one's bytes
// as a Blob under its name, so that the list is read without the contents.
function openDatabase(name, upgrade) {
  return new Promise((resolve, reject) => {
    let request;
    try {
      request = indexedDB.open(name, upgrade ? 1 : undefined);
    } catch (error) {
      reject(error);
      return;
    }
    request.onupgradeneeded = (event) => upgrade ? upgrade(request.result) : event.target.transaction.abort();
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error || new Error('IndexedDB refused'));
    request.onblocked = () => reject(new Error('IndexedDB is blocked by another tab'));
  });
}
function transaction(stores, mode, work) {
  return new Promise((resolve, reject) => {
    const t = folder.db.transaction(stores, mode);
    let result;
    t.oncomplete = () => resolve(result);
    t.onerror = () => reject(t.error);
    t.onabort = () => reject(t.error || new Error('the transaction was aborted'));
    const ask = (request) => new Promise((done) => { request.onsuccess = () => done(request.result); });
    Promise.resolve(work(t, ask)).then((value) => { result = value; });
  });
}
const newStamp = () => `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;

async function listStored() {
  if (!folder.db) return;
  const entries = await transaction(['entries'], 'readonly', (t, ask) => ask(t.objectStore('entries').getAll()));
  folder.stored = new Map(entries.map((e) => [e.name, { size: e.size, stamp: e.stamp }]));
}
function announce(op, name) {
  if (folder.channel) folder.channel.postMessage({ op, name });
}
// Stores one file; other files, and other tabs' files, are not touched.
async function storeFile(name, blob) {
  const entry = { name, size: blob.size, stamp: newStamp() };
  const before = folder.stored.get(name);
  folder.stored.set(name, { size: entry.size, stamp: entry.stamp });
  try {
    await transaction(['entries', 'data'], 'readwrite', (t) => {
      t.objectStore('entries').put(entry);
      t.objectStore('data').put(blob, name);
    });
  } catch (error) {
    // Not stored (the quota, a full disk): the list keeps what IndexedDB still holds.
    if (folder.stored.get(name)?.stamp === entry.stamp) {
      if (before) folder.stored.set(name, before);
      else folder.stored.delete(name);
    }
    throw error;
  }
  announce('put', name);
  return entry.stamp;
}
async function removeStored(name) {
  folder.stored.delete(name);
  await transaction(['entries', 'data'], 'readwrite', (t) => {
    t.objectStore('entries').delete(name);
    t.objectStore('data').delete(name);
  });
  announce('delete', name);
}
async function storedEntry(name) {
  return transaction(['entries'], 'readonly', (t, ask) => ask(t.objectStore('entries').get(name)));
}
async function storedBytes(name) {
  const blob = await transaction(['data'], 'readonly', (t, ask) => ask(t.objectStore('data').get(name)));
  return blob ? new Uint8Array(await blob.arrayBuffer()) : null;
}

// An error as one line: the console shows an Error object passed apart as a handle, not its text.
const errorText = (error) => (error && error.name ? `${error.name}: ${error.message}` : String(error));

// ---- /garnove in memory
const fullPath = (p) => {
  const parts = [];
  for (const part of (p.startsWith('/') ? p : `${FS.cwd()}/${p}`).split('/')) {
    if (part === '..') parts.pop();
    else if (part && part !== '.') parts.push(part);
  }
  return `/${parts.join('/')}`;
};
// The name of a file directly in the folder, or null; hidden names are the save's temporary files.
function folderName(p) {
  const full = fullPath(p);
  if (!full.startsWith(`${folder.path}/`)) return null;
  const name = full.slice(folder.path.length + 1);
  return name && !name.includes('/') && !name.startsWith('.') ? name : null;
}
const inMemory = (name) => FS.analyzePath(`${folder.path}/${name}`).exists;
function quietly(work) {
  ++folder.quiet;
  try {
    return work();
  } finally {
    --folder.quiet;
  }
}
const dropCopy = (name) => quietly(() => { if (inMemory(name)) FS.unlink(`${folder.path}/${name}`); folder.brought.delete(name); });
const isOpen = (name) => FS.streams.some((s) => s && s.path && folderName(s.path) === name);
function memoryNames() {
  return FS.readdir(folder.path).filter((n) => n !== '.' && n !== '..' && !n.startsWith('.'));
}

// Called by the program (through platform/web's open hook) before it opens `path`: brings the
// file's current bytes into /garnove, the user's stored file first, else the kit's.
async function bringFile(p) {
  const name = folderName(p);
  if (name === null) return;
  folder.lastBring = { name, bytes: null }; // what the last open found, for a failure's report
  storeWritten(); // the program's own writes go to IndexedDB before anything is read from it
  if (folder.db) {
    let entry = null;
    try {
      entry = await storedEntry(name);
    } catch (error) {
      console.error(`could not look up ${JSON.stringify(name)}: ${errorText(error)}`);
      return; // what memory holds is read
    }
    if (entry) {
      if (folder.brought.get(name) === entry.stamp && inMemory(name)) return;
      const bytes = await storedBytes(name);
      folder.lastBring.bytes = bytes ? bytes.length : null;
      if (bytes) {
        // The file system takes the bytes as they are: a long sample is not copied again.
        quietly(() => FS.writeFile(`${folder.path}/${name}`, bytes, { canOwn: true }));
        folder.brought.set(name, entry.stamp);
        if (bytes.length > keepInMemoryBytes) setTimeout(forgetLargeFiles, 5000);
      }
      return;
    }
    // Stored no more (deleted here or in another tab): the copy goes, the kit's may come back.
    const from = folder.brought.get(name);
    if (from && from !== 'kit' && from !== 'local' && !isOpen(name)) dropCopy(name);
  }
  if (folder.kit.has(name) && !inMemory(name)) {
    quietly(() => FS.writeFile(`${folder.path}/${name}`, FS.readFile(`/kit/${name}`)));
    folder.brought.set(name, 'kit');
  }
}
function forgetLargeFiles() {
  for (const [name, from] of folder.brought) {
    if (from === 'kit' || from === 'local' || !inMemory(name) || isOpen(name)) continue;
    if (FS.stat(`${folder.path}/${name}`).size > keepInMemoryBytes) dropCopy(name);
  }
}

// ---- What the program writes: noted as it happens, stored right after.
let storing = 0;
function noteWritten(p) {
  const name = folderName(p);
  if (name === null || folder.quiet) return;
  folder.dirty.add(name);
  if (!storing) storing = setTimeout(storeWritten, 0);
}
function noteRemoved(p) {
  const name = folderName(p);
  if (name === null || folder.quiet) return;
  folder.dirty.delete(name);
  folder.brought.delete(name);
  if (folder.stored.has(name)) removeStored(name).catch((error) => folder.onStored(name, error)).then(folder.onChange);
}
function storeWritten() {
  clearTimeout(storing);
  storing = 0;
  for (const name of folder.dirty) {
    folder.dirty.delete(name);
    if (!inMemory(name)) continue;
    const bytes = FS.readFile(`${folder.path}/${name}`);
    if (!folder.db) {
      folder.brought.set(name, 'local');
      folder.onStored(name, null);
      continue;
    }
    // The stamp is known at once, so that an open right after this reads the copy in memory.
    const stored = storeFile(name, new Blob([bytes]));
    folder.brought.set(name, folder.stored.get(name).stamp);
    stored.then(() => folder.onStored(name, null), (error) => folder.onStored(name, error));
  }
  folder.onChange();
}
// The file system calls the program's writes, renames and removals go through.
function watchWrites() {
  const { close, rename, unlink } = FS;
  FS.close = function (stream) {
    const writing = (stream.flags & 3) !== 0; // O_WRONLY or O_RDWR
    const where = stream.node ? FS.getPath(stream.node) : null;
    const result = close.apply(this, arguments);
    if (writing && where) noteWritten(where);
    return result;
  };
  FS.rename = function (from, to) {
    const [oldPath, newPath] = [fullPath(from), fullPath(to)];
    const result = rename.apply(this, arguments);
    noteRemoved(oldPath);
    noteWritten(newPath);
    return result;
  };
  FS.unlink = function (p) {
    const where = fullPath(p);
    const result = unlink.apply(this, arguments);
    noteRemoved(where);
    return result;
  };
}

// ---- The files of an older page, which kept the whole folder in IDBFS's database: each is
// taken over once. Kit names among them that differ from the kit (an upload that replaced the
// drum sample, say) come over under "old-" and the name, so that the kit's own file is used.
async function takeOverOldFolder() {
  if (!folder.db || localStorageFlag('get')) return;
  let old;
  try {
    old = await openDatabase('/garnove', null);
  } catch {
    localStorageFlag('set');
    return; // none
  }
  try {
    if (!old.objectStoreNames.contains('FILE_DATA')) return;
    const records = await new Promise((resolve, reject) => {
      const t = old.transaction(['FILE_DATA'], 'readonly');
      const found = [];
      const cursor = t.objectStore('FILE_DATA').openCursor();
      cursor.onsuccess = () => {
        const c = cursor.result;
        if (!c) return;
        found.push([c.key, c.value]);
        c.continue();
      };
      t.oncomplete = () => resolve(found);
      t.onerror = () => reject(t.error);
    });
    for (const [key, value] of records) {
      if (typeof key !== 'string' || !key.startsWith(`${folder.path}/`) || !value || !value.contents) continue;
      let name = key.slice(folder.path.length + 1);
      if (!name || name.includes('/') || name.startsWith('.')) continue;
      const bytes = value.contents instanceof Uint8Array ? value.contents : new Uint8Array(value.contents);
      if (folder.kit.has(name)) {
        const shipped = FS.readFile(`/kit/${name}`);
        if (shipped.length === bytes.length && shipped.every((b, i) => b === bytes[i])) continue;
        if (!name.endsWith('.lll')) name = `old-${name}`;
      }
      if (folder.stored.has(name)) continue;
      await storeFile(name, new Blob([bytes]));
    }
    localStorageFlag('set');
  } finally {
    old.close();
  }
}
function localStorageFlag(op) {
  try {
    if (op === 'set') localStorage.setItem('garnove-old-folder-taken', '1');
    return localStorage.getItem('garnove-old-folder-taken') === '1';
  } catch {
    return false;
  }
}

// ---- Start: before the program runs (a run dependency holds it).
async function openFolder() {
  FS.mkdir(folder.path);
  FS.chdir(folder.path);
  for (const name of FS.readdir('/kit')) if (name !== '.' && name !== '..') folder.kit.add(name);
  watchWrites();
  try {
    if (typeof indexedDB === 'undefined' || !indexedDB) throw new Error('this browser has no IndexedDB');
    folder.db = await openDatabase(databaseName, (db) => {
      db.createObjectStore('entries', { keyPath: 'name' });
      db.createObjectStore('data');
    });
    await listStored();
    await takeOverOldFolder().catch((error) => console.error('could not take over the older files:', error));
    await listStored();
  } catch (error) {
    folder.db = null;
    folder.refused = String(error && (error.name || error.message) || error);
  }
  try {
    folder.persistent = Boolean(folder.db && navigator.storage && await navigator.storage.persisted());
  } catch {
    folder.persistent = false;
  }
  if (typeof BroadcastChannel !== 'undefined') {
    folder.channel = new BroadcastChannel('garnove-folder');
    folder.channel.onmessage = async (event) => {
      const { name } = event.data || {};
      await listStored().catch(() => {});
      // An unopened copy of a file another tab changed goes, so the next open reads the new one.
      if (typeof name === 'string' && folder.brought.has(name) && !isOpen(name) && folder.brought.get(name) !== 'kit') dropCopy(name);
      folder.onChange();
    };
  }
}
// Asks the browser to keep the data (Firefox asks the user, so only after a save or an upload).
async function askToPersist() {
  if (!folder.db || folder.persistent || !navigator.storage || !navigator.storage.persist) return;
  try {
    folder.persistent = await navigator.storage.persist();
  } catch {
    folder.persistent = false;
  }
  folder.onChange();
}

// ---- The page's own changes: uploads, deletes, the kit reset.
async function putUpload(name, blob) {
  if (folder.db) {
    await storeFile(name, blob);
    if (!isOpen(name)) dropCopy(name); // the next open brings the upload
  } else {
    const bytes = new Uint8Array(await blob.arrayBuffer());
    quietly(() => FS.writeFile(`${folder.path}/${name}`, bytes));
    folder.brought.set(name, 'local');
  }
  folder.onChange();
}
async function deleteFile(name) {
  if (folder.db && folder.stored.has(name)) await removeStored(name);
  if (!isOpen(name)) dropCopy(name);
  folder.onChange();
}
// Every file shown: the kit's, the stored ones, and in memory-only mode what memory holds.
function folderFiles() {
  const files = new Map();
  for (const name of folder.kit) files.set(name, { name, kit: true, yours: false, size: FS.stat(`/kit/${name}`).size });
  for (const [name, entry] of folder.stored) files.set(name, { name, kit: folder.kit.has(name), yours: true, size: entry.size });
  if (!folder.db) {
    for (const name of memoryNames()) {
      if (folder.brought.get(name) === 'local') files.set(name, { name, kit: folder.kit.has(name), yours: true, size: FS.stat(`${folder.path}/${name}`).size });
    }
  }
  return [...files.values()].sort((a, b) => a.name.localeCompare(b.name));
}
async function fileBytes(name) {
  if (folder.brought.get(name) === 'local' || (!folder.stored.has(name) && inMemory(name) && !folder.kit.has(name))) {
    return FS.readFile(`${folder.path}/${name}`);
  }
  if (folder.db && folder.stored.has(name)) {
    storeWritten();
    const bytes = await storedBytes(name);
    if (bytes) return bytes;
  }
  return folder.kit.has(name) ? FS.readFile(`/kit/${name}`) : null;
}
