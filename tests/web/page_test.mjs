// page_test.mjs - the page in a real browser (Debian's Chromium, headless, through
// puppeteer-core), opened from file:// and driven through its controls. What it shows must be
// what glimtor-prep and glimtor write for the same picture and options.
//
//   node page_test.mjs --page build/web/glimtor.html --prep <glimtor-prep> --glimtor <glimtor>
//                      --out <scratch folder> [--chromium /usr/bin/chromium]
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath, pathToFileURL} from 'node:url';
import puppeteer from 'puppeteer-core';

const args = {chromium: '/usr/bin/chromium'};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const need of ['page', 'prep', 'glimtor', 'out'])
  if (!args[need]) throw new Error(`--${need} is needed`);
const here = path.dirname(fileURLToPath(import.meta.url));
const pictures = path.join(here, 'pictures');
const fixtures = path.join(here, '..', 'fixtures');
fs.rmSync(args.out, {recursive: true, force: true});
fs.mkdirSync(args.out, {recursive: true});
const WIDTH = 128, HEIGHT = 64;

// What the command line writes: glimtor-prep with the long options, then glimtor.
function byHand(picture, options, name) {
  const dir = fs.mkdtempSync(path.join(args.out, 'hand-'));
  const bmp = path.join(dir, 'out.bmp'), c = path.join(dir, 'out.c');
  execFileSync(args.prep, [...optionWords(options), picture, bmp]);
  execFileSync(args.glimtor, [bmp, c, name], {stdio: 'ignore'});
  return {bmp: fs.readFileSync(bmp), c: fs.readFileSync(c, 'utf8')};
}

function optionWords(o) {
  const words = [];
  if (o.fit && o.fit !== 'contain') words.push('--fit', o.fit);
  if ((o.dither ?? 'none') === 'none' && o.threshold !== undefined && o.threshold !== 50)
    words.push('--threshold', String(o.threshold));
  if (o.dither && o.dither !== 'none') words.push('--dither', o.dither);
  if (o.invert) words.push('--invert');
  if (o.background && o.background !== 'light') words.push('--background', o.background);
  return words;
}

// The command lines the page must show for these options, written out independently.
function expectedCommand(file, o, name) {
  const stem = file.replace(/\.[^.]*$/, '');
  const prep = ['glimtor-prep', ...optionWords(o), file, `${stem}.bmp`].join(' ');
  const cmake = ['glimtor_add_image(firmware', file];
  if (name !== stem.replace(/[^A-Za-z0-9_]/g, '_')) cmake.push('NAME', name);
  const w = optionWords(o);
  for (let i = 0; i < w.length; ++i) {
    const key = w[i].slice(2).toUpperCase();
    if (w[i + 1] !== undefined && !w[i + 1].startsWith('--')) cmake.push(key, w[++i]);
    else cmake.push(key);
  }
  if (/\.bmp$/i.test(file) && w.length === 0) cmake.push('PREP');
  return `${prep} && glimtor ${stem}.bmp ${name}.c ${name}\n${cmake.join(' ')})`;
}

// Dark pixels of a bottom-up 1-bit BMP as its header places them, a stored 0 dark.
function darkOf(bmp) {
  const rows = bmp.readUInt32LE(10), dark = [];
  for (let y = 0; y < HEIGHT; ++y)
    for (let x = 0; x < WIDTH; ++x)
      dark.push(!((bmp[rows + (HEIGHT - 1 - y) * 16 + (x >> 3)] >> (7 - (x & 7))) & 1));
  return dark;
}

const browser = await puppeteer.launch({
  executablePath: args.chromium,
  headless: true,
  args: ['--no-sandbox', '--allow-file-access-from-files'],
});
const page = await browser.newPage();
await page.setViewport({width: 1000, height: 760});
const requests = [];
page.on('request', (r) => { if (!/^(file|data|blob):/.test(r.url())) requests.push(r.url()); });
const failures = [];
const pageErrors = [];
page.on('pageerror', (e) => pageErrors.push(e.message));
const downloads = path.join(args.out, 'downloads');
fs.mkdirSync(downloads);
const cdp = await page.createCDPSession();
await cdp.send('Page.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});

await page.goto(pathToFileURL(path.resolve(args.page)).href);
await page.waitForFunction(() => document.body.dataset.ready === 'true', {timeout: 20000});

const text = (id) => page.$eval(id, (e) => e.textContent);

async function setOptions(o, name) {
  await page.$eval('#name', (e, v) => { e.value = v; e.dispatchEvent(new Event('input')); }, name);
  await page.select('#background', o.background ?? 'light');
  await page.$eval('#background', (e) => e.dispatchEvent(new Event('input')));
  await page.select('#fit', o.fit ?? 'contain');
  await page.$eval('#fit', (e) => e.dispatchEvent(new Event('input')));
  await page.select('#dither', o.dither ?? 'none');
  await page.$eval('#dither', (e) => e.dispatchEvent(new Event('input')));
  await page.$eval('#threshold', (e, v) => { e.value = v; e.dispatchEvent(new Event('input')); },
                   String(o.threshold ?? 50));
  await page.$eval('#invert', (e, v) => { e.checked = v; e.dispatchEvent(new Event('input')); },
                   Boolean(o.invert));
}

async function choose(file) {
  const input = await page.$('#picture');
  await input.uploadFile(file);
  const name = path.basename(file);
  await page.waitForFunction((n) => document.getElementById('source').textContent.startsWith(n) ||
                                    document.getElementById('error').textContent.startsWith(n),
                             {timeout: 10000}, name);
}

// The preview's pixels: the centre of each cell, dark when it has the ink's colour.
async function previewDark() {
  return page.$eval('#preview', (canvas) => {
    const zoom = Number(canvas.dataset.zoom), gap = Number(canvas.dataset.gap);
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const ink = getComputedStyle(document.documentElement).getPropertyValue('--ink').trim();
    const rgb = [1, 3, 5].map((i) => parseInt(ink.slice(i, i + 2), 16));
    const out = [];
    for (let y = 0; y < 64; ++y)
      for (let x = 0; x < 128; ++x) {
        const px = x * zoom + (x >= 64 ? gap : 0) + (zoom >> 1), py = y * zoom + (zoom >> 1);
        const at = (py * canvas.width + px) * 4;
        out.push(data[at] === rgb[0] && data[at + 1] === rgb[1] && data[at + 2] === rgb[2]);
      }
    return out;
  });
}

async function check(label, fn) {
  try {
    await fn();
    console.log(`ok   ${label}`);
  } catch (e) {
    failures.push(label);
    console.log(`FAIL ${label}\n${e.message}`);
  }
}

const cases = [
  ['logo-alpha.png', {}, 'Splash'],
  ['logo-alpha.png', {fit: 'cover', dither: 'floyd-steinberg', background: 'dark'}, 'Logo'],
  ['photo.jpg', {dither: 'atkinson'}, 'Photo'],
  ['photo.jpg', {fit: 'stretch', threshold: 35, invert: true}, 'photo'],
  ['pixel-art.png', {fit: 'none'}, 'Art'],
  ['pixel-art.png', {dither: 'ordered'}, 'pixel_art'],
  ['logo.gif', {threshold: 70}, 'Gif'],
  ['grey-256x128.bmp', {dither: 'floyd-steinberg'}, 'Grey'],
  ['grey-256x128.bmp', {}, 'grey_256x128'],
].map(([file, o, name]) => [path.join(pictures, file), o, name]);
cases.push([path.join(fixtures, 'checker-16bit.png'), {fit: 'cover'}, 'Checker']);

let timings = [];
for (const [file, o, name] of cases) {
  await check(`${path.basename(file)} ${JSON.stringify(o)} as ${name}`, async () => {
    await setOptions(o, name);
    await choose(file);
    timings.push(parseFloat((await text('#status')).replace(/[^0-9.]/g, '')));
    assert.equal(await text('#error'), '');
    const hand = byHand(file, o, name);
    assert.equal(await text('#output'), hand.c, 'the C text differs from glimtor\'s');
    assert.equal(await text('#command'), expectedCommand(path.basename(file), o, name));
    const got = await previewDark(), want = darkOf(hand.bmp);
    const wrong = got.reduce((n, d, i) => n + (d !== want[i]), 0);
    assert.equal(wrong, 0, `${wrong} preview pixels differ`);
  });
}

// The downloads of the last case: the same bytes as the command line's files.
await check('downloads', async () => {
  const [file, o, name] = cases[cases.length - 1];
  const hand = byHand(file, o, name);
  for (const id of ['#download-c', '#download-h', '#download-bmp']) await page.click(id);
  const want = {[`${name}.c`]: hand.c, 'checker-16bit.bmp': hand.bmp};
  const deadline = Date.now() + 10000;
  while (Date.now() < deadline && !['.c', '.h'].every((e) => fs.existsSync(path.join(downloads, name + e))))
    await new Promise((r) => setTimeout(r, 100));
  while (Date.now() < deadline && !fs.existsSync(path.join(downloads, 'checker-16bit.bmp')))
    await new Promise((r) => setTimeout(r, 100));
  assert.equal(fs.readFileSync(path.join(downloads, `${name}.c`), 'utf8'), want[`${name}.c`]);
  assert.deepEqual(fs.readFileSync(path.join(downloads, 'checker-16bit.bmp')), hand.bmp);
  const header = fs.readFileSync(path.join(downloads, `${name}.h`), 'utf8');
  assert.match(header, new RegExp(`extern const unsigned char ${name}_left\\[512\\];`));
  assert.match(header, new RegExp(`extern const unsigned char ${name}_right\\[512\\];`));
});

await check('screenshot', async () => {
  await setOptions({dither: 'floyd-steinberg'}, 'Logo');
  await choose(path.join(pictures, 'logo-alpha.png'));
  await page.screenshot({path: path.join(args.out, 'page.png')});
});

// Every change of an option redraws within 50 ms (render is synchronous in the handlers).
let updates = [];
await check('updates within 50 ms', async () => {
  updates = await page.evaluate(() => {
    const times = [];
    const controls = [['threshold', (e, i) => { e.value = String(20 + i * 3); }],
                      ['dither', (e, i) => { e.value = ['none', 'floyd-steinberg', 'atkinson', 'ordered'][i % 4]; }],
                      ['fit', (e, i) => { e.value = ['contain', 'cover', 'stretch', 'none'][i % 4]; }],
                      ['invert', (e, i) => { e.checked = i % 2 === 1; }]];
    for (let i = 0; i < 20; ++i)
      for (const [id, set] of controls) {
        const e = document.getElementById(id);
        set(e, i);
        const t0 = performance.now();
        e.dispatchEvent(new Event('input'));
        times.push(performance.now() - t0);
      }
    return times;
  });
  // The 90th percentile, so that one slice of a busy machine's time does not decide it.
  const p90 = [...updates].sort((a, b) => a - b)[Math.floor(updates.length * 0.9)];
  assert.ok(p90 < 50, `90th percentile of the updates ${p90} ms`);
});

// A file the engine cannot read: a message, and the page keeps what it showed.
await check('error path', async () => {
  const before = await text('#output');
  await choose(path.join(pictures, 'notes.txt'));
  assert.match(await text('#error'), /^notes\.txt: not a picture/);
  assert.equal(await text('#output'), before);
  assert.match(await text('#source'), /^logo-alpha\.png/);
});

// SVG: only the browser decodes it, and the page says so.
await check('browser-only format', async () => {
  await setOptions({}, 'Shape');
  await choose(path.join(pictures, 'shape.svg'));
  assert.equal(await text('#error'), '');
  assert.match(await text('#source'), /decoded by the browser/);
  assert.match(await text('#command'), /^# decoded by the browser/);
  const dark = await previewDark();
  assert.ok(dark[32 * 128 + 40], 'the circle is dark'); // the drawing's own pixels
  assert.ok(!dark[4 * 128 + 4], 'the corner is light');
});

await check('no network request, no script error', async () => {
  assert.deepEqual(requests, []);
  assert.deepEqual(pageErrors, []);
});

await browser.close();
const sorted = timings.filter((t) => !Number.isNaN(t)).sort((a, b) => a - b);
const size = fs.statSync(args.page).size;
console.log(`page: ${size} bytes; picture to first preview: median ${sorted[sorted.length >> 1]} ms, ` +
            `max ${sorted[sorted.length - 1]} ms over ${sorted.length} pictures; option change to ` +
            `redrawn: max ${Math.max(...updates).toFixed(1)} ms over ${updates.length} changes`);
if (failures.length) {
  console.log(`${failures.length} failed: ${failures.join('; ')}`);
  process.exit(1);
}
