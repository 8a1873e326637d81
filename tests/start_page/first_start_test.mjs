// The first start of a fresh profile, headful under Xvfb with nothing attached to the
// browser: the home page must hand over to the start page once the policies have installed
// the extension (a Homepage set straight to the extension's address loses that race).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { Velmora, ARTEFACTS, until } from './harness.mjs';
import { startXvfb, readScreen, countColour, writePng } from './screen.mjs';

// The Home tab of the start page's header, in the light scheme's accent colour.
const ACCENT = [0x22, 0x51, 0xc4];

test('a fresh profile lands on the start page with no automation attached', async (t) => {
  const screen = await startXvfb(path.join(ARTEFACTS, 'xvfb'));
  t.after(() => screen.stop());
  const velmora = new Velmora({ automation: false, headful: true, env: { DISPLAY: screen.display } });
  t.after(() => velmora.stop());
  velmora.startLauncher(['uhilduv']);
  let shot;
  try {
    await until(() => {
      shot = readScreen(screen.file);
      return countColour(shot, ACCENT) > 1500;
    }, 'the start page on the screen', 60000, 500);
  } finally {
    if (shot) writePng(path.join(ARTEFACTS, 'first-start-headful.png'), shot);
  }
});
