// The review page of a big book in Debian's chromium: time to the first scene shown and to a
// scene switch. node review_page_bench.cjs <page.html>; prints its figures.
'use strict';
const fs = require('fs');
const path = require('path');
const { pathToFileURL } = require('url');
const { chromium } = require(process.env.ORVEL_PLAYWRIGHT_CORE);

function onPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir, name);
    try { fs.accessSync(candidate, fs.constants.X_OK); return candidate; } catch (e) { /* next */ }
  }
  throw new Error(name + ' is not on PATH');
}
function median(values) { const s = values.slice().sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; }
function p99(values) { const s = values.slice().sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.ceil(s.length * 0.99) - 1)]; }

(async () => {
  const browser = await chromium.launch({ executablePath: onPath('chromium'), headless: true });
  const url = pathToFileURL(process.argv[2]).href;
  const firsts = [];
  for (let i = 0; i < 5; i++) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    const started = Date.now();
    await page.goto(url, { waitUntil: 'commit' });
    await page.waitForSelector('#scene-text .para');
    // Up to the first frame painted with the scene.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r))));
    firsts.push(Date.now() - started);
    if (i < 4) await context.close();
    else {
      const switches = await page.evaluate(async () => {
        const out = [];
        const buttons = document.querySelectorAll('#scene-list .scene-button');
        for (let k = 1; k <= 40; k++) {
          const t = performance.now();
          document.querySelectorAll('#scene-list .scene-button')[(k * 7) % buttons.length].click();
          await new Promise((r) => requestAnimationFrame(() => setTimeout(r)));
          out.push(performance.now() - t);
        }
        return out;
      });
      console.log(`page: first scene shown                  median ${median(firsts).toFixed(0).padStart(6)} ms   p99 ${p99(firsts).toFixed(0).padStart(6)} ms   (5 loads)   target under 2000 ms`);
      console.log(`page: scene switch                       median ${median(switches).toFixed(1).padStart(6)} ms   p99 ${p99(switches).toFixed(1).padStart(6)} ms   (40 switches)   target under 200 ms`);
      await context.close();
    }
  }
  await browser.close();
})().catch((e) => { console.error(e); process.exit(1); });
