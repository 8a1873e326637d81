// Every page of the extension, light and dark: it loads without a console error, says
// clearly when its service is missing or refuses, passes the automated accessibility check
// (labels, roles, contrast) and leaves a screenshot in the build folder for a person.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { Velmora, Driver, watchErrors, ARTEFACTS, sleep } from './harness.mjs';

const PAGES = [
  { file: 'start.html', ready: '#dial-edit:not([disabled])' },
  { file: 'media.html', ready: '#items[aria-busy="false"]' },
  { file: 'apps.html', ready: '#apps[aria-busy="false"]' },
  { file: 'radar.html', ready: '#summary' },
  { file: 'nearby.html', ready: '#summary' },
];

// The page's own words for a service that is not there: every page must say something.
async function visibleMessages(d) {
  return d.evaluate(() => [...document.querySelectorAll('.message:not([hidden])')].map((m) => m.textContent.trim()).filter(Boolean));
}


// The dark run is a portable install: its Home page must say that it does not update itself.
for (const [scheme, portable] of [['light', false], ['dark', true]]) {
  test(`every page in ${scheme} mode${portable ? ', portable' : ''}`, async (t) => {
    const velmora = new Velmora({
      portable,
      userPrefs: [
        `user_pref("ui.systemUsesDarkTheme", ${scheme === 'dark' ? 1 : 0});`,
        `user_pref("layout.css.prefers-color-scheme.content-override", ${scheme === 'dark' ? 0 : 1});`,
      ],
    });
    t.after(() => velmora.stop());
    velmora.startLauncher(['uhilduv']);
    const page = await velmora.startPage();
    await page.setViewport({ width: 1280, height: 900 });
    const errors = watchErrors(page);
    for (const { file, ready } of PAGES) {
      const d = file === 'start.html' ? new Driver(page) : await velmora.open(page, file);
      await d.wait(ready);
      await sleep(1200); // the first answers (or the missing-service message) are in
      assert.equal(await d.evaluate(() => matchMedia('(prefers-color-scheme: dark)').matches), scheme === 'dark', file);
      const h1 = await d.text('h1');
      assert.ok(h1 && h1.trim(), `${file} has a heading`);
      const body = await d.evaluate(() => document.body.innerText);
      assert.ok(body.length > 100, `${file} is not blank`);
      await d.screenshot(path.join(ARTEFACTS, `${file.replace('.html', '')}-${scheme}.png`));
      const violations = await d.accessibilityViolations();
      assert.deepEqual(violations, [], `${file} (${scheme}) accessibility`);
      // 200 % zoom of a 1280-pixel window: the page reflows, nothing runs off to the side.
      await page.setViewport({ width: 640, height: 900 });
      await sleep(200);
      const overflow = await d.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
      assert.ok(overflow <= 1, `${file} is ${overflow} px too wide at 200 % zoom`);
      await page.setViewport({ width: 1280, height: 900 });
      t.diagnostic(`${file}: ${JSON.stringify(await visibleMessages(d))}`);
      if (file === 'start.html') {
        assert.match(await d.text('#update-state'), portable ? /does not update itself/ : /Failed|Checking|Up to date/);
        if (portable) {
          // The launcher keeps the VPN off; the page says why instead of flipping back silently.
          await d.click('#vpn-switch');
          await d.waitFor(() => /portable edition/.test(document.getElementById('message').textContent), 'the portable note');
          assert.equal(await d.attr('#vpn-switch', 'aria-checked'), 'false');
        }
      }
    }
    if (!portable) {
      // Without the launcher every page says so, and none of them throws.
      await velmora.stopLauncher();
      for (const { file } of PAGES) {
        const d = await velmora.open(page, file);
        await d.waitFor(() => [...document.querySelectorAll('.message:not([hidden])')].some((m) => /Velmora is not running/.test(m.textContent)),
          `${file} to say the launcher is not running`, 15000);
      }
    }
    assert.deepEqual(errors, []);
  });
}
