// The Media page against the real launcher's libraries: a video from a root plays (the
// browser fetches it in byte ranges), an upload shows its progress and lists under
// "Uploads", and a title of the user's own is kept.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Velmora, service, watchErrors, ARTEFACTS } from './harness.mjs';
import { writePng } from './screen.mjs';

let velmora;
let page;
let media;
let errors;

// A real two-second WebM (VP8), recorded from a canvas by the browser itself.
async function recordVideo(d, ms = 2000) {
  const b64 = await d.evaluate(async (length) => {
    const canvas = Object.assign(document.createElement('canvas'), { width: 320, height: 180 });
    const ctx = canvas.getContext('2d');
    const rec = new MediaRecorder(canvas.captureStream(25), { mimeType: 'video/webm' });
    const parts = [];
    rec.ondataavailable = (e) => parts.push(e.data);
    const done = new Promise((r) => { rec.onstop = r; });
    rec.start(200);
    const start = performance.now();
    await new Promise((resolve) => {
      const frame = () => {
        const t = performance.now() - start;
        ctx.fillStyle = `hsl(${(t / 10) % 360} 70% 50%)`;
        ctx.fillRect(0, 0, 320, 180);
        if (t < length) requestAnimationFrame(frame); else resolve();
      };
      frame();
    });
    rec.stop();
    await done;
    const bytes = new Uint8Array(await new Blob(parts).arrayBuffer());
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }, ms);
  return Buffer.from(b64, 'base64');
}

let films;
let clip;

before(async () => {
  velmora = new Velmora();
  velmora.startLauncher(['uhilduv']);
  page = await velmora.startPage();
  errors = watchErrors(page);
  media = await velmora.open(page, 'media.html', '#items[aria-busy="false"]');
  clip = await recordVideo(media);
  films = path.join(velmora.user, 'home', 'Films');
  fs.mkdirSync(path.join(films, 'Holiday'), { recursive: true });
  fs.writeFileSync(path.join(films, 'Holiday', 'beach.webm'), clip);
  assert.equal((await service('/media/roots', { body: { roots: [films] } })).status, 200);
  await media.click('#refresh');
  await media.wait('#items [aria-label="Play beach.webm"]');
});

after(() => velmora?.stop());

test('a video from a library folder plays, fetched in byte ranges', async () => {
  assert.match(await media.evaluate(() => [...document.querySelectorAll('#folder-list button')].map((b) => b.textContent).join('|')), /Films › Holiday/);
  await media.click('#items [aria-label="Play beach.webm"]');
  await media.wait('#viewer video');
  await media.waitFor(() => document.querySelector('#viewer video').currentTime > 0.5, 'the video to play', 20000);
  const src = await media.evaluate(() => document.querySelector('#viewer video').currentSrc);
  assert.match(src, /^http:\/\/127\.0\.0\.1:25345\/media\/file\?t=[0-9a-f]{32}&id=/);
  // The same address answers ranges, as the media element asks for them.
  const range = await media.evaluate(async (u) => {
    const r = await fetch(u, { headers: { Range: 'bytes=100-199' } });
    return { status: r.status, bytes: [...new Uint8Array(await r.arrayBuffer())] };
  }, src);
  assert.equal(range.status, 206);
  await media.screenshot(path.join(ARTEFACTS, 'media-live-light.png'));
  assert.deepEqual(await media.accessibilityViolations(), []);
  assert.deepEqual(Buffer.from(range.bytes), clip.subarray(100, 200));
});

test('an upload shows its progress and lists under Uploads', async () => {
  // What the page showed while the upload ran.
  await media.evaluate(() => {
    window.seen = { field: false, max: 0 };
    new MutationObserver(() => {
      const f = document.getElementById('upload-progress-field');
      if (!f.hidden) window.seen.field = true;
    }).observe(document.getElementById('upload-progress-field'), { attributes: true });
    document.getElementById('upload-progress').addEventListener('change', () => {});
    const bar = document.getElementById('upload-progress');
    const desc = Object.getOwnPropertyDescriptor(HTMLProgressElement.prototype, 'value');
    Object.defineProperty(bar, 'value', { get() { return desc.get.call(this); }, set(v) { window.seen.max = Math.max(window.seen.max, v); desc.set.call(this, v); } });
  });
  const big = Buffer.concat([clip, Buffer.alloc(6 << 20)]); // a few MB, so progress events come
  await media.setFiles('#upload-file', [{ name: 'party night.webm', type: 'video/webm', bytes: big }]);
  await media.wait('#items [aria-label="Play party night.webm"]', 30000);
  const seen = await media.evaluate(() => window.seen);
  assert.equal(seen.field, true);
  assert.equal(seen.max, 1);
  assert.equal(await media.attr('#folder-list button[aria-pressed="true"]', 'aria-pressed'), 'true');
  assert.match(await media.text('#folder-list button[aria-pressed="true"]'), /^Uploads/);
  const listing = (await service('/media/list?fresh=1')).body;
  const item = listing.items.find((i) => i.name === 'party night.webm');
  assert.equal(item.lib, 'Uploads');
  assert.equal(item.size, big.length);
});

test('a title of the user\'s own replaces the file name', async () => {
  await media.click('#folder-list button');
  await media.click('[aria-label="Edit beach.webm"]');
  await media.wait('#edit-dialog[open]');
  await media.type('#edit-name', 'Our holiday');
  await media.type('#edit-desc', 'Sun and sea');
  await media.click('#edit-form button[type="submit"]');
  await media.wait('#items [aria-label="Play Our holiday"]');
  const item = (await service('/media/list')).body.items.find((i) => i.name === 'beach.webm');
  assert.equal(item.ctitle, 'Our holiday');
  assert.equal(item.desc, 'Sun and sea');
});

// An MP3 with ID3v2.3 title, artist, album and a PNG cover (the tag reader needs no audio
// frames for those).
function taggedMp3(cover) {
  const frame = (id, body) => {
    const head = Buffer.alloc(10);
    head.write(id, 0, 'latin1');
    head.writeUInt32BE(body.length, 4);
    return Buffer.concat([head, body]);
  };
  const text = (id, value) => frame(id, Buffer.concat([Buffer.from([0]), Buffer.from(value, 'latin1')]));
  const frames = Buffer.concat([
    text('TIT2', 'Morning Tide'), text('TPE1', 'The Gulls'), text('TALB', 'Harbour'),
    frame('APIC', Buffer.concat([Buffer.from([0]), Buffer.from('image/png\0', 'latin1'), Buffer.from([3, 0]), cover])),
  ]);
  const size = frames.length;
  const header = Buffer.from([0x49, 0x44, 0x33, 3, 0, 0, (size >> 21) & 0x7f, (size >> 14) & 0x7f, (size >> 7) & 0x7f, size & 0x7f]);
  return Buffer.concat([header, frames, Buffer.alloc(2048)]);
}

test('a paused video frame becomes the thumbnail', async () => {
  await media.click('#items [aria-label="Play Our holiday"]');
  await media.waitFor(() => document.querySelector('#viewer video')?.readyState >= 2, 'a frame to show', 20000);
  await media.evaluate(() => document.querySelector('#viewer video').pause());
  await media.click('[aria-label="Edit Our holiday"]');
  await media.wait('#edit-dialog[open] #edit-frame:not([hidden])');
  await media.click('#edit-frame');
  await media.waitFor(() => /\/media\/thumb\?/.test(document.querySelector('[data-id] [aria-label="Play Our holiday"] img')?.src ?? ''), 'the thumbnail on the card');
  await media.waitFor(() => document.querySelector('[aria-label="Play Our holiday"] img').naturalWidth === 320, 'the thumbnail to load');
  const item = (await service('/media/list')).body.items.find((i) => i.name === 'beach.webm');
  assert.ok(item.thumb > 0);
});

test('music shows its tags and cover art', async () => {
  const pngFile = path.join(velmora.root, 'cover.png');
  writePng(pngFile, { width: 4, height: 4, rgb: Buffer.alloc(48, 200) });
  const music = path.join(velmora.user, 'home', 'Songs');
  fs.mkdirSync(music, { recursive: true });
  fs.writeFileSync(path.join(music, 'track01.mp3'), taggedMp3(fs.readFileSync(pngFile)));
  assert.equal((await service('/music/roots', { body: { roots: [music] } })).status, 200);
  await media.click('#tab-1');
  await media.wait('#items [aria-label="Play Morning Tide"]');
  assert.match(await media.text('#items .item .meta small'), /The Gulls · Harbour/);
  await media.waitFor(() => document.querySelector('#items .item .thumb img')?.naturalWidth === 4, 'the cover art');
  assert.match(await media.attr('#items .item .thumb img', 'src'), /\/music\/file\?t=[0-9a-f]{32}&id=.*&art=1$/);
});

test('the folder picker answers the page, here cancelled (no display to show it on)', async () => {
  await media.click('#tab-0');
  await media.click('#folders-card summary');
  await media.click('#pick-add');
  await media.waitFor(() => /No folder was chosen/.test(document.getElementById('message').textContent), 'the cancelled pick');
  assert.match(await media.text('#roots'), /Films/);
});

test('the page logged no errors', () => {
  assert.deepEqual(errors, []);
});
