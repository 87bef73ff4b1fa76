// Drives the unpacked review page in Debian's chromium through playwright-core.
//
//   node review_page_browser.cjs <page A.html> <page B.html> <output folder>
//
// A and B are two packages of one book (B made after A). The book is the one
// test_review_page_browser.cpp builds; its texts are repeated here where a check needs them.
// Prints one JSON object {failures, screenshots, download} and exits 1 when anything failed.
'use strict';

const fs = require('fs');
const path = require('path');
const { pathToFileURL } = require('url');

const playwrightDir = process.env.ORVEL_PLAYWRIGHT_CORE;
if (!playwrightDir || !fs.existsSync(playwrightDir)) {
  console.error('playwright-core is missing (ORVEL_PLAYWRIGHT_CORE=' + playwrightDir + '); run scripts/setup.sh --tests');
  process.exit(2);
}
const { chromium } = require(playwrightDir);

function onPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir, name);
    try { fs.accessSync(candidate, fs.constants.X_OK); return candidate; } catch (e) { /* next */ }
  }
  return null;
}

const [pageA, pageB, outDir] = process.argv.slice(2);
const urlA = pathToFileURL(pageA).href;
const urlB = pathToFileURL(pageB).href;
const failures = [];
const screenshots = [];
let download = null;

function check(ok, what, detail) {
  if (!ok) failures.push(what + (detail === undefined ? '' : ': ' + JSON.stringify(detail)));
}
function equal(actual, expected, what) {
  check(JSON.stringify(actual) === JSON.stringify(expected), what, { actual, expected });
}

const HINT = 'Выделите фразу для точечной правки';
const TITLE = '__BOOTSTRAP__ & <Тень> "ночь"';
const SCENE1 = '😀 Первый абзац с фразой внутри.\nВторой абзац </script><script>window.hacked=1</script> & «кавычки».\n\nТретий абзац кончается здесь.';

async function text(page, selector) { return (await page.textContent(selector)) || ''; }
async function entryOf(page) {
  return page.evaluate(() => {
    const data = JSON.parse(document.getElementById('orvel-data').textContent);
    return JSON.parse(localStorage.getItem('orvel-review-' + data.package_id) || 'null');
  });
}
async function dialogShown(page) { return page.isVisible('.dialog'); }
async function waitSelectionLine(page, expected) {
  await page.waitForFunction((e) => document.getElementById('selection-line').textContent === e, expected, { timeout: 3000 })
    .catch(() => {});
  equal(await text(page, '#selection-line'), expected, 'selection line');
}
// Selects [from, to) of paragraph texts by index, as the browser's own selection.
async function select(page, fromPara, fromOffset, toPara, toOffset) {
  await page.evaluate(([a, ao, b, bo]) => {
    const ps = document.querySelectorAll('#scene-text .para');
    const node = (p) => p.firstChild || p;
    getSelection().setBaseAndExtent(node(ps[a]), ao, node(ps[b]), bo);
  }, [fromPara, fromOffset, toPara, toOffset]);
}
async function russianShortcut(page, key, code) {
  await page.evaluate(([k, c]) => document.dispatchEvent(
    new KeyboardEvent('keydown', { key: k, code: c, ctrlKey: true, altKey: true, bubbles: true })), [key, code]);
}
async function openScene(page, title) {
  await page.click(`#scene-list .scene-button:has-text("${title}")`);
}
async function toastShows(page, expected) {
  await page.waitForFunction((e) => document.getElementById('toast').textContent === e, expected, { timeout: 3000 })
    .catch(() => {});
  equal(await text(page, '#toast'), expected, 'toast');
}

async function firstVisit(context) {
  const page = await context.newPage();
  await page.goto(urlA);

  // The book as the studio wrote it: title and scene text back unchanged, nothing executed.
  equal(await page.title(), TITLE + ' — редакторский пакет ORVEL', 'document title');
  equal(await text(page, '.book-title'), TITLE, 'sidebar title');
  equal(await text(page, '.book-author'), 'Автор не указан', 'empty author');
  equal(await page.evaluate(() => window.hacked), undefined, 'scene text ran as script');
  const paragraphs = await page.$$eval('#scene-text .para', (ps) => ps.map((p) => p.textContent));
  equal(paragraphs, SCENE1.split('\n'), 'paragraphs of scene 1');
  equal(await text(page, '#counter'), '0 правок', 'counter at start');
  equal(await text(page, '#save-line'), 'Все изменения сохранены в браузере', 'save line at start');

  await page.fill('#reviewer-name', '  Ирина  ');

  // A real double click on a word after the emoji: the quote is that word, nothing shifted.
  const box = await page.evaluate(() => {
    const t = document.querySelector('#scene-text .para').firstChild;
    const i = t.data.indexOf('фразой');
    const r = document.createRange();
    r.setStart(t, i + 2);
    r.setEnd(t, i + 3);
    const b = r.getBoundingClientRect();
    return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
  });
  await page.mouse.dblclick(box.x, box.y);
  await waitSelectionLine(page, 'Выбрано: «фразой»');
  await page.click('#add-comment');
  check(await dialogShown(page), 'comment dialog opens');
  equal(await text(page, '#dialog-caption'), 'Новая правка', 'dialog caption');
  equal(await text(page, '#dialog-source'), '«фразой»', 'dialog source');
  await page.click('#dialog-save');
  check(await dialogShown(page), 'an empty comment keeps the dialog open');
  await page.fill('#comment-text', '  Слабое слово  ');
  await page.click('#dialog-save');
  check(!(await dialogShown(page)), 'dialog closes on save');
  await toastShows(page, 'Правка сохранена');

  // From one paragraph into the next, with white space at both ends: trimmed inward, the
  // line break of the plain text inside.
  const p0 = SCENE1.split('\n')[0];
  await select(page, 0, p0.indexOf('внутри') - 1, 1, 'Второй '.length);
  await waitSelectionLine(page, 'Выбрано: «внутри.\nВторой»');
  // Ctrl+Alt+R as a Russian layout sends it: the typed character is "к".
  await russianShortcut(page, 'к', 'KeyR');
  check(await dialogShown(page), 'Ctrl+Alt+R by key code opens the suggestion dialog');
  equal(await page.inputValue('#replacement-text'), 'внутри.\nВторой', 'replacement starts with the quote');
  await page.click('#dialog-save');
  await toastShows(page, 'Новый вариант совпадает с исходным');
  check(await dialogShown(page), 'an unchanged replacement keeps the dialog open');
  await page.fill('#replacement-text', '');
  await page.fill('#note-text', ' лишнее ');
  await page.click('#dialog-save');
  check(!(await dialogShown(page)), 'suggestion saved');
  check((await text(page, '#items')).includes('Предлагается: [удалить фрагмент]'), 'empty replacement listed as deletion');

  // White space only is no selection: the last valid one stays pending.
  await select(page, 1, SCENE1.split('\n')[1].length, 3, 0);
  await page.waitForTimeout(100);
  equal(await text(page, '#selection-line'), 'Выбрано: «внутри.\nВторой»', 'white space keeps the pending selection');

  // The empty scene: one empty line; no selection, so no suggestion; a whole-scene comment.
  await openScene(page, 'Пустая');
  equal(await text(page, '#selection-line'), HINT, 'selection line reset by a scene switch');
  equal(await page.$$eval('#scene-text .para', (ps) => ps.map((p) => [p.textContent, p.offsetHeight > 10])), [['', true]],
    'empty scene shows one empty line');
  await page.keyboard.press('Control+Alt+KeyR');
  await toastShows(page, 'Сначала выделите фразу для замены');
  check(!(await dialogShown(page)), 'no suggestion dialog without a selection');
  await russianShortcut(page, 'ь', 'KeyM');
  check(await dialogShown(page), 'Ctrl+Alt+M by key code opens the comment dialog');
  equal(await text(page, '#dialog-source'), 'Комментарий ко всей сцене', 'whole-scene source');
  await page.keyboard.press('Escape');
  check(!(await dialogShown(page)), 'Escape closes the dialog');
  await page.click('#add-comment');
  await page.fill('#comment-text', 'Сцена пустая');
  await page.click('#dialog-save');
  equal(await text(page, '#counter'), '3 правки', 'counter after three items');

  // Editing keeps the ids and the time; the author becomes the current name.
  const before = (await entryOf(page)).comments[0];
  await page.fill('#reviewer-name', 'Ирина Петровна');
  await page.click('[data-scope="book"]');
  await page.click(`.card[data-item="${before.id}"] .edit`);
  equal(await text(page, '#dialog-caption'), 'Редактирование', 'edit caption');
  equal(await page.inputValue('#comment-text'), 'Слабое слово', 'edit starts with the stored text');
  await page.fill('#comment-text', 'Слабое слово, замените');
  await page.click('#dialog-save');
  const after = (await entryOf(page)).comments[0];
  equal([after.id, after.external_id, after.created_at, after.comment, after.author],
    [before.id, before.external_id, before.created_at, 'Слабое слово, замените', 'Ирина Петровна'], 'edited comment');
  equal(after.author === before.author, false, 'author changed by the edit');

  // A reload restores everything.
  await page.reload();
  equal(await text(page, '#counter'), '3 правки', 'counter after reload');
  equal(await page.inputValue('#reviewer-name'), 'Ирина Петровна', 'name after reload');
  // The edit opened the item's scene and showed the comments tab of the whole book.
  equal((await text(page, '.paper-title')), 'Вход', 'shown scene after reload');
  equal(await page.$$eval('#items .card', (cards) => cards.length), 2, 'tab and scope after reload');

  // The download holds every item, whatever the list shows.
  await page.click('[data-scope="scene"]');
  const [file] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  equal(file.suggestedFilename(), 'ORVEL-правки.json', 'download name');
  const target = path.join(outDir, 'ORVEL-правки.json');
  await file.saveAs(target);
  download = target;
  await toastShows(page, 'Скачано: 2 комментариев, 1 замен');
  const feedback = JSON.parse(fs.readFileSync(target, 'utf8'));
  equal(Object.keys(feedback), ['format', 'project_id', 'package_id', 'book', 'reviewer', 'exported_at', 'comments', 'suggestions'],
    'feedback fields');
  equal(feedback.book, { title: TITLE, author: '' }, 'feedback book');
  equal(feedback.reviewer, { name: 'Ирина Петровна', round: 'Раунд 1' }, 'feedback reviewer');
  check(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/.test(feedback.exported_at), 'exported_at form', feedback.exported_at);
  equal(feedback.comments.map((c) => Object.keys(c)), [
    ['scene_id', 'location', 'quote', 'anchor_start', 'anchor_end', 'id', 'external_id', 'comment', 'author', 'created_at'],
    ['scene_id', 'location', 'quote', 'anchor_start', 'anchor_end', 'id', 'external_id', 'comment', 'author', 'created_at']],
  'comment fields');
  equal(Object.keys(feedback.suggestions[0]),
    ['scene_id', 'location', 'quote', 'anchor_start', 'anchor_end', 'id', 'external_id', 'replacement', 'note', 'status', 'author', 'created_at'],
    'suggestion fields');
  check(fs.readFileSync(target, 'utf8').startsWith('{\n  "format": "orvel-review-v2",\n  "project_id": '), 'two-space indent');
  await page.close();
}

async function twoWindows(context) {
  const one = await context.newPage();
  const two = await context.newPage();
  await one.goto(urlA);
  await two.goto(urlA);
  await openScene(one, 'Длинная');
  const target = await one.evaluate(() => {
    const ps = Array.from(document.querySelectorAll('#scene-text .para'));
    const i = ps.findIndex((p) => p.textContent.includes('искомая фраза'));
    return [i, ps[i].textContent.indexOf('искомая фраза')];
  });
  await select(one, target[0], target[1], target[0], target[1] + 'искомая фраза'.length);
  await waitSelectionLine(one, 'Выбрано: «искомая фраза»');
  await one.click('#add-comment');
  await one.fill('#comment-text', 'Из первого окна');
  await one.click('#dialog-save');
  await two.waitForTimeout(200);
  await openScene(two, 'Вход');
  await two.click('#add-comment');
  await two.fill('#comment-text', 'Из второго окна');
  await two.click('#dialog-save');
  equal(await text(two, '#counter'), '5 правок', 'second window sees the first one\'s item');
  await one.reload();
  equal(await text(one, '#counter'), '5 правок', 'both windows\' items kept');
  equal(await text(one, '.paper-title'), 'Вход', 'the last saver\'s scene is stored');

  // Highlights of the shown scene, whatever the list shows.
  const painted = await one.evaluate(() => [CSS.highlights.get('orvel-comments').size, CSS.highlights.get('orvel-suggestions').size]);
  equal(painted, [1, 1], 'highlights of scene 1 (one anchored comment, one suggestion)');
  await one.close();
  await two.close();
}

async function goToWithoutHighlights(context) {
  const page = await context.newPage();
  await page.addInitScript(() => { Object.defineProperty(CSS, 'highlights', { value: undefined, configurable: true }); });
  await page.goto(urlA);
  await openScene(page, 'Пустая');
  await page.click('[data-scope="book"]');
  await page.click('.card:has-text("Из первого окна") .go');
  await page.waitForFunction(() => getSelection().toString() === 'искомая фраза', null, { timeout: 3000 }).catch(() => {});
  equal(await page.evaluate(() => getSelection().toString()), 'искомая фраза', '"Перейти" selects the range without the highlight API');
  equal(await text(page, '.paper-title'), 'Длинная', '"Перейти" opens the item\'s scene');
  await page.waitForTimeout(800);
  const inView = await page.evaluate(() => {
    const r = getSelection().getRangeAt(0).getBoundingClientRect();
    const v = document.getElementById('reader').getBoundingClientRect();
    return r.top >= v.top && r.bottom <= v.bottom;
  });
  check(inView, '"Перейти" scrolls the range into view');
  await page.close();
}

async function otherPackageAndBrokenStorage(context) {
  const page = await context.newPage();
  await page.goto(urlB);
  equal(await text(page, '#counter'), '0 правок', 'a new package of the same book starts empty');
  const key = await page.evaluate(() => 'orvel-review-' + JSON.parse(document.getElementById('orvel-data').textContent).package_id);

  for (const broken of ['{broken', '{"comments":5,"suggestions":[]}', '[1,2]', 'null']) {
    await page.evaluate(([k, v]) => localStorage.setItem(k, v), [key, broken]);
    await page.reload();
    equal(await text(page, '#counter'), '0 правок', 'a damaged entry gives a fresh start: ' + broken);
    equal(await page.inputValue('#review-round'), 'Раунд 1', 'fresh round after ' + broken);
  }
  await page.click('#add-comment');
  await page.fill('#comment-text', 'Работает');
  await page.click('#dialog-save');
  equal(await text(page, '#counter'), '1 правка', 'the page works after a damaged entry');

  const forms = {};
  for (const n of [0, 1, 2, 3, 4, 5, 11, 12, 14, 21, 22, 25, 101, 111, 112, 121]) {
    await page.evaluate(([k, count]) => {
      const comments = [];
      for (let i = 0; i < count; i++) comments.push({ scene_id: 0, id: 'c' + i, quote: '', anchor_start: -1, anchor_end: -1, comment: 'x' });
      localStorage.setItem(k, JSON.stringify({ comments, suggestions: [] }));
    }, [key, n]);
    await page.reload();
    forms[n] = await text(page, '#counter');
  }
  equal(forms, {
    0: '0 правок', 1: '1 правка', 2: '2 правки', 3: '3 правки', 4: '4 правки', 5: '5 правок', 11: '11 правок',
    12: '12 правок', 14: '14 правок', 21: '21 правка', 22: '22 правки', 25: '25 правок', 101: '101 правка',
    111: '111 правок', 112: '112 правок', 121: '121 правка'
  }, 'counter word forms');
  await page.close();

  const refusing = await context.newPage();
  await refusing.addInitScript(() => {
    Storage.prototype.setItem = function () { throw new DOMException('full', 'QuotaExceededError'); };
  });
  await refusing.goto(urlB);
  await refusing.fill('#reviewer-name', 'Ольга');
  equal(await text(refusing, '#save-line'), 'Не удалось сохранить в браузере', 'refused browser write');
  await refusing.click('#add-comment');
  await refusing.fill('#comment-text', 'Всё равно');
  await refusing.click('#dialog-save');
  check((await text(refusing, '#items')).includes('Всё равно'), 'work goes on after a refused write');
  await refusing.close();
}

async function layouts(context) {
  const page = await context.newPage();
  await page.goto(urlA);
  const sizes = [['wide', 1280, 800], ['medium', 900, 760], ['narrow', 420, 800]];
  for (const [name, width, height] of sizes) {
    await page.setViewportSize({ width, height });
    await page.waitForTimeout(350);
    const shown = await page.evaluate(() => {
      const visible = (id) => {
        const e = document.getElementById(id);
        const r = e.getBoundingClientRect();
        return getComputedStyle(e).display !== 'none' && getComputedStyle(e).visibility !== 'hidden' &&
          r.width > 0 && r.left < innerWidth && r.right > 0;
      };
      return { sidebar: visible('scene-list'), feedback: visible('feedback'), chooser: visible('scene-select'), drawer: visible('open-drawer') };
    });
    const expected = {
      wide: { sidebar: true, feedback: true, chooser: false, drawer: false },
      medium: { sidebar: true, feedback: false, chooser: false, drawer: true },
      narrow: { sidebar: false, feedback: false, chooser: true, drawer: true }
    }[name];
    equal(shown, expected, 'layout ' + name);
    const file = path.join(outDir, 'review-page-' + name + '.png');
    await page.screenshot({ path: file });
    screenshots.push(file);
    if (name !== 'wide') {
      await page.click('#open-drawer');
      await page.waitForTimeout(350);
      check(await page.evaluate(() => document.getElementById('feedback').getBoundingClientRect().right <= innerWidth + 1),
        'drawer slides in: ' + name);
      const drawerFile = path.join(outDir, 'review-page-' + name + '-drawer.png');
      await page.screenshot({ path: drawerFile });
      screenshots.push(drawerFile);
      await page.keyboard.press('Escape');
      await page.waitForTimeout(350);
      check(!(await page.evaluate(() => document.getElementById('feedback').classList.contains('open'))),
        'Escape closes the drawer: ' + name);
    }
  }
  await page.close();
}

(async () => {
  const executablePath = onPath('chromium');
  if (!executablePath) {
    console.error('chromium is not on PATH; run scripts/setup.sh --tests');
    process.exit(2);
  }
  fs.mkdirSync(outDir, { recursive: true });
  const browser = await chromium.launch({ executablePath, headless: true });
  const requests = [];
  try {
    const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 800 } });
    context.on('request', (r) => requests.push(r.url()));
    await firstVisit(context);
    await twoWindows(context);
    await goToWithoutHighlights(context);
    await otherPackageAndBrokenStorage(context);
    await layouts(context);
    await context.close();
  } catch (e) {
    failures.push('script error: ' + (e && e.stack ? e.stack : String(e)));
  } finally {
    await browser.close();
  }
  const foreign = requests.filter((u) => u !== urlA && u !== urlB && !u.startsWith('data:') && !u.startsWith('blob:'));
  equal(foreign, [], 'requests other than the page itself');
  console.log(JSON.stringify({ failures, screenshots, download }, null, 2));
  process.exit(failures.length ? 1 : 0);
})();
