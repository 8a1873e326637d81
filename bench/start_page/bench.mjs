// The start page's figures, each beside a peer measured in the same run:
//   home     warm profile: navigation to the first paint of the VPN state, against one
//            /status request from the same page (the floor the page cannot beat)
//   media    a folder of 2,000 items: navigation to the first screen of cards, against the
//            /media/list request alone
//   radar    600 devices changing every second: frame intervals while the page re-renders,
//            against the same page idle
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
const require = createRequire(path.join(path.dirname(new URL(import.meta.url).pathname), '../../tests/start_page/'));
const { Velmora, sleep } = await import(require.resolve('./harness.mjs'));

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const pct = (xs, p) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(s.length * p))]; };

const velmora = new Velmora();
try {
  velmora.startLauncher(['uhilduv']);
  const page = await velmora.startPage();

  // ---- home ----
  const firstPaint = [];
  const statusAlone = [];
  for (let i = 0; i < 7; i++) {
    const d = await velmora.open(page, i % 2 ? 'start.html' : 'start.html?warm', '#vpn-switch');
    await d.waitFor(() => performance.getEntriesByName('vpn-state').length > 0, 'the VPN state');
    firstPaint.push(await d.evaluate(() => performance.getEntriesByName('vpn-state')[0].startTime));
    statusAlone.push(await d.evaluate(async () => {
      const t = performance.now();
      await (await fetch('http://127.0.0.1:25345/status', { headers: { 'X-Tassiro': '1' } })).json();
      return performance.now() - t;
    }));
  }
  const hp = median(firstPaint.slice(1));
  const hs = median(statusAlone.slice(1));
  console.log(`home: first paint of the VPN state ${hp.toFixed(1)} ms; one /status request ${hs.toFixed(1)} ms; ratio ${(hp / hs).toFixed(1)}`);

  // ---- media ----
  const root = path.join(velmora.user, 'home', 'Bench');
  for (let f = 0; f < 20; f++) {
    const dir = path.join(root, `folder ${f}`);
    fs.mkdirSync(dir, { recursive: true });
    for (let i = 0; i < 100; i++) fs.writeFileSync(path.join(dir, `clip ${i}.mp4`), 'x');
  }
  const set = await velmora.service('/media/roots', { body: { roots: [root] } });
  if (set.status !== 200) {
    console.log(`media: skipped, the launcher has no media library (${set.status})`);
  } else {
    const firstScreen = [];
    const listAlone = [];
    for (let i = 0; i < 5; i++) {
      const d = await velmora.open(page, 'media.html', '#tabs');
      await d.waitFor(() => performance.getEntriesByName('media-items').length > 0 && document.querySelectorAll('#items .item').length > 0, 'the cards');
      firstScreen.push(await d.evaluate(() => new Promise((r) => requestAnimationFrame(() => r(performance.now())))));
      listAlone.push(await d.evaluate(async () => {
        const t = performance.now();
        await (await fetch('http://127.0.0.1:25345/media/list', { headers: { 'X-Tassiro': '1' } })).json();
        return performance.now() - t;
      }));
    }
    const mf = median(firstScreen.slice(1));
    const ml = median(listAlone.slice(1));
    console.log(`media: 2,000 items, navigation to the first screen ${mf.toFixed(1)} ms; /media/list alone ${ml.toFixed(1)} ms; ratio ${(mf / ml).toFixed(1)}`);
  }

  // ---- radar ----
  const d = await velmora.open(page, 'radar.html', '#summary');
  // The page's own code renders; the replies are made here, 600 devices whose signal and
  // times change on every request, as a busy room would.
  const frames = async (ms) => d.evaluate((length) => new Promise((resolve) => {
    const gaps = [];
    let last = performance.now();
    const end = last + length;
    const tick = (t) => { gaps.push(t - last); last = t; if (t < end) requestAnimationFrame(tick); else resolve(gaps); };
    requestAnimationFrame(tick);
  }), ms);
  const idle = await frames(3000);
  await d.evaluate(() => {
    let n = 0;
    const real = window.fetch;
    window.fetch = (u, o) => {
      if (!String(u).includes('/radar/list')) return real(u, o);
      n++;
      const now = Date.now();
      const devices = Array.from({ length: 600 }, (_, i) => ({
        addr: `AA:BB:CC:${(i >> 8).toString(16).padStart(2, '0')}:${(i & 255).toString(16).padStart(2, '0')}:00`.toUpperCase(),
        name: `Device ${i}`, type: i % 10 === 0 ? 'tag' : 'phone', tracker: i % 10 === 0, via: 'le',
        rssi: -50 - ((i + n) % 40), dist: ((i + n) % 90) / 10, band: ['near', 'room', 'far'][(i + n) % 3],
        bars: (i + n) % 5, first: now - 60000, last: now - ((i * 7 + n) % 60) * 1000, count: n,
      }));
      return Promise.resolve(new Response(JSON.stringify({ ok: true, now, le: 'on', classicAt: now, devices, alerts: [] }),
        { headers: { 'Content-Type': 'application/json' } }));
    };
  });
  await sleep(1500);
  const busy = await frames(10000);
  const renders = await d.evaluate(() => performance.getEntriesByName('radar-render').slice(-10).map((e) => e.duration));
  console.log(`radar: 600 devices every second, render ${median(renders).toFixed(1)} ms (max ${Math.max(...renders).toFixed(1)}); ` +
    `frame interval p50 ${median(busy).toFixed(1)} ms, p99 ${pct(busy, 0.99).toFixed(1)} ms, max ${Math.max(...busy).toFixed(1)} ms; ` +
    `idle page p99 ${pct(idle, 0.99).toFixed(1)} ms; ratio p99 ${(pct(busy, 0.99) / pct(idle, 0.99)).toFixed(2)}`);
} finally {
  await velmora.stop();
}
