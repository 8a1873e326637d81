// Media: the four libraries. Folders and the folder picker, browsing by folder, playback
// and viewing straight from the launcher (byte ranges do the seeking), the user's own
// titles, descriptions and thumbnails, uploads into the video library, and opening an
// item with the system.
import { call, upload, mediaFileUrl, mediaThumbUrl } from './lib/client.js';
import { h, pageHeader, describeError, showMessage, formatBytes, formatDate, announce } from './lib/ui.js';

document.getElementById('top').replaceWith(pageHeader('media.html'));
const $ = (id) => document.getElementById(id);
const message = $('message');

const LIBRARIES = [
  { prefix: '/media', name: 'Videos', glyph: '▶', upload: true },
  { prefix: '/music', name: 'Music', glyph: '♪' },
  { prefix: '/images', name: 'Pictures', glyph: '▣' },
  { prefix: '/ebooks', name: 'Books', glyph: '📖' },
];
const PAGE = 120; // cards per screen; the rest come with "Show more"

let lib = LIBRARIES[0];
let listing = { token: '', roots: [], items: [] };
let folder = ''; // '' = everything, else "root/folder" or "uploads"
let shown = PAGE;

// ---- Tabs ----

const tabs = LIBRARIES.map((l, i) => h('button', {
  type: 'button', role: 'tab', id: `tab-${i}`, 'aria-controls': 'panel',
  onclick: () => select(l), onkeydown: (e) => {
    const step = { ArrowRight: 1, ArrowLeft: -1 }[e.key];
    if (step) { const next = LIBRARIES[(i + step + LIBRARIES.length) % LIBRARIES.length]; select(next); $(`tab-${LIBRARIES.indexOf(next)}`).focus(); }
  },
}, l.name));
$('tabs').replaceChildren(...tabs);

function select(l) {
  lib = l;
  tabs.forEach((t, i) => {
    t.setAttribute('aria-selected', String(LIBRARIES[i] === l));
    t.tabIndex = LIBRARIES[i] === l ? 0 : -1;
  });
  $('panel').setAttribute('aria-labelledby', `tab-${LIBRARIES.indexOf(l)}`);
  $('upload-box').hidden = !l.upload;
  $('viewer').hidden = true;
  $('viewer').replaceChildren();
  folder = '';
  history.replaceState(null, '', `#${l.prefix.slice(1)}`);
  loadFolders();
  loadList(false);
}

// ---- Folders ----

function renderFolders(report) {
  const folders = report.folders ?? [];
  $('folders-summary').textContent = `· ${folders.length} folder${folders.length === 1 ? '' : 's'}${report.custom ? '' : ' (default)'}`;
  $('roots').replaceChildren(...folders.map((f) => h('li', {},
    h('span', {}, h('strong', { style: 'overflow-wrap: anywhere' }, f.path), ' ',
      f.upload ? h('span', { class: 'pill off' }, 'Uploads') : '',
      f.removable ? h('span', { class: 'pill off' }, 'Removable') : '',
      f.ok ? '' : h('span', { class: 'pill warn' }, 'Not found')),
    f.upload ? '' : h('button', { type: 'button', 'aria-label': `Remove ${f.path} from ${lib.name}`, onclick: () => changeFolders({ remove: f.path }) }, 'Remove'))));
  $('reset').disabled = !report.custom;
}

async function loadFolders() {
  try {
    renderFolders(await call(`${lib.prefix}/folders`));
  } catch (err) {
    $('roots').replaceChildren();
    $('folders-summary').textContent = '';
    if (err.kind !== 'offline') showMessage(message, describeError(err, `The ${lib.name} library`));
  }
}

async function changeFolders(body) {
  try {
    renderFolders(await call(`${lib.prefix}/folders`, { body }));
    await loadList(true);
  } catch (err) {
    showMessage(message, describeError(err, 'Changing folders'));
  }
}

async function pick(add) {
  showMessage(message, 'Choose a folder in the window that opened.', 'info');
  try {
    const report = await call(`${lib.prefix}/pick`, { body: { add } });
    showMessage(message, report.cancelled ? 'No folder was chosen.' : '', 'info');
    renderFolders(report);
    if (!report.cancelled) await loadList(true);
  } catch (err) {
    showMessage(message, describeError(err, 'The folder picker'));
  }
}
$('pick-add').addEventListener('click', () => pick(true));
$('pick-replace').addEventListener('click', () => pick(false));
$('reset').addEventListener('click', () => changeFolders({ reset: true }));

// ---- Listing ----

const folderKey = (it) => (it.lib === 'Uploads' ? 'uploads' : `${it.root}/${it.folder}`);
function folderLabel(key) {
  if (key === 'uploads') return 'Uploads';
  const slash = key.indexOf('/');
  const root = listing.roots[Number(key.slice(0, slash))] ?? '';
  const base = root.split(/[\\/]/).filter(Boolean).pop() ?? root;
  const sub = key.slice(slash + 1);
  return sub ? `${base} › ${sub.replaceAll('/', ' › ')}` : base;
}
const titleOf = (it) => it.ctitle || it.title || it.name;

function renderFolderList() {
  const counts = new Map();
  for (const it of listing.items) counts.set(folderKey(it), (counts.get(folderKey(it)) ?? 0) + 1);
  const keys = [...counts.keys()].sort((a, b) => (a === 'uploads' ? -1 : b === 'uploads' ? 1 : folderLabel(a).localeCompare(folderLabel(b))));
  const entry = (key, label, n) => h('li', {}, h('button', {
    type: 'button', 'aria-pressed': String(folder === key),
    onclick: () => { folder = key; shown = PAGE; renderFolderList(); renderItems(); },
  }, `${label} `, h('small', { class: 'muted' }, `(${n})`)));
  $('folder-list').replaceChildren(entry('', 'Everything', listing.items.length), ...keys.map((k) => entry(k, folderLabel(k), counts.get(k))));
}

function thumbOf(it) {
  let src = '';
  if (it.thumb) src = mediaThumbUrl(lib.prefix, listing.token, it.id, it.thumb);
  else if (it.kind === 'image') src = mediaFileUrl(lib.prefix, listing.token, it.id);
  else if (it.art) src = mediaFileUrl(lib.prefix, listing.token, it.id, { art: true });
  return h('div', { class: 'thumb', 'aria-hidden': 'true' },
    src ? h('img', { src, alt: '', loading: 'lazy', decoding: 'async' }) : ({ video: '▶', audio: '♪', book: '📖' }[it.kind] ?? lib.glyph));
}

function card(it) {
  const title = titleOf(it);
  const details = [it.artist, it.album].filter(Boolean).join(' · ') || (it.folder || (it.lib ?? ''));
  return h('li', { class: 'item', 'data-id': it.id },
    h('button', { type: 'button', class: 'open', 'aria-label': `${it.playable ? 'Play' : 'Show'} ${title}`, onclick: () => view(it) },
      thumbOf(it),
      h('div', { class: 'meta' }, h('strong', {}, title), h('small', {}, [details, formatBytes(it.size)].filter(Boolean).join(' · ')))),
    h('div', { class: 'tools' },
      h('button', { type: 'button', 'aria-label': `Edit ${title}`, onclick: () => edit(it) }, 'Edit'),
      h('button', { type: 'button', 'aria-label': `Open ${title} with the system`, onclick: () => openWithSystem(it) }, 'Open')));
}

function filtered() {
  const q = $('search').value.trim().toLowerCase();
  return listing.items.filter((it) => (!folder || folderKey(it) === folder) &&
    (!q || [titleOf(it), it.name, it.artist, it.album, it.desc].some((t) => t?.toLowerCase().includes(q))));
}

function renderItems() {
  const items = filtered();
  const list = $('items');
  list.replaceChildren(...items.slice(0, shown).map(card));
  list.setAttribute('aria-busy', 'false');
  $('more').hidden = items.length <= shown;
  $('empty').hidden = items.length > 0 || listing.failed;
  $('upload-box').hidden = !lib.upload || listing.failed;
  $('empty').textContent = listing.items.length === 0
    ? `Nothing in ${lib.name} yet. Add a folder above${lib.upload ? ' or upload a file' : ''}.` : 'Nothing matches.';
  $('summary').textContent = listing.failed ? `${lib.name} unavailable`
    : `${listing.items.length} item${listing.items.length === 1 ? '' : 's'} in ${lib.name}`;
}
$('more').addEventListener('click', () => { shown += PAGE; renderItems(); });
$('search').addEventListener('input', () => { shown = PAGE; renderItems(); });
$('refresh').addEventListener('click', () => { loadFolders(); loadList(true); });

async function loadList(fresh) {
  const asked = lib;
  $('items').setAttribute('aria-busy', 'true');
  try {
    const reply = await call(`${lib.prefix}/list`, { query: { fresh: fresh ? 1 : undefined } });
    if (asked !== lib) return;
    listing = { token: reply.token, roots: reply.roots ?? [], items: reply.items ?? [] };
    showMessage(message, '');
  } catch (err) {
    if (asked !== lib) return;
    listing = { token: '', roots: [], items: [], failed: true };
    showMessage(message, describeError(err, `The ${lib.name} library`));
    if (err.kind === 'offline') setTimeout(() => { if (asked === lib) loadList(fresh); }, 3000);
  }
  renderFolderList();
  renderItems();
  performance.mark('media-items'); // for the by-hand benchmark
}

// ---- Viewing ----

function view(it) {
  const v = $('viewer');
  const src = mediaFileUrl(lib.prefix, listing.token, it.id);
  const title = titleOf(it);
  let body;
  if (!it.playable && it.kind !== 'book') {
    body = h('p', {}, 'This format does not play in the browser. ',
      h('button', { type: 'button', onclick: () => openWithSystem(it) }, 'Open with the system'));
  } else if (it.kind === 'video') {
    body = h('video', { controls: true, src, preload: 'metadata', crossOrigin: 'anonymous', autoplay: true, 'aria-label': title });
  } else if (it.kind === 'audio') {
    body = [it.art ? h('img', { src: mediaFileUrl(lib.prefix, listing.token, it.id, { art: true }), alt: `Cover of ${title}`, style: 'max-height: 16rem; width: auto' }) : '',
      h('audio', { controls: true, src, preload: 'metadata', autoplay: true, 'aria-label': title })];
  } else if (it.kind === 'image') {
    body = h('img', { src, alt: title });
  } else {
    body = h('p', {}, h('a', { class: 'button primary', href: src, target: '_blank', rel: 'noopener' }, `Read ${title}`),
      ' ', h('button', { type: 'button', onclick: () => openWithSystem(it) }, 'Open with the system'));
  }
  v.replaceChildren(
    h('div', { class: 'row spread' }, h('h2', {}, title),
      h('button', { type: 'button', 'aria-label': 'Close the viewer', onclick: () => { v.hidden = true; v.replaceChildren(); } }, 'Close')),
    body,
    it.desc ? h('p', { style: 'white-space: pre-wrap; margin-top: 0.75rem' }, it.desc) : '',
    h('p', { class: 'muted' }, `${it.name} · ${formatBytes(it.size)} · ${formatDate(it.mtime)}`));
  v.hidden = false;
  v.dataset.id = it.id;
  v.scrollIntoView({ block: 'nearest' });
}

async function openWithSystem(it) {
  try {
    await call(`${lib.prefix}/open`, { body: { id: it.id } });
    announce(`${titleOf(it)} opened`);
  } catch (err) {
    showMessage(message, describeError(err, 'Opening'));
  }
}

// ---- Edits ----

let editing = null;
function edit(it) {
  editing = it;
  $('edit-title').textContent = `Edit ${titleOf(it)}`;
  $('edit-name').value = it.ctitle ?? '';
  $('edit-name').placeholder = it.title || it.name;
  $('edit-desc').value = it.desc ?? '';
  $('edit-thumb').value = '';
  const video = $('viewer').dataset.id === it.id ? $('viewer').querySelector('video') : null;
  $('edit-frame').hidden = !video;
  $('edit-nothumb').hidden = !it.thumb;
  showMessage($('edit-message'), '');
  $('edit-dialog').showModal();
}

async function saveThumb(body) {
  await call(`${lib.prefix}/thumb`, { query: { id: editing.id }, body });
}

async function finishEdit(work) {
  try {
    await work();
    $('edit-dialog').close();
    announce('Saved');
    await loadList(false);
  } catch (err) {
    showMessage($('edit-message'), err.message === 'unsupported image'
      ? 'Thumbnails must be JPEG, PNG or WebP images.' : describeError(err, 'Saving'));
  }
}

$('edit-cancel').addEventListener('click', () => $('edit-dialog').close());
$('edit-form').addEventListener('submit', (e) => {
  e.preventDefault();
  finishEdit(async () => {
    await call(`${lib.prefix}/edit`, { body: { id: editing.id, title: $('edit-name').value, desc: $('edit-desc').value } });
    const file = $('edit-thumb').files[0];
    if (file) await saveThumb(file);
  });
});
$('edit-nothumb').addEventListener('click', () => finishEdit(() => saveThumb(new Blob([]))));
$('edit-reset').addEventListener('click', () => finishEdit(() => call(`${lib.prefix}/edit`, { body: { id: editing.id, reset: true } })));
$('edit-frame').addEventListener('click', () => finishEdit(async () => {
  const video = $('viewer').querySelector('video');
  const canvas = h('canvas', { width: video.videoWidth, height: video.videoHeight });
  canvas.getContext('2d').drawImage(video, 0, 0);
  const blob = await new Promise((r) => canvas.toBlob(r, 'image/jpeg', 0.85));
  await saveThumb(blob);
}));

// ---- Uploads ----

$('upload-file').addEventListener('change', async () => {
  const files = [...$('upload-file').files];
  $('upload-file').value = '';
  const bar = $('upload-progress');
  $('upload-progress-field').hidden = false;
  let stored = 0;
  for (const [i, file] of files.entries()) {
    $('upload-label').textContent = `Uploading ${file.name}${files.length > 1 ? ` (${i + 1} of ${files.length})` : ''}`;
    bar.value = 0;
    try {
      const reply = await upload(`${lib.prefix}/upload`, { query: { name: file.name }, body: file, onProgress: (f) => { bar.value = f; } });
      stored++;
      announce(`${reply.name} uploaded`);
    } catch (err) {
      showMessage(message, `${file.name}: ${{ 'not a media file': 'only video and audio files can be uploaded here', 'empty file': 'the file is empty', 'bad file name': 'the file needs a name with an extension' }[err.message] ?? describeError(err, 'Upload')}`);
    }
  }
  $('upload-progress-field').hidden = true;
  if (stored) {
    folder = 'uploads';
    await loadList(true);
  }
});

const fromHash = LIBRARIES.find((l) => l.prefix === `/${location.hash.slice(1)}`);
select(fromHash ?? LIBRARIES[0]);
