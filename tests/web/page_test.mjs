// page_test.mjs - the page in a real browser (Debian's Chromium, headless, through
// puppeteer-core), opened from file:// and driven through its controls. What it shows must be
// what glimtor-prep and glimtor write for the same picture and options, and the commands it
// shows must make those files when a shell and CMake run them.
//
//   node page_test.mjs --page build/web/glimtor.html --prep <glimtor-prep> --glimtor <glimtor>
//                      --out <scratch folder> [--chromium <chromium on PATH>] [--cmake cmake]
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath, pathToFileURL} from 'node:url';

const args = {cmake: 'cmake'};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const need of ['page', 'prep', 'glimtor', 'out']) {
  if (!args[need]) throw new Error(`--${need} is needed`);
  args[need] = path.resolve(args[need]); // the programs also run from scratch folders
}
// A tool as a shell finds it, and as the C++ suites' find_program does: the first folder of PATH
// (or, with none, the system's default path) holding an executable file of that name.
function findProgram(tool) {
  const executable = (file) => {
    try {
      fs.accessSync(file, fs.constants.X_OK);
      return fs.statSync(file).isFile();
    } catch {
      return false;
    }
  };
  return (process.env.PATH ?? '/usr/local/bin:/usr/bin:/bin').split(':').map((dir) => path.join(dir || '.', tool)).find(executable);
}
args.chromium ??= findProgram('chromium');
// What the test needs beside node: without one of them it is skipped outside CI and fails in CI.
const here = path.dirname(fileURLToPath(import.meta.url));
const missing = [[args.page, 'the page (cmake --workflow --preset web)'], [args.chromium, 'Chromium'],
                 ['/bin/sh', 'a POSIX shell'],
                 [path.join(here, 'node_modules', 'puppeteer-core'), "tests/web's packages (npm ci --prefix tests/web)"]]
  .filter(([file]) => !file || !fs.existsSync(file)).map(([, what]) => what);
if (!findProgram('ninja')) missing.push('Ninja');
if (missing.length) {
  if (process.env.CI) throw new Error(`missing: ${missing.join(', ')}`);
  console.log(`skipped: ${missing.join(', ')} not found`);
  process.exit(77);
}
// Loaded only once it is known to be there, so that its absence is a skip that says so.
const {default: puppeteer} = await import('puppeteer-core');
const pictures = path.join(here, 'pictures');
const fixtures = path.join(here, '..', 'fixtures');
fs.rmSync(args.out, {recursive: true, force: true});
fs.mkdirSync(args.out, {recursive: true});
const scratch = (prefix) => fs.mkdtempSync(path.join(args.out, prefix));
const WIDTH = 128, HEIGHT = 64;

// What the command line writes: glimtor-prep with the long options into <name>.prep.bmp, then
// glimtor with the layout's options and the header.
function byHand(picture, options, name) {
  const dir = scratch('hand-');
  const bmp = `${name}.prep.bmp`, c = `${name}.c`, h = `${name}.h`;
  execFileSync(args.prep, [...optionWords(options), ...levelWords(options), path.resolve(picture),
                           path.join(dir, bmp)]);
  const said = execFileSync(args.glimtor, [...glimtorWords(options), '--header', h, bmp, c, name],
                            {cwd: dir, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore']});
  const read = (f, as) => fs.readFileSync(path.join(dir, f), as);
  // What glimtor's console says --compress chose.
  const packing = said.split('\n').find((l) => /^(Not c|C)ompressed|^Stored/.test(l)) ?? '';
  return {bmp: read(bmp), c: read(c, 'utf8'), h: read(h, 'utf8'), packing};
}

function glimtorWords(o) {
  return [...(o.layout && o.layout !== 'halves' ? ['--layout', o.layout] : []), ...(o.palette ? ['--palette', o.palette] : []),
          ...(o.ink === 0 ? ['--ink', '0'] : []),
          ...(o.progmem ? ['--progmem'] : []),
          ...(o.compress && o.compress !== 'none' ? ['--compress', o.compress] : [])];
}

// A grey layout's levels, which glimtor-prep is told and glimtor_add_image takes from the layout.
const greyLevels = (o) => ({grey2: 4, grey4: 16})[o.layout] ?? 0;
const levelWords = (o) => greyLevels(o) ? ['--levels', String(greyLevels(o))]
  : o.palette ? ['--palette', o.palette] : [];

function optionWords(o) {
  const words = [];
  if (o.size && o.size !== '128x64') words.push('--size', o.size);
  if (o.fit && o.fit !== 'contain') words.push('--fit', o.fit);
  if ((o.dither ?? 'none') === 'none' && o.threshold !== undefined && o.threshold !== 50)
    words.push('--threshold', String(o.threshold));
  if (o.dither && o.dither !== 'none') words.push('--dither', o.dither);
  if (o.invert) words.push('--invert');
  if (o.background && o.background !== 'light') words.push('--background', o.background);
  return words;
}

// glimtor_add_image's arguments for these options: each --option as its upper-case keyword.
function cmakeOptionWords(o) {
  const words = [], w = [...glimtorWords(o), ...optionWords(o)];
  for (let i = 0; i < w.length; ++i) {
    words.push(w[i].slice(2).toUpperCase());
    if (w[i + 1] !== undefined && !w[i + 1].startsWith('--')) words.push(w[++i]);
  }
  return words;
}

// The names CMake itself makes from file names, as glimtor_add_image does.
function cmakeNames(files) {
  const dir = scratch('names-');
  const script = path.join(dir, 'names.cmake');
  const module = path.join(here, '..', '..', 'cmake', 'glimtorAddImage.cmake');
  fs.writeFileSync(script, `include([==[${module}]==])
foreach(i RANGE ${files.length - 1})
  file(READ "\${CMAKE_CURRENT_LIST_DIR}/\${i}.txt" picture)
  _glimtor_name_of_file("\${picture}" name)
  _glimtor_name_problem("\${name}" OFF problem)
  file(APPEND "\${CMAKE_CURRENT_LIST_DIR}/names.txt" "\${name}\\n\${problem}\\n")
endforeach()
`);
  files.forEach((f, i) => fs.writeFileSync(path.join(dir, `${i}.txt`), f));
  execFileSync(args.cmake, ['-P', script]);
  const lines = fs.readFileSync(path.join(dir, 'names.txt'), 'utf8').split('\n');
  return files.map((_, i) => ({name: lines[2 * i], problem: lines[2 * i + 1]}));
}

// The arguments CMake passes for a line: the line is run with a glimtor_add_image that writes
// each argument it gets into its own file.
function cmakeArguments(line) {
  const dir = scratch('cmake-');
  fs.writeFileSync(path.join(dir, 'line.cmake'), `function(glimtor_add_image)
  math(EXPR last "\${ARGC} - 1")
  foreach(i RANGE \${last})
    file(WRITE "\${CMAKE_CURRENT_FUNCTION_LIST_DIR}/arg\${i}" "\${ARGV\${i}}")
  endforeach()
endfunction()
${line}
`);
  execFileSync(args.cmake, ['-P', path.join(dir, 'line.cmake')], {stdio: 'pipe'});
  const count = fs.readdirSync(dir).filter((f) => f.startsWith('arg')).length;
  return Array.from({length: count}, (_, i) => fs.readFileSync(path.join(dir, `arg${i}`), 'utf8'));
}

// glimtor-prep and glimtor on the PATH of a shell, as the commands expect them.
const bin = scratch('bin-');
for (const [name, program] of [['glimtor-prep', args.prep], ['glimtor', args.glimtor]])
  fs.writeFileSync(path.join(bin, name), `#!/bin/sh\nexec '${path.resolve(program)}' "$@"\n`, {mode: 0o755});

// The shell line run by sh in a folder holding only the picture, under its own file name.
function runShell(line, picture, file) {
  const dir = scratch('shell-');
  fs.copyFileSync(picture, path.join(dir, file));
  execFileSync('/bin/sh', ['-c', line], {cwd: dir, stdio: 'pipe',
                                          env: {...process.env, PATH: `${bin}:${process.env.PATH}`}});
  return dir;
}

// Dark pixels of a bottom-up 1-bit BMP as its header places them, a stored 0 dark, rows
// padded to 4 bytes.
function darkOf(bmp) {
  const rows = bmp.readUInt32LE(10), width = bmp.readInt32LE(18), height = bmp.readInt32LE(22);
  const stride = Math.ceil(width / 32) * 4, dark = [];
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x)
      dark.push(!((bmp[rows + (height - 1 - y) * stride + (x >> 3)] >> (7 - (x & 7))) & 1));
  return dark;
}

const browser = await puppeteer.launch({
  executablePath: args.chromium,
  headless: true,
  // Chromium refuses to run its sandbox as root, which CI is.
  args: [...(process.getuid?.() === 0 ? ['--no-sandbox'] : []), '--allow-file-access-from-files'],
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

const pageUrl = pathToFileURL(path.resolve(args.page)).href;
await page.goto(pageUrl);
await page.waitForFunction(() => document.body.dataset.ready === 'true', {timeout: 20000});

const text = (id) => page.$eval(id, (e) => e.textContent);
const visible = (id) => page.$eval(id, (e) => e.checkVisibility());

async function setValue(id, value) {
  await page.$eval(id, (e, v) => {
    if (e.type === 'checkbox') e.checked = v; else e.value = v;
    e.dispatchEvent(new Event('input'));
  }, value);
}

async function setOptions(o) {
  const [width, height] = (o.size ?? '128x64').split('x');
  await setValue('#width', width);
  await setValue('#height', height);
  await setValue('#layout', o.layout ?? 'halves');
  await setValue('#palette', o.palette ?? 'none');
  await setValue('#ink-zero', o.ink === 0);
  await setValue('#progmem', Boolean(o.progmem));
  await setValue('#compress', o.compress ?? 'none');
  await setValue('#background', o.background ?? 'light');
  await setValue('#fit', o.fit ?? 'contain');
  await setValue('#dither', o.dither ?? 'none');
  await setValue('#threshold', String(o.threshold ?? 50));
  await setValue('#invert', Boolean(o.invert));
}

// Chooses a picture through the file control, under the name it has on disk.
async function choose(file) {
  const input = await page.$('#picture');
  const before = await page.$eval('body', (e) => e.dataset.opened);
  await input.uploadFile(file);
  await page.waitForFunction((b) => document.body.dataset.opened !== b, {timeout: 10000}, before);
}

// Drops files on an element, one after the other at once, as a user dragging them would.
async function drop(selector, files) {
  const list = files.map((f) => ({name: path.basename(f), data: fs.readFileSync(f).toString('base64')}));
  await page.$eval(selector, (target, list) => {
    for (const {name, data} of list) {
      const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], name, {type: name.endsWith('.svg') ? 'image/svg+xml' : ''}));
      target.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
    }
  }, list);
}

// Drops several files in one drop, as a user dragging a selection would.
async function dropTogether(selector, files) {
  const list = files.map((f) => ({name: path.basename(f), data: fs.readFileSync(f).toString('base64')}));
  await page.$eval(selector, (target, list) => {
    const transfer = new DataTransfer();
    for (const {name, data} of list)
      transfer.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], name));
    target.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
  }, list);
}

// The preview's pixels: the centre of each cell, dark when it has the ink's colour.
async function previewDark() {
  return page.$eval('#preview', (canvas) => {
    const [zoom, gap, width, height] = ['zoom', 'gap', 'width', 'height'].map((k) => Number(canvas.dataset[k]));
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const ink = getComputedStyle(document.documentElement).getPropertyValue('--ink').trim();
    const rgb = [1, 3, 5].map((i) => parseInt(ink.slice(i, i + 2), 16));
    const out = [];
    for (let y = 0; y < height; ++y)
      for (let x = 0; x < width; ++x) {
        const px = x * zoom + (x >= width / 2 ? gap : 0) + (zoom >> 1), py = y * zoom + (zoom >> 1);
        const at = (py * canvas.width + px) * 4;
        out.push(data[at] === rgb[0] && data[at + 1] === rgb[1] && data[at + 2] === rgb[2]);
      }
    return out;
  });
}
const differing = (got, want) => got.reduce((n, d, i) => n + (d !== want[i]), 0);

// The preview's colours (0xRRGGBB) at the centre of each cell.
async function previewColours() {
  return page.$eval('#preview', (canvas) => {
    const [zoom, width, height] = ['zoom', 'width', 'height'].map((k) => Number(canvas.dataset[k]));
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const out = [];
    for (let y = 0; y < height; ++y)
      for (let x = 0; x < width; ++x) {
        const at = ((y * zoom + (zoom >> 1)) * canvas.width + x * zoom + (zoom >> 1)) * 4;
        out.push(data[at] << 16 | data[at + 1] << 8 | data[at + 2]);
      }
    return out;
  });
}

// The colours of a bottom-up 8-bit BMP's pixels, from its palette (blue, green, red, unused),
// rows padded to 4 bytes.
function coloursOf(bmp) {
  const rows = bmp.readUInt32LE(10), width = bmp.readInt32LE(18), height = bmp.readInt32LE(22);
  const palette = 14 + bmp.readUInt32LE(14), stride = Math.ceil(width / 4) * 4, out = [];
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      const at = palette + 4 * bmp[rows + (height - 1 - y) * stride + x];
      out.push(bmp[at + 2] << 16 | bmp[at + 1] << 8 | bmp[at]);
    }
  return out;
}

async function check(label, fn) {
  try {
    await fn();
    console.log(`ok   ${label}`);
  } catch (e) {
    failures.push(label);
    console.log(`FAIL ${label}\n${e.stack}`);
  }
}

await check('before a picture: a prompt, no empty boxes', async () => {
  assert.ok(await visible('#prompt'));
  assert.match(await text('#prompt'), /Choose a picture/);
  for (const id of ['#preview', '#command', '#output', '#download-c'])
    assert.ok(!(await visible(id)), `${id} is shown before a picture`);
});

// The controls start where the programs do: glimtor's default name, glimtor-prep's default
// threshold and largest side, as their usage texts give them.
await check('the controls start at the programs\' defaults', async () => {
  const said = (program, option) => {
    try {
      return execFileSync(program, option, {encoding: 'utf8', stdio: 'pipe'});
    } catch (e) {
      return e.stdout + e.stderr;
    }
  };
  const glimtor = said(args.glimtor, []), prep = said(args.prep, ['--help']);
  assert.equal(await page.$eval('#name', (e) => e.value), glimtor.match(/defaults to <(\w+)>/)[1]);
  assert.equal(await page.$eval('#threshold', (e) => e.value), prep.match(/lightness \((\d+)\)/)[1]);
  assert.equal(await text('#threshold-value'), prep.match(/lightness \((\d+)\)/)[1]);
  const side = prep.match(/--size .*, 1 to (\d+) pixels/)[1];
  for (const id of ['#width', '#height'])
    assert.equal(await page.$eval(id, (e) => e.max), side, id);
});

// Pictures under names a shell and CMake must quote, and one whose name starts with a digit.
const renamed = scratch('renamed-');
const copyAs = (from, name) => {
  fs.copyFileSync(from, path.join(renamed, name));
  return path.join(renamed, name);
};
const cases = [
  [path.join(pictures, 'logo-alpha.png'), {}, undefined, true],
  [path.join(pictures, 'logo-alpha.png'), {fit: 'cover', dither: 'floyd-steinberg', background: 'dark'}, 'Logo'],
  [path.join(pictures, 'photo.jpg'), {dither: 'atkinson'}, undefined, true],
  [path.join(pictures, 'photo.jpg'), {fit: 'stretch', threshold: 35, invert: true}, 'photo'],
  // Smaller than the screen: the margins are the background.
  [path.join(pictures, 'pixel-art.png'), {fit: 'none', background: 'dark'}, undefined, true],
  [path.join(pictures, 'pixel-art.png'), {background: 'dark', invert: true}, 'Art'],
  [path.join(pictures, 'pixel-art.png'), {dither: 'ordered'}],
  [path.join(pictures, 'logo.gif'), {threshold: 70, background: 'dark'}],
  [path.join(pictures, 'sprite.gif'), {fit: 'none', background: 'dark'}],
  [path.join(pictures, 'sprite.gif'), {}],
  [path.join(pictures, 'grey-256x128.bmp'), {dither: 'floyd-steinberg'}, 'Grey'],
  [path.join(pictures, 'grey-256x128.bmp'), {}, undefined, true],
  [path.join(fixtures, 'checker-16bit.png'), {fit: 'cover'}],
  [copyAs(path.join(pictures, 'pixel-art.png'), 'my picture (1).png'), {}, undefined, true],
  [copyAs(path.join(pictures, 'logo.gif'), "it's \"quoted\" $HOME.gif"), {fit: 'stretch'}, undefined, true],
  [copyAs(path.join(pictures, 'photo.jpg'), '-dash.jpg'), {}, undefined, true],
  [copyAs(path.join(pictures, 'grey-256x128.bmp'), 'back\\slash;semi.BMP'), {}],
  [copyAs(path.join(pictures, 'pixel-art.png'), '8x8.png'), {}, undefined, true],
  [copyAs(path.join(pictures, 'pixel-art.png'), 'new.png'), {}, 'fresh', true],
  [copyAs(path.join(pictures, 'pixel-art.png'), 'icon-small.café.png'), {}, undefined, true],
  // Every layout, with and without PROGMEM.
  ...['halves', 'pages', 'xbm', 'rows', 'st7920'].flatMap((layout, i) => [
    [path.join(pictures, 'logo.gif'), {layout, progmem: true, dither: 'atkinson'}, i % 2 ? 'Logo' : undefined],
    [path.join(pictures, 'photo.jpg'), {layout, fit: 'cover'}]]),
  // Other sizes, a width that is no multiple of 8 among them.
  [path.join(pictures, 'logo.gif'), {layout: 'pages', size: '128x32'}],
  [path.join(pictures, 'photo.jpg'), {layout: 'pages', size: '96x16', dither: 'floyd-steinberg'}, 'Strip', true],
  [path.join(pictures, 'logo-alpha.png'), {layout: 'xbm', size: '64x48', dither: 'ordered', progmem: true}],
  [path.join(pictures, 'pixel-art.png'), {layout: 'xbm', size: '16x16', fit: 'none', background: 'dark'}],
  [path.join(pictures, 'logo-alpha.png'), {layout: 'rows', size: '32x32', fit: 'cover'}, 'Icon', true],
  [path.join(pictures, 'photo.jpg'), {layout: 'rows', size: '20x10', invert: true}],
  // Compressed: a stream, auto where it pays and where it does not, the window, halves that stay
  // raw.
  [path.join(pictures, 'logo.gif'), {layout: 'pages', compress: 'stream'}, undefined, true],
  [path.join(pictures, 'logo-alpha.png'), {layout: 'xbm', compress: 'auto', progmem: true}, 'Packed'],
  [path.join(pictures, 'logo-alpha.png'), {layout: 'xbm', compress: 'auto'}, 'Packed_xbm', true],
  [path.join(pictures, 'photo.jpg'), {layout: 'rows', compress: 'stream', dither: 'floyd-steinberg', size: '64x48'}],
  [path.join(pictures, 'photo.jpg'), {layout: 'st7920', compress: 'auto', dither: 'floyd-steinberg'}, 'Packed_st7920', true],
  [path.join(pictures, 'pixel-art.png'), {layout: 'pages', compress: 'auto', size: '32x32'}],
  [path.join(pictures, 'logo.gif'), {layout: 'rows', compress: 'window'}],
  // Too small for either method to make smaller: stored, for the decoder without a window.
  [path.join(pictures, 'photo.jpg'), {layout: 'pages', compress: 'stream', size: '2x8'}],
  [path.join(pictures, 'photo.jpg'), {layout: 'pages', compress: 'window', size: '2x8'}],
  [path.join(pictures, 'logo.gif'), {compress: 'stream'}, 'Halves_raw', true],
  // The grey layouts: the levels in the preview, --levels for glimtor-prep, --ink for glimtor.
  [path.join(pictures, 'photo.jpg'), {layout: 'grey2'}, 'photo_grey', true],
  [path.join(pictures, 'grey-256x128.bmp'), {layout: 'grey4', ink: 0, dither: 'floyd-steinberg'}, 'Grey16', true],
  [path.join(pictures, 'logo-alpha.png'), {layout: 'grey4', size: '33x20', compress: 'stream', progmem: true}],
  [path.join(pictures, 'pixel-art.png'), {layout: 'grey2', ink: 0, dither: 'ordered', size: '30x30'}],
  // Three-colour e-paper: two rows planes, the preview in black, white and the colour.
  [path.join(pictures, 'logo-alpha.png'), {layout: 'rows', palette: 'bwr', size: '104x52'}, 'badge', true],
  [path.join(pictures, 'photo.jpg'), {layout: 'rows', palette: 'bwy', ink: 0, dither: 'floyd-steinberg', progmem: true}, 'photo_bwy'],
  [path.join(pictures, 'pixel-art.png'), {layout: 'rows', palette: 'bwr', dither: 'ordered', size: '33x17', ink: 0}, 'art_bwr'],
];
const made = cmakeNames(cases.map(([file]) => path.basename(file)));

let timings = [];
const built = [];  // lines for a real build: {file, line, name, c, h}
for (const [i, [file, o, typed, build]] of cases.entries()) {
  const base = path.basename(file);
  // A name glimtor_add_image would refuse gives way to glimtor's default.
  const madeName = made[i].problem ? 'Splash' : made[i].name;
  const name = typed ?? madeName;
  await check(`${base} ${JSON.stringify(o)} as ${name}`, async () => {
    await setOptions(o);
    await choose(file);
    assert.equal(await text('#error'), '');
    assert.equal(await page.$eval('#name', (e) => e.value), madeName, 'the name made from the file');
    if (made[i].problem)
      assert.ok((await text('#name-note')).startsWith(`"${made[i].name}", made from the file name, ${made[i].problem}`),
                await text('#name-note'));
    if (typed) await setValue('#name', typed);
    timings.push(parseFloat((await text('#status')).replace(/[^0-9.]/g, '')));
    const hand = byHand(file, o, name);
    const c = await text('#output');
    assert.equal(c, hand.c, 'the C text differs from glimtor\'s');
    const wrong = greyLevels(o) || o.palette ? differing(await previewColours(), coloursOf(hand.bmp))
      : differing(await previewDark(), darkOf(hand.bmp));
    assert.equal(wrong, 0, `${wrong} preview pixels differ`);
    const note = await text('#compress-note');
    assert.equal(note, hand.packing && hand.packing[0].toLowerCase() + hand.packing.slice(1), 'the compression note');

    const [shell, cmake] = (await text('#command')).split('\n');
    const ran = runShell(shell, file, base);
    assert.equal(fs.readFileSync(path.join(ran, `${name}.c`), 'utf8'), c, 'the shell command\'s file');
    assert.equal(fs.readFileSync(path.join(ran, `${name}.h`), 'utf8'), hand.h, 'the shell command\'s header');
    assert.deepEqual(fs.readFileSync(path.join(ran, `${name}.prep.bmp`)), hand.bmp);
    const bmpAlone = /\.bmp$/i.test(base) && optionWords(o).length === 0;
    assert.deepEqual(cmakeArguments(cmake), ['firmware', base, ...(name === made[i].name ? [] : ['NAME', name]),
                                             ...cmakeOptionWords(o), ...(bmpAlone ? ['PREP'] : [])]);
    if (build) built.push({file, line: cmake, name, c, h: hand.h});
  });
}

// The CMake lines in a firmware project built against the installed package: each picture's
// generated .c is the page's C text, its header the one glimtor writes.
await check('the CMake lines in a build', async () => {
  const prefix = scratch('prefix-'), project = scratch('project-');
  execFileSync(args.cmake, ['--install', path.dirname(path.resolve(args.glimtor)), '--prefix', prefix], {stdio: 'pipe'});
  for (const {file} of built) fs.copyFileSync(file, path.join(project, path.basename(file)));
  fs.writeFileSync(path.join(project, 'firmware.c'), 'int firmware;\n');
  fs.writeFileSync(path.join(project, 'CMakeLists.txt'), `cmake_minimum_required(VERSION 3.25)
project(page_lines LANGUAGES C)
find_package(glimtor CONFIG REQUIRED)
add_library(firmware STATIC firmware.c)
${built.map((b) => b.line).join('\n')}
`);
  const build = path.join(project, 'build');
  execFileSync(args.cmake, ['-S', project, '-B', build, '-G', 'Ninja', `-DCMAKE_PREFIX_PATH=${prefix}`], {stdio: 'pipe'});
  execFileSync(args.cmake, ['--build', build], {stdio: 'pipe'});
  assert.equal(built.length, cases.filter((c) => c[3]).length, 'a case to build failed before');
  for (const {name, c, h} of built) {
    assert.equal(fs.readFileSync(path.join(build, 'glimtor_images', `${name}.c`), 'utf8'), c, name);
    assert.equal(fs.readFileSync(path.join(build, 'glimtor_images', `${name}.h`), 'utf8'), h, name);
  }
});

// The downloads: named after the array, the same bytes as the command line's files.
await check('downloads', async () => {
  const file = copyAs(path.join(pictures, 'logo.gif'), 'download me.gif'), name = 'Saved_1';
  const o = {dither: 'atkinson', layout: 'pages', compress: 'stream'};
  await setOptions(o);
  await choose(file);
  await setValue('#name', name);
  const hand = byHand(file, o, name);
  assert.match(hand.c, /_packed_bytes/, 'not a compressed file');
  for (const id of ['#download-c', '#download-h', '#download-bmp']) await page.click(id);
  await setValue('#layout', 'rows'); // a later change does not reach what was saved
  const names = [`${name}.c`, `${name}.h`, `${name}.prep.bmp`];
  const deadline = Date.now() + 10000;
  while (Date.now() < deadline && !names.every((n) => fs.existsSync(path.join(downloads, n))))
    await new Promise((r) => setTimeout(r, 100));
  assert.equal(fs.readFileSync(path.join(downloads, `${name}.c`), 'utf8'), hand.c);
  assert.deepEqual(fs.readFileSync(path.join(downloads, `${name}.prep.bmp`)), hand.bmp);
  assert.equal(fs.readFileSync(path.join(downloads, `${name}.h`), 'utf8'), hand.h);
  await setOptions({});
});

// The selects list what the programs take, in their order, the default first.
await check('selects from the programs\' own tables', async () => {
  const values = (id) => page.$$eval(`${id} option`, (all) => all.map((o) => o.value));
  const usage = (program, option) => {
    let out;
    try {
      out = execFileSync(program, option, {encoding: 'utf8', stdio: 'pipe'});
    } catch (e) {
      out = e.stdout + e.stderr;
    }
    return out;
  };
  // glimtor lists its layouts when a layout is wrong, glimtor-prep its values under --help.
  const layoutBlock = usage(args.glimtor, ['--layout', '?', 'a', 'b']).split(/--layout <layout>.*\n/)[1].split(/\n  -/)[0];
  const layouts = [...layoutBlock.matchAll(/^ {4}(\w+) {2,}(.*)$/gm)].map((m) => m[1]);
  assert.deepEqual(await values('#layout'), layouts);
  const methods = usage(args.glimtor, ['--help']).split(/--compress <method>.*\n/)[1].split(/\n  -/)[0];
  assert.deepEqual(await values('#compress'), [...methods.matchAll(/^ {4}(\w+) {2,}/gm)].map((m) => m[1]));
  const prep = usage(args.prep, ['--help']);
  for (const option of ['fit', 'dither', 'background', 'palette']) {
    const block = prep.split(new RegExp(`--${option} <name>.*\\n`))[1].split(/\n  -/)[0];
    assert.deepEqual(await values(`#${option}`), [...block.matchAll(/^ {6}([\w-]+) /gm)].map((m) => m[1]));
  }
});

// A name that is not a C identifier: an error beside the field, and nothing made from it.
await check('invalid names', async () => {
  for (const bad of ['my logo', '8x8', 'a-b', '', 'é', 'int', 'class', '_Bool', '_Static_assert']) {
    await setValue('#name', bad);
    assert.notEqual(await text('#name-error'), '', `no error for "${bad}"`);
    assert.equal(await page.$eval('#name', (e) => e.getAttribute('aria-invalid')), 'true');
    assert.equal(await text('#output'), '', `C text made from "${bad}"`);
    assert.equal(await text('#command'), '');
    assert.ok(await page.$eval('#download-c', (e) => e.disabled));
  }
  await setValue('#name', 'Good_1');
  assert.equal(await text('#name-error'), '');
  assert.match(await text('#output'), /Good_1_left/);
  // PROGMEM names the arrays but for the PROGMEM option, which defines it.
  await setValue('#name', 'PROGMEM');
  assert.equal(await text('#name-error'), '');
  await setValue('#progmem', true);
  assert.notEqual(await text('#name-error'), '', 'no error for PROGMEM with PROGMEM');
  assert.equal(await text('#output'), '');
  await setValue('#progmem', false);
  assert.equal(await text('#name-error'), '');
});

// Sizes: the presets set both sides, a layout made for the module refuses any other size, and
// nothing is made from a size glimtor would refuse.
await check('sizes', async () => {
  await setOptions({layout: 'pages'});
  await choose(path.join(pictures, 'logo.gif'));
  await setValue('#preset', 'pages:96x16');
  assert.deepEqual(await page.$eval('#width', (e) => [e.value, document.getElementById('height').value]), ['96', '16']);
  assert.equal(differing(await previewDark(), darkOf(byHand(path.join(pictures, 'logo.gif'), {size: '96x16', layout: 'pages'}, 'logo').bmp)), 0);
  await setValue('#width', '128');
  await setValue('#height', '64');
  assert.equal(await page.$eval('#preset', (e) => e.value), 'pages:128x64', 'the preset follows the fields');
  for (const [layout, width, height] of [['halves', 96, 16], ['st7920', 128, 32], ['pages', 0, 8],
                                         ['rows', 4097, 8], ['xbm', 8, 2.5]]) {
    await setValue('#layout', layout);
    await setValue('#width', String(width));
    await setValue('#height', String(height));
    assert.notEqual(await text('#size-error'), '', `${layout} at ${width} x ${height}`);
    assert.equal(await text('#output'), '');
    assert.ok(await page.$eval('#download-c', (e) => e.disabled));
  }
  await setOptions({});
  assert.equal(await text('#size-error'), '');
  assert.notEqual(await text('#output'), '');
});

// Each display preset names one family of controllers (or one kind of library call) and sets
// the layout that family takes with its size; the layout stays changeable after it.
await check('display presets set the layout with the size', async () => {
  const families = [[/KS0108|two-controller/, 'halves'], [/SSD1306|SH1106|ST7565/, 'pages'],
                    [/ST7920/, 'st7920'], [/drawXBM/, 'xbm'], [/drawBitmap/, 'rows']];
  const presets = await page.$$eval('#preset option', (all) => all.map((o) => [o.value, o.textContent]));
  assert.ok(presets.length >= 8, `${presets.length} presets`);
  const file = path.join(pictures, 'logo.gif');
  await setOptions({});
  await choose(file);
  for (const [value, label] of presets.filter(([v]) => v)) {
    const named = families.filter(([pattern]) => pattern.test(label));
    assert.equal(named.length, 1, `"${label}" names ${named.length} families`);
    const size = label.match(/(\d+) × (\d+)/).slice(1).join('x');
    const layout = named[0][1];
    await setValue('#preset', value);
    assert.deepEqual(await page.$eval('#layout', (e) => [e.value, document.getElementById('width').value,
                                                          document.getElementById('height').value]),
                     [layout, ...size.split('x')], label);
    assert.equal(await text('#size-error'), '', label);
    assert.equal(await text('#output'), byHand(file, {layout, size}, 'logo').c, label);
  }
  // The SSD1306 at 128 x 64, then another layout by hand: the preset follows it.
  await setValue('#preset', 'pages:128x64');
  await setValue('#layout', 'rows');
  assert.equal(await page.$eval('#preset', (e) => e.value), 'rows:128x64');
  assert.equal(await text('#output'), byHand(file, {layout: 'rows'}, 'logo').c);
  await setValue('#preset', 'pages:128x32');
  await setValue('#layout', 'xbm');
  assert.equal(await page.$eval('#preset', (e) => e.value), '', 'no preset is xbm at 128 x 32');
  assert.equal(await text('#output'), byHand(file, {layout: 'xbm', size: '128x32'}, 'logo').c);
  await setOptions({});
  assert.equal(await page.$eval('#preset', (e) => e.value), 'halves:128x64');
});

// The whole display on a phone and on a laptop, in whole pixels, with no horizontal scroll.
await check('screens', async () => {
  const file = path.join(pictures, 'logo-alpha.png');
  await setOptions({dither: 'floyd-steinberg'});
  await choose(file);
  const want = darkOf(byHand(file, {dither: 'floyd-steinberg'}, 'logo_alpha').bmp);
  for (const [width, height] of [[360, 740], [390, 844], [800, 600], [1366, 768]]) {
    await page.setViewport({width, height});
    await page.waitForFunction((w) => document.documentElement.clientWidth === w, {}, width);
    await new Promise((r) => setTimeout(r, 100)); // the resize observer redraws
    const box = await page.$eval('#preview', (e) => {
      const r = e.getBoundingClientRect();
      return {left: r.left, right: r.right, top: r.top, bottom: r.bottom, cssWidth: r.width,
              width: e.width, zoom: Number(e.dataset.zoom), scroll: document.documentElement.scrollWidth,
              view: document.documentElement.clientWidth, viewHeight: innerHeight};
    });
    assert.ok(box.left >= 0 && box.right <= box.view && box.top >= 0 && box.bottom <= box.viewHeight,
              `${width} × ${height}: the preview ${JSON.stringify(box)} is not inside the viewport`);
    assert.ok(box.scroll <= box.view, `${width} × ${height}: scrolls sideways`);
    assert.equal(box.cssWidth, box.width, 'the canvas is scaled');
    assert.ok(Number.isInteger(box.zoom) && box.zoom >= 2, `zoom ${box.zoom}`);
    assert.equal(differing(await previewDark(), want), 0);
    await page.screenshot({path: path.join(args.out, `page-${width}x${height}.png`)});
  }
  await page.setViewport({width: 1000, height: 760});
});

// A picture dropped anywhere; of two chosen at once, the last one wins even when the first is
// slower (the browser decodes the SVG, after the PNG is done).
await check('drop anywhere, the last one wins', async () => {
  await setOptions({});
  const first = path.join(pictures, 'shape.svg'), last = path.join(pictures, 'logo.gif');
  await drop('header', [first, last]);
  await page.waitForFunction(() => /^logo\.gif/.test(document.getElementById('source').textContent));
  await new Promise((r) => setTimeout(r, 500)); // time for the SVG to come in, were it not dropped
  assert.match(await text('#source'), /^logo\.gif$/);
  assert.equal(await text('#output'), byHand(last, {}, 'logo').c);
});

// The chosen picture's thumbnail, drawn by the browser after the preview at the picture's
// shape; none for a format only the engine reads.
await check('the thumbnail', async () => {
  const shape = () => page.$eval('#source-image', (c) => c.checkVisibility() && c.width / c.height);
  await choose(path.join(pictures, 'photo.jpg'));  // 300 x 150
  await page.waitForFunction(() => document.getElementById('source-image').checkVisibility());
  assert.ok(Math.abs(await shape() - 2) < 0.01, `shape ${await shape()}`);
  const pgm = path.join(scratch('pgm-'), 'ramp.pgm');
  fs.writeFileSync(pgm, Buffer.concat([Buffer.from('P5 4 2 255\n'), Buffer.from([0, 80, 160, 255, 0, 80, 160, 255])]));
  await choose(pgm);
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await text('#error'), '');
  assert.equal(await shape(), false, 'a thumbnail of a netpbm file, which the browser does not read');
  await choose(path.join(pictures, 'logo.gif'));  // 200 x 150
  await page.waitForFunction(() => document.getElementById('source-image').checkVisibility());
  assert.ok(Math.abs(await shape() - 4 / 3) < 0.01, `shape ${await shape()}`);
});

// The same file, changed on disk and chosen again, is read again.
await check('the same file again', async () => {
  const file = copyAs(path.join(pictures, 'logo.gif'), 'same.gif');
  await choose(file);
  const before = await text('#output');
  fs.copyFileSync(path.join(pictures, 'photo.jpg'), file); // the browser reads it by its content
  await choose(file);
  const after = await text('#output');
  assert.notEqual(after, before);
  assert.equal(after, byHand(file, {}, 'same').c);
});

// A file the engine cannot read: a message, the page keeps what it showed until it is tuned or
// another picture comes.
await check('errors', async () => {
  await choose(path.join(pictures, 'logo.gif'));
  const before = await text('#output');
  await choose(path.join(pictures, 'notes.txt'));
  assert.match(await text('#error'), /^notes\.txt: not a picture/);
  assert.equal(await text('#output'), before);
  assert.match(await text('#source'), /^logo\.gif/);
  await setValue('#threshold', '60');
  assert.equal(await text('#error'), '', 'the error stays while the picture before is tuned');
  await choose(path.join(pictures, 'notes.txt'));
  await choose(path.join(pictures, 'pixel-art.png'));
  assert.equal(await text('#error'), '', 'the error stays after a new picture');
});

// SVG: only the browser decodes it, at the size it takes on the screen.
await check('browser-only formats', async () => {
  const dir = scratch('svg-');
  const svg = (name, body) => {
    fs.writeFileSync(path.join(dir, name), `<svg xmlns="http://www.w3.org/2000/svg" ${body}</svg>`);
    return path.join(dir, name);
  };
  await setOptions({});
  await choose(path.join(pictures, 'shape.svg'));
  assert.equal(await text('#error'), '');
  assert.match(await text('#source'), /decoded by the browser/);
  assert.match(await text('#command'), /^# decoded by the browser/);
  let dark = await previewDark();
  assert.ok(dark[32 * 128 + 40], 'the circle is dark');
  assert.ok(!dark[4 * 128 + 4], 'the corner is light');
  // A line a quarter of a unit wide in a 16 x 8 drawing: 2 pixels wide at 8 x on the screen,
  // a faint grey that thresholds to light were it drawn at 16 x 8 and enlarged.
  await choose(svg('thin.svg', 'width="16" height="8" viewBox="0 0 16 8"><rect x="8" width="0.25" height="8"/>'));
  dark = await previewDark();
  const want = Array.from({length: WIDTH * HEIGHT}, (_, i) => i % WIDTH === 64 || i % WIDTH === 65);
  assert.equal(differing(dark, want), 0, 'the line is not two pixels wide');
  // Far too large to rasterise at its own size, and drawn at the screen's.
  await choose(svg('huge.svg', 'width="30000" height="30000"><circle cx="15000" cy="15000" r="15000"/>'));
  assert.equal(await text('#error'), '');
  dark = await previewDark();
  assert.ok(dark[32 * 128 + 64] && !dark[32 * 128 + 10], 'the circle, in the middle');
});

// A picture the browser decodes but that is too large to hand over (65.6 million pixels, more
// than glimtor-prep takes): an error, and the picture before stays.
await check('too large for the browser', async () => {
  const file = path.join(scratch('large-'), 'large.webp');
  fs.writeFileSync(file, Buffer.from(await page.evaluate(async () => {
    const canvas = new OffscreenCanvas(16000, 4100), ctx = canvas.getContext('2d');
    ctx.fillStyle = '#888';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    const bytes = new Uint8Array(await (await canvas.convertToBlob({type: 'image/webp'})).arrayBuffer());
    return btoa(Array.from(bytes, (b) => String.fromCharCode(b)).join(''));
  }), 'base64'));
  await choose(path.join(pictures, 'logo.gif'));
  const before = await text('#output');
  await choose(file);
  assert.match(await text('#error'), /^large\.webp: the browser could not decode it: 16000 × 4100 pixels, more than 64 million/);
  assert.equal(await text('#output'), before);
});

// A CMYK JPEG, which glimtor-prep names and refuses: the browser decodes it, and the page says
// so. The picture is 32 x 16, its left half black, its right half white.
await check('CMYK JPEG through the browser', async () => {
  const cmyk = path.join(pictures, 'cmyk.jpg');
  let refused = '';
  try {
    execFileSync(args.prep, [cmyk, path.join(scratch('cmyk-'), 'out.bmp')], {stdio: 'pipe'});
  } catch (e) {
    refused = e.stderr.toString();
  }
  assert.match(refused, /CMYK JPEG is not supported/);
  await setOptions({});
  await choose(cmyk);
  assert.equal(await text('#error'), '');
  assert.match(await text('#source'), /decoded by the browser \(glimtor-prep: CMYK JPEG is not supported/);
  const want = Array.from({length: WIDTH * HEIGHT}, (_, i) => i % WIDTH < 64);
  assert.equal(differing(await previewDark(), want), 0);
});

// Every control has a name in Chromium's accessibility tree.
await check('accessible names', async () => {
  await choose(path.join(pictures, 'logo.gif'));
  const tree = await page.accessibility.snapshot({interestingOnly: false});
  const controls = [];
  (function walk(node) {
    if (['button', 'combobox', 'slider', 'checkbox', 'textbox', 'spinbutton', 'radio'].includes(node.role))
      controls.push(node);
    for (const child of node.children ?? []) walk(child);
  })(tree);
  const unnamed = controls.filter((c) => !c.name || !c.name.trim()).map((c) => c.role);
  assert.deepEqual(unnamed, []);
  const count = await page.$$eval('input, select, button', (all) => all.filter((e) => e.checkVisibility()).length);
  assert.ok(controls.length >= count, `${controls.length} named controls of ${count}`);
  for (const name of ['Picture', 'Array name', 'Fit', 'Threshold (lightness)', 'Dithering', 'invert', 'Background'])
    assert.ok(controls.some((c) => c.name === name), `no control named ${name}`);
});

// Sets: several pictures dropped at once, or a GIF of several frames, made as glimtor-set makes
// them from the same pictures and options.
const setProgram = path.join(path.dirname(args.glimtor), 'glimtor-set');
const viewProgram = path.join(path.dirname(args.glimtor), 'glimtor-view');
function setByHand(files, words, name) {
  const dir = scratch('set-hand-');
  for (const f of files) fs.copyFileSync(f, path.join(dir, path.basename(f)));
  const said = execFileSync(setProgram, [...words, '-o', `${name}.c`, '--header', `${name}.h`, '--',
                                         ...files.map((f) => path.basename(f))], {cwd: dir, encoding: 'utf8', stdio: 'pipe'});
  const read = (f) => fs.readFileSync(path.join(dir, f), 'utf8');
  return {dir, c: read(`${name}.c`), h: read(`${name}.h`), console: said.trim()};
}
// A PBM that glimtor-view writes (P4): dark pixels, row by row.
function pbmDark(file) {
  const bytes = fs.readFileSync(file);
  const [, w, h, start] = bytes.toString('latin1').match(/^P4\s+(\d+)\s+(\d+)\s/).map((v, i) => i ? Number(v) : v)
    .concat([bytes.toString('latin1').match(/^P4\s+\d+\s+\d+\s/)[0].length]);
  const stride = Math.ceil(w / 8), dark = [];
  for (let y = 0; y < h; ++y)
    for (let x = 0; x < w; ++x) dark.push(Boolean((bytes[start + y * stride + (x >> 3)] >> (7 - (x & 7))) & 1));
  return dark;
}
// A PGM that glimtor-view writes of a grey frame (P5, one byte a pixel): each pixel's value,
// 0 black to maxval white, and maxval.
function pgmValues(file) {
  const bytes = fs.readFileSync(file);
  const head = bytes.toString('latin1').match(/^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/);
  const [w, h, max] = head.slice(1).map(Number);
  return {max, values: [...bytes.subarray(head[0].length, head[0].length + w * h)]};
}
// A PPM that glimtor-view writes of a frame of planes (P6): each pixel's colour, 0xRRGGBB.
function ppmColours(file) {
  const bytes = fs.readFileSync(file);
  const head = bytes.toString('latin1').match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  const [w, h] = head.slice(1).map(Number), out = [];
  for (let i = 0; i < w * h; ++i) {
    const at = head[0].length + 3 * i;
    out.push(bytes[at] << 16 | bytes[at + 1] << 8 | bytes[at + 2]);
  }
  return out;
}
// The greys (0xRRGGBB) glimtor-prep gives n levels, white first: its 8-bit BMP's palette.
function prepGreys(n) {
  const dir = scratch('greys-'), bmp = path.join(dir, 'greys.bmp');
  execFileSync(args.prep, ['--levels', String(n), path.resolve(pictures, 'photo.jpg'), bmp]);
  const b = fs.readFileSync(bmp), at = 14 + b.readUInt32LE(14);
  return Array.from({length: n}, (_, i) => b[at + 4 * i + 2] << 16 | b[at + 4 * i + 1] << 8 | b[at + 4 * i]);
}
const convert = '/usr/bin/convert';
const setDir = scratch('set-pictures-');
// An animation whose frames are known: A 100 ms, B 100 ms, A 250 ms, C 50 ms, looped forever.
const anim = path.join(setDir, 'walk.gif');
const square = (x) => ['(', '-size', '32x16', 'xc:white', '-fill', 'black', '-draw', `rectangle ${x},0 ${x + 7},7`, ')'];
execFileSync(convert, ['-delay', '10', ...square(0), '-delay', '10', ...square(8), '-delay', '25', ...square(0),
                       '-delay', '5', ...square(16), '-loop', '0', anim]);
// Numbered pictures that natural order puts 1, 2, 10.
for (const [n, x] of [[2, 8], [10, 16], [1, 0]])
  execFileSync(convert, [...square(x).slice(1, -1), path.join(setDir, `frame${n}.png`)]);
const numbered = [1, 2, 10].map((n) => path.join(setDir, `frame${n}.png`));

async function chooseSet(files) {
  const before = await page.$eval('body', (e) => e.dataset.opened);
  await dropTogether('header', files);
  await page.waitForFunction((b) => document.body.dataset.opened !== b, {timeout: 10000}, before);
}
async function setStep(i) {
  await page.$eval('#set-play', (b) => { if (b.getAttribute('aria-pressed') === 'true') b.click(); });
  while (Number(await page.$eval('#preview', (c) => c.dataset.step)) !== i) await page.click('#set-next');
}

const builtSets = [];  // {files, line, name, c, h} for a real build
const setCases = [
  // An icon set of three pictures, each named by its file.
  [[path.join(pictures, 'pixel-art.png'), path.join(pictures, 'logo.gif'), path.join(pictures, 'photo.jpg')],
   {layout: 'xbm', size: '32x32', dither: 'atkinson'}, 'logo'],
  // The GIF alone: its own frames and delays, compressed.
  [[anim], {layout: 'pages', size: '32x16', compress: 'stream'}, 'walk', [[0, 100], [1, 100], [0, 250], [2, 50]]],
  [[anim], {layout: 'halves', fit: 'none'}, 'walk', [[0, 100], [1, 100], [0, 250], [2, 50]]],
  // Pictures with a delay, an animation, in natural order.
  [[numbered[2], numbered[0], numbered[1]], {layout: 'rows', size: '32x16', delay: 120, compress: 'auto'}, 'frame',
   [[0, 120], [1, 120], [2, 120]]],
  // A grey set: each frame's preview in the greys of its levels.
  [[path.join(pictures, 'pixel-art.png'), path.join(pictures, 'photo.jpg')],
   {layout: 'grey4', size: '64x32', dither: 'floyd-steinberg'}, 'photo'],
  // A set of three-colour planes: each frame's preview in black, white and red.
  [[path.join(pictures, 'pixel-art.png'), path.join(pictures, 'logo-alpha.png')],
   {layout: 'rows', palette: 'bwr', ink: 0, size: '48x24'}, 'logo_alpha'],
];
for (const [files, o, name, steps] of setCases) {
  await check(`set of ${files.map((f) => path.basename(f)).join(', ')} ${JSON.stringify(o)}`, async () => {
    await setOptions({...o, layout: o.layout ?? 'pages'});
    await setValue('#delay', o.delay === undefined ? '' : String(o.delay));
    await chooseSet(files);
    assert.equal(await text('#error'), '');
    assert.equal(await page.$eval('#name', (e) => e.value), name);
    const words = [...(o.size ? ['--size', o.size] : []), ...optionWords({...o, size: undefined}),
                   ...(o.layout !== 'pages' ? ['--layout', o.layout] : []),
                   ...(o.palette ? ['--palette', o.palette] : []), ...(o.ink === 0 ? ['--ink', '0'] : []),
                   ...(o.compress ? ['--compress', o.compress] : []), ...(o.delay ? ['--delay', String(o.delay)] : [])];
    const ordered = [...files].sort((a, b) => path.basename(a).localeCompare(path.basename(b), 'en', {numeric: true}));
    const hand = setByHand(ordered, words, name);
    assert.equal(await text('#output'), hand.c, 'the set\'s C text differs from glimtor-set\'s');
    const counts = hand.console.match(/: (\d+) frames, (\d+) distinct, (\d+) bytes/);
    assert.match(await text('#set-counts'), new RegExp(`^${counts[1]} frames, ${counts[2]} distinct, ${counts[3]} bytes;`));
    // Every step's preview is its frame as glimtor-view draws it from glimtor-set's file.
    const want = steps ?? Array.from({length: Number(counts[2])}, (_, f) => [f, 0]);
    let coloured = false;
    assert.equal(await page.$eval('#set-step', (e) => e.textContent.match(/of (\d+)/)[1]), String(want.length));
    for (const [i, [frame, ms]] of want.entries()) {
      await setStep(i);
      const label = await text('#set-step');
      assert.equal(label, `step ${i + 1} of ${want.length}: frame ${frame}` + (steps ? `, ${ms} ms` : ''));
      const pbm = path.join(hand.dir, `frame-${frame}.pbm`);
      execFileSync(viewProgram, ['--frame', String(frame), path.join(hand.dir, `${name}.c`), pbm]);
      if (greyLevels(o)) {
        // The PGM's value v is ink max - v, drawn in glimtor-prep's grey of that ink.
        const {max, values} = pgmValues(pbm), greys = prepGreys(greyLevels(o));
        assert.equal(max, greyLevels(o) - 1);
        assert.ok(new Set(values).size > 2, `step ${i}: the frame has greys between black and white`);
        assert.equal(differing(await previewColours(), values.map((v) => greys[max - v])), 0, `step ${i}`);
      } else if (o.palette) {
        const colours = ppmColours(pbm);
        coloured ||= colours.includes(0xFF0000);
        assert.equal(differing(await previewColours(), colours), 0, `step ${i}`);
      } else {
        assert.equal(differing(await previewDark(), pbmDark(pbm)), 0, `step ${i}`);
      }
    }
    if (o.palette) assert.ok(coloured, 'no frame has red in it');
    // The shell command makes the same files; the CMake line passes the expected arguments.
    const [shell, cmake] = (await text('#command')).split('\n');
    const dir = scratch('set-shell-');
    for (const f of files) fs.copyFileSync(f, path.join(dir, path.basename(f)));
    execFileSync('/bin/sh', ['-c', shell.replace(/^glimtor-set/, `'${setProgram}'`)], {cwd: dir, stdio: 'pipe'});
    assert.equal(fs.readFileSync(path.join(dir, `${name}.c`), 'utf8'), hand.c);
    assert.equal(fs.readFileSync(path.join(dir, `${name}.h`), 'utf8'), hand.h);
    const keyword = [...(o.delay ? ['DELAY', String(o.delay)] : []), ...(o.layout !== 'pages' ? ['LAYOUT', o.layout] : []),
                     ...(o.palette ? ['PALETTE', o.palette] : []), ...(o.ink === 0 ? ['INK', '0'] : []),
                     ...(o.compress ? ['COMPRESS', o.compress] : []), ...(o.size ? ['SIZE', o.size] : []),
                     ...cmakeOptionWords({...o, size: undefined, layout: undefined, compress: undefined,
                                          palette: undefined, ink: undefined})];
    assert.deepEqual(cmakeArguments(cmake.replace(/^glimtor_add_set/, 'glimtor_add_image')),
                     ['firmware', name, ...ordered.map((f) => path.basename(f)), ...keyword]);
    if (!builtSets.some((b) => b.name === name)) builtSets.push({files, line: cmake, name, c: hand.c, h: hand.h});
    // The downloads are the set's files.
    for (const f of [`${name}.c`, `${name}.h`]) fs.rmSync(path.join(downloads, f), {force: true});
    await page.click('#download-c');
    await page.click('#download-h');
    const deadline = Date.now() + 10000;
    while (Date.now() < deadline && ![`${name}.c`, `${name}.h`].every((f) => fs.existsSync(path.join(downloads, f))))
      await new Promise((r) => setTimeout(r, 100));
    assert.equal(fs.readFileSync(path.join(downloads, `${name}.c`), 'utf8'), hand.c);
    assert.equal(fs.readFileSync(path.join(downloads, `${name}.h`), 'utf8'), hand.h);
  });
}

// The sets' CMake lines in a firmware project built against the installed package: each
// generated .c and .h is the page's.
await check('the sets\' CMake lines in a build', async () => {
  const prefix = scratch('set-prefix-'), project = scratch('set-project-');
  execFileSync(args.cmake, ['--install', path.dirname(path.resolve(args.glimtor)), '--prefix', prefix], {stdio: 'pipe'});
  for (const {files} of builtSets) for (const f of files) fs.copyFileSync(f, path.join(project, path.basename(f)));
  fs.writeFileSync(path.join(project, 'firmware.c'), 'int firmware;\n');
  fs.writeFileSync(path.join(project, 'CMakeLists.txt'), `cmake_minimum_required(VERSION 3.25)
project(page_sets LANGUAGES C)
find_package(glimtor CONFIG REQUIRED)
add_library(firmware STATIC firmware.c)
${builtSets.map((b) => b.line).join('\n')}
`);
  const build = path.join(project, 'build');
  execFileSync(args.cmake, ['-S', project, '-B', build, '-G', 'Ninja', `-DCMAKE_PREFIX_PATH=${prefix}`], {stdio: 'pipe'});
  execFileSync(args.cmake, ['--build', build], {stdio: 'pipe'});
  assert.equal(builtSets.length, new Set(setCases.map((c) => c[2])).size, 'a set case failed before');
  for (const {name, c, h} of builtSets) {
    assert.equal(fs.readFileSync(path.join(build, 'glimtor_images', `${name}.c`), 'utf8'), c, name);
    assert.equal(fs.readFileSync(path.join(build, 'glimtor_images', `${name}.h`), 'utf8'), h, name);
  }
});

// The animation plays at its delays on its own: the steps come round in order.
await check('a set plays and steps', async () => {
  await setOptions({layout: 'pages', size: '32x16'});
  await setValue('#delay', '');
  await chooseSet([anim]);
  assert.equal(await page.$eval('#set-play', (b) => b.getAttribute('aria-pressed')), 'true');
  const seen = await page.evaluate(() => new Promise((resolve) => {
    const steps = [], t0 = performance.now();
    new MutationObserver(() => steps.push([document.getElementById('preview').dataset.step, performance.now() - t0]))
      .observe(document.getElementById('preview'), {attributes: true, attributeFilter: ['data-step']});
    setTimeout(() => resolve(steps), 1200);
  }));
  const order = seen.map(([s]) => s).join('');
  assert.match(order, /1230|2301|3012|0123/, `steps ${order}`);
  // Step 2 (A again, 250 ms) lasts longer than step 1 (B, 100 ms).
  const gaps = seen.slice(1).map(([s, t], i) => [seen[i][0], t - seen[i][1]]);
  const long = gaps.filter(([s]) => s === '2').map(([, g]) => g), short = gaps.filter(([s]) => s === '1').map(([, g]) => g);
  assert.ok(long.length && short.length && Math.min(...long) > Math.max(...short), JSON.stringify(gaps));
  await page.click('#set-play');
  assert.equal(await page.$eval('#set-play', (b) => b.getAttribute('aria-pressed')), 'false');
});

// What glimtor-set refuses, the page refuses with its message.
await check('a set glimtor-set refuses', async () => {
  await setOptions({layout: 'pages'});
  await setValue('#delay', '');
  await chooseSet([anim, path.join(pictures, 'pixel-art.png')]);
  let said = '';
  try {
    setByHand([path.join(pictures, 'pixel-art.png'), anim], [], 'pixel_art');
  } catch (e) {
    said = e.stderr.toString().trim();
  }
  assert.match(said, /still picture among animated GIFs/);
  assert.equal(await text('#error'), said);
  assert.equal(await text('#output'), '');
  // A refusal leaves nothing of its run behind in the engine: its heap holds as many bytes after
  // 30 more refused runs as after the first (each kept several kB when exit() skipped the run's
  // destructors).
  const heap = await page.evaluate(() => {
    const threshold = document.getElementById('threshold'), bytes = [];
    for (let i = 0; i <= 30; ++i) {
      threshold.value = String(50 + i % 2);
      threshold.dispatchEvent(new Event('input'));
      bytes.push(Module._glimtor_heap_in_use());
    }
    return {grown: bytes[30] - bytes[0], error: document.getElementById('error').textContent};
  });
  assert.equal(heap.error, said);
  assert.ok(heap.grown < 1024, `the engine's heap grew by ${heap.grown} bytes over 30 refused sets`);
  // And the page goes on: a delay makes it an animation.
  await setValue('#delay', '80');
  assert.equal(await text('#error'), '');
  assert.notEqual(await text('#output'), '');
  assert.ok(await visible('#set-counts'));
  // A size the layout refuses: nothing made, no counts of the set before.
  await setValue('#layout', 'halves');
  await setValue('#width', '96');
  assert.notEqual(await text('#size-error'), '');
  assert.equal(await text('#output'), '');
  assert.ok(!(await visible('#set-counts')));
  await setValue('#width', '128');
  assert.notEqual(await text('#output'), '');
  await setValue('#layout', 'pages');
  await setValue('#delay', '');
  await choose(path.join(pictures, 'logo.gif'));  // a GIF of one frame is a picture
  assert.ok(!(await visible('#set-controls')));
  assert.equal(await text('#output'), byHand(path.join(pictures, 'logo.gif'), {layout: 'pages'}, 'logo').c);
  await setOptions({});
});

// A GIF of 100 frames of 128 x 64, each one distinct: a set that every change of an option made
// anew, in 80 to 120 ms, until the frames were kept while the options that decide them stay.
const long = path.join(setDir, 'long.gif');
execFileSync(convert, ['-delay', '4', ...Array.from({length: 100}, (_, i) => {
  const x = Math.round(i * 127 / 99);
  return ['(', '-size', '128x64', 'gradient:white-gray30', '-fill', 'black', '-draw', `circle ${x},32 ${x + 12},32`, ')'];
}).flat(), '-loop', '0', long]);
const median = (t) => [...t].sort((a, b) => a - b)[t.length >> 1];
const setLatency = {};
await check('a set of 100 frames: its name and PROGMEM changed within 50 ms and half a threshold\'s time, its compression within 90 ms', async () => {
  await setOptions({layout: 'pages'});
  await setValue('#delay', '');
  await chooseSet([long]);
  assert.match(await text('#set-counts'), /^100 frames, 100 distinct,/);
  // Each change's time is until it is on the screen: the frame after the handler.
  const times = await page.evaluate(async () => {
    const painted = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const controls = {name: (e, i) => { e.value = 'long_' + i; }, progmem: (e, i) => { e.checked = i % 2 === 0; },
                      compress: (e, i) => { e.value = ['stream', 'none'][i % 2]; },
                      threshold: (e, i) => { e.value = String(45 + i % 2 * 10); },
                      layout: (e, i) => { e.value = ['rows', 'pages'][i % 2]; }};
    const times = {};
    for (let i = 0; i < 10; ++i)
      for (const [id, set] of Object.entries(controls)) {
        const e = document.getElementById(id);
        set(e, i);
        const t0 = performance.now();
        e.dispatchEvent(new Event('input'));
        await painted();
        (times[id] ??= []).push(performance.now() - t0);
      }
    return times;
  });
  for (const [id, t] of Object.entries(times)) setLatency[id] = median(t);
  // On a machine with a core to spare; the bounds grow with the load where more is running.
  const busy = Math.max(1, os.loadavg()[0] / os.cpus().length);
  // And whatever the load, a change of the name or PROGMEM, which keeps the frames and their
  // reading, takes under half the time of a threshold's, which tones them anew, where it took as
  // long.
  for (const [id, bound] of [['name', 50], ['progmem', 50], ['compress', 90]]) {
    const said = `${id} changed in ${setLatency[id].toFixed(1)} ms (median), a threshold in ` +
                 `${setLatency.threshold.toFixed(1)} ms, ${busy.toFixed(2)} runnable tasks a core`;
    assert.ok(setLatency[id] < bound * busy, said);
    if (id !== 'compress') assert.ok(setLatency[id] < 0.5 * setLatency.threshold, said);
  }
  // What kept frames and a kept reading make is glimtor-set's, and so is what follows a change
  // that decides the frames.
  await setValue('#threshold', '50');
  for (const [id, value] of [['#name', 'strip'], ['#progmem', true], ['#compress', 'stream']]) await setValue(id, value);
  assert.equal(await text('#output'), setByHand([long], ['--progmem', '--compress', 'stream'], 'strip').c);
  await setValue('#compress', 'none');
  await setValue('#name', 'walk');
  const hand = setByHand([long], ['--progmem'], 'walk');
  assert.equal(await text('#output'), hand.c);
  await setStep(7);
  const pbm = path.join(hand.dir, 'frame-7.pbm');
  execFileSync(viewProgram, ['--frame', '7', path.join(hand.dir, 'walk.c'), pbm]);
  assert.equal(differing(await previewDark(), pbmDark(pbm)), 0, 'step 7');
  await setValue('#threshold', '30');
  assert.equal(await text('#output'), setByHand([long], ['--threshold', '30', '--progmem'], 'walk').c);
  await setOptions({});
});

// A set's still pictures are kept fitted while the fit, size and background stay: what a change
// of the tone or the layout then makes is glimtor-set's, and so is what a new fit makes.
await check('a set of still pictures after changes of its tone, layout and fit', async () => {
  const files = [path.join(pictures, 'photo.jpg'), path.join(pictures, 'pixel-art.png')]; // natural order
  await setOptions({layout: 'pages', size: '48x32'}); // not the pictures' 2:1, so that each fit differs
  await setValue('#delay', '120');
  await chooseSet(files);
  const name = await page.$eval('#name', (e) => e.value);
  const words = ['--size', '48x32', '--delay', '120'];
  for (const [id, value, more] of [['#threshold', '30', ['--threshold', '30']],
                                   ['#layout', 'rows', ['--threshold', '30', '--layout', 'rows']],
                                   ['#dither', 'floyd-steinberg', ['--dither', 'floyd-steinberg', '--layout', 'rows']],
                                   ['#fit', 'cover', ['--fit', 'cover', '--dither', 'floyd-steinberg', '--layout', 'rows']]]) {
    await setValue(id, value);
    assert.equal(await text('#output'), setByHand(files, [...words, ...more], name).c, `after ${id} ${value}`);
  }
  await setValue('#delay', '');
  await setOptions({});
});

// A camera picture: 6000 x 4000 (24 MP), made by the browser's JPEG encoder, with a sensor's
// grain over it so that it takes as many bytes as a camera's file (about 6.7 MB; without the
// grain 0.9 MB, which decodes much faster).
const camera = path.join(scratch('camera-'), 'camera.jpg');
fs.writeFileSync(camera, Buffer.from(await page.evaluate(async () => {
  const canvas = new OffscreenCanvas(6000, 4000), ctx = canvas.getContext('2d');
  const g = ctx.createLinearGradient(0, 0, 6000, 4000);
  g.addColorStop(0, '#102040');
  g.addColorStop(1, '#f0e0c0');
  ctx.fillStyle = g;
  ctx.fillRect(0, 0, 6000, 4000);
  for (let i = 0; i < 400; ++i) {
    ctx.fillStyle = `hsl(${i * 37 % 360} 60% ${20 + i * 13 % 60}%)`;
    ctx.beginPath();
    ctx.arc(i * 977 % 6000, i * 613 % 4000, 40 + i * 7 % 300, 0, 7);
    ctx.fill();
  }
  const grain = new ImageData(500, 500);
  for (let i = 0, s = 1; i < grain.data.length; i += 4) {
    s = (Math.imul(s, 1103515245) + 12345) >>> 0;
    grain.data.fill(s >>> 24, i, i + 3);
    grain.data[i + 3] = 22;
  }
  const tile = new OffscreenCanvas(500, 500);
  tile.getContext('2d').putImageData(grain, 0, 0);
  for (let y = 0; y < 4000; y += 500)
    for (let x = 0; x < 6000; x += 500) ctx.drawImage(tile, x, y);
  const bytes = new Uint8Array(await (await canvas.convertToBlob({type: 'image/jpeg', quality: 0.9})).arrayBuffer());
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s);
}), 'base64'));

// Redraw times of option changes other than the picture's (render is synchronous in the
// handlers), over several rounds, so that every fit is seen again after its first time.
async function optionChanges() {
  return page.evaluate(() => {
    const times = [];
    const controls = [['threshold', (e, i) => { e.value = String(20 + i * 3); }],
                      ['dither', (e, i) => { e.value = ['none', 'floyd-steinberg', 'atkinson', 'ordered'][i % 4]; }],
                      ['fit', (e, i) => { e.value = ['contain', 'cover', 'stretch', 'none'][i % 4]; }],
                      ['invert', (e, i) => { e.checked = i % 2 === 1; }],
                      ['name', (e, i) => { e.value = 'Camera_' + i; }]];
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
}
const p90 = (t) => [...t].sort((a, b) => a - b)[Math.floor(t.length * 0.9)];

// The first preview's time is the page's own, from the file's choice to the frame after the
// display is drawn; the best of five, as other work on the machine only adds to it.
const latency = {};
await check('camera picture: first preview within 400 ms, option changes within 50 ms', async () => {
  await setOptions({});
  latency.cameraBytes = fs.statSync(camera).size;
  assert.ok(latency.cameraBytes > 6e6, `the camera picture takes ${latency.cameraBytes} bytes`);
  for (const [label, file] of [['camera', camera], ['small', path.join(pictures, 'photo.jpg')]]) {
    const first = [];
    for (let round = 0; round < 5; ++round) {
      await choose(file);
      first.push(parseFloat((await text('#status')).replace(/[^0-9.]/g, '')));
    }
    const changes = await optionChanges();
    const sorted = [...first].sort((a, b) => a - b);
    latency[label] = {first: sorted[0], median: sorted[2], p90: p90(changes), max: Math.max(...changes)};
    await setOptions({dither: 'floyd-steinberg'});
    await setValue('#name', 'camera');
    assert.equal(await text('#output'), byHand(file, {dither: 'floyd-steinberg'}, 'camera').c);
  }
  // 400 ms on a machine with a core to spare; where more is running than there are cores
  // (CI runs the suites side by side), the bound grows with the share of a core the page gets.
  latency.busy = Math.max(1, os.loadavg()[0] / os.cpus().length);
  assert.ok(latency.camera.first < 400 * latency.busy,
            `first preview of 24 MP: ${latency.camera.first} ms, ${latency.busy.toFixed(2)} runnable tasks a core`);
  assert.ok(latency.camera.p90 < 50, `90th percentile of option changes on 24 MP: ${latency.camera.p90} ms`);
  assert.ok(latency.small.p90 < 50, `90th percentile of option changes: ${latency.small.p90} ms`);
});

await check('no network request, no script error', async () => {
  assert.deepEqual(requests, []);
  assert.deepEqual(pageErrors, []);
});

// Without JavaScript or without WebAssembly, the page says why it does nothing.
await check('no JavaScript, no WebAssembly', async () => {
  const bare = await browser.newPage();
  await bare.setJavaScriptEnabled(false);
  await bare.goto(pageUrl);
  assert.match(await bare.evaluate(() => document.body.innerText), /needs JavaScript/);
  await bare.close();
  const old = await browser.newPage();
  await old.evaluateOnNewDocument(() => { delete globalThis.WebAssembly; });
  await old.goto(pageUrl);
  assert.ok(await old.$eval('#unsupported', (e) => e.checkVisibility()));
  await old.close();
});

await browser.close();
const sorted = timings.filter((t) => !Number.isNaN(t)).sort((a, b) => a - b);
const size = fs.statSync(args.page).size;
const ms = (v) => v === undefined ? '?' : v.toFixed(1);
console.log(`page: ${size} bytes; picture to first preview: median ${sorted[sorted.length >> 1]} ms, ` +
            `max ${sorted[sorted.length - 1]} ms over ${sorted.length} pictures; 24 MP JPEG: first ` +
            `preview ${ms(latency.camera?.first)} ms (median ${ms(latency.camera?.median)} ms, ` +
            `${latency.cameraBytes} bytes, ${latency.busy?.toFixed(2)} runnable tasks a core), ` +
            `option change p90 ${ms(latency.camera?.p90)} ms ` +
            `(max ${ms(latency.camera?.max)} ms, a fit not seen before); ` +
            `${path.basename('photo.jpg')}: first preview ${ms(latency.small?.first)} ms, option change ` +
            `p90 ${ms(latency.small?.p90)} ms; a set of 100 frames, a change on the screen (median): ` +
            Object.entries(setLatency).map(([id, t]) => `${id} ${ms(t)} ms`).join(', '));
if (failures.length) {
  console.log(`${failures.length} failed: ${failures.join('; ')}`);
  process.exit(1);
}
