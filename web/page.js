// page.js - the page around the engine: reads the controls, loads a picture into the engine
// (or, for formats only the browser reads, its canvas pixels), draws the module and shows the
// generated text, the downloads and the equivalent command lines.
(function () {
  'use strict';
  const FITS = ['contain', 'cover', 'stretch', 'none'];
  const DITHERS = ['none', 'floyd-steinberg', 'atkinson', 'ordered'];
  const WIDTH = 128, HEIGHT = 64, HALF = 64;
  const $ = (id) => document.getElementById(id);
  const ui = {};
  let picture = null;  // {name, bytes, byBrowser, rgba, width, height}
  let result = null;   // {text, bmp, name}

  function start() {
    for (const id of ['picture', 'name', 'fit', 'threshold', 'dither', 'invert', 'background',
                      'preview', 'output', 'command', 'error', 'source', 'status', 'drop',
                      'download-c', 'download-h', 'download-bmp', 'copy', 'threshold-value'])
      ui[id] = $(id);
    ui.picture.addEventListener('change', () => {
      if (ui.picture.files.length) open(ui.picture.files[0]);
    });
    ui.drop.addEventListener('dragover', (e) => { e.preventDefault(); ui.drop.classList.add('over'); });
    ui.drop.addEventListener('dragleave', () => ui.drop.classList.remove('over'));
    ui.drop.addEventListener('drop', (e) => {
      e.preventDefault();
      ui.drop.classList.remove('over');
      if (e.dataTransfer.files.length) open(e.dataTransfer.files[0]);
    });
    for (const id of ['name', 'fit', 'threshold', 'dither', 'invert'])
      ui[id].addEventListener('input', render);
    ui.background.addEventListener('input', () => {
      if (picture && engineLoad(picture) === null) render();
    });
    ui['download-c'].addEventListener('click', () => save(result.text, cName() + '.c', 'text/x-c'));
    ui['download-h'].addEventListener('click', () => save(header(), cName() + '.h', 'text/x-c'));
    ui['download-bmp'].addEventListener('click', () => save(result.bmp, stem() + '.bmp', 'image/bmp'));
    ui.copy.addEventListener('click', () => navigator.clipboard.writeText(result.text));
    document.body.dataset.ready = 'true';
  }

  function background() { return ui.background.value === 'dark' ? 1 : 0; }

  async function open(file) {
    const started = performance.now();
    const next = {name: file.name, bytes: new Uint8Array(await file.arrayBuffer()), byBrowser: false};
    let why = engineLoad(next);
    if (why !== null && why.startsWith('not a picture')) {
      // Not a format the engine reads: perhaps the browser does (SVG, WebP, ...).
      const pixels = await browserPixels(file);
      if (pixels && engineLoad(Object.assign(next, pixels, {byBrowser: true})) === null) why = null;
    }
    if (why !== null) {
      ui.error.textContent = file.name + ': ' + why; // and everything else stays as it was
      return;
    }
    picture = next;
    ui.error.textContent = '';
    ui.source.textContent = next.byBrowser
      ? next.name + ': decoded by the browser (glimtor-prep does not read this format; the build cannot repeat it)'
      : next.name;
    render();
    ui.status.textContent = 'first preview ' + (performance.now() - started).toFixed(1) + ' ms';
  }

  // Hands a picture to the engine: null when it is read, else the reason.
  function engineLoad(next) {
    const data = next.byBrowser ? next.rgba : next.bytes;
    const at = Module._malloc(data.length || 1);
    HEAPU8.set(data, at);
    const status = next.byBrowser
      ? Module._glimtor_load_rgba(at, next.width, next.height, background())
      : Module._glimtor_load(at, data.length, background());
    Module._free(at);
    return status === 0 ? null : UTF8ToString(Module._glimtor_error());
  }

  function browserPixels(file) {
    return new Promise((resolve) => {
      const url = URL.createObjectURL(file);
      const img = new Image();
      img.onload = () => {
        const canvas = document.createElement('canvas');
        canvas.width = img.naturalWidth || 300;
        canvas.height = img.naturalHeight || 150;
        const ctx = canvas.getContext('2d');
        ctx.drawImage(img, 0, 0, canvas.width, canvas.height);
        const data = ctx.getImageData(0, 0, canvas.width, canvas.height);
        URL.revokeObjectURL(url);
        resolve({rgba: new Uint8Array(data.data.buffer), width: canvas.width, height: canvas.height});
      };
      img.onerror = () => { URL.revokeObjectURL(url); resolve(null); };
      img.src = url;
    });
  }

  function cName() {
    const name = ui.name.value.trim();
    return /^[A-Za-z_][A-Za-z0-9_]*$/.test(name) ? name : 'Splash';
  }
  function stem() { return picture ? picture.name.replace(/\.[^.]*$/, '') : 'picture'; }

  function render() {
    ui['threshold-value'].textContent = ui.threshold.value;
    if (!picture) return;
    const name = cName();
    const at = Module._malloc(name.length + 1);
    stringToUTF8(name, at, name.length + 1);
    const status = Module._glimtor_render(FITS.indexOf(ui.fit.value), Number(ui.threshold.value),
                                          DITHERS.indexOf(ui.dither.value), ui.invert.checked ? 1 : 0, at);
    Module._free(at);
    if (status !== 0) {
      ui.error.textContent = UTF8ToString(Module._glimtor_error());
      return;
    }
    const bmpAt = Module._glimtor_bmp();
    result = {
      text: UTF8ToString(Module._glimtor_c_text()),
      bmp: HEAPU8.slice(bmpAt, bmpAt + Module._glimtor_bmp_size()),
    };
    draw(HEAPU8.subarray(Module._glimtor_screen(), Module._glimtor_screen() + WIDTH * HEIGHT));
    ui.output.textContent = result.text;
    ui.command.textContent = commands();
    for (const id of ['download-c', 'download-h', 'download-bmp', 'copy']) ui[id].disabled = false;
  }

  // The module: each pixel a zoom x zoom square, the two controllers' halves apart.
  function draw(dark) {
    const zoom = Number(ui.preview.dataset.zoom), gap = Number(ui.preview.dataset.gap);
    const ctx = ui.preview.getContext('2d');
    ctx.fillStyle = '#2b2b2b';
    ctx.fillRect(0, 0, ui.preview.width, ui.preview.height);
    const style = getComputedStyle(document.documentElement);
    for (let half = 0; half < 2; ++half) {
      ctx.fillStyle = style.getPropertyValue('--ground').trim();
      ctx.fillRect(half * (HALF * zoom + gap), 0, HALF * zoom, HEIGHT * zoom);
    }
    ctx.fillStyle = style.getPropertyValue('--ink').trim();
    for (let y = 0; y < HEIGHT; ++y)
      for (let x = 0; x < WIDTH; ++x)
        if (dark[y * WIDTH + x])
          ctx.fillRect(x * zoom + (x >= HALF ? gap : 0), y * zoom, zoom, zoom);
  }

  const quote = (word) => /^[A-Za-z0-9._\/+-]+$/.test(word) ? word : "'" + word.replace(/'/g, "'\\''") + "'";

  // The options that differ from glimtor-prep's defaults, as long options.
  function options() {
    const out = [];
    if (ui.fit.value !== 'contain') out.push(['fit', ui.fit.value]);
    if (ui.dither.value === 'none' && Number(ui.threshold.value) !== 50) out.push(['threshold', ui.threshold.value]);
    if (ui.dither.value !== 'none') out.push(['dither', ui.dither.value]);
    if (ui.invert.checked) out.push(['invert']);
    if (ui.background.value !== 'light') out.push(['background', ui.background.value]);
    return out;
  }

  function commands() {
    if (picture.byBrowser)
      return '# decoded by the browser: glimtor-prep does not read ' + picture.name;
    const bmp = quote(stem() + '.bmp');
    const prep = ['glimtor-prep'].concat(...options().map(([k, v]) => v === undefined ? ['--' + k] : ['--' + k, v]));
    const line = prep.concat(quote(picture.name), bmp).join(' ') +
      ' && glimtor ' + bmp + ' ' + quote(cName() + '.c') + ' ' + cName();
    const cmake = ['glimtor_add_image(firmware', quote(picture.name)];
    if (cName() !== stem().replace(/[^A-Za-z0-9_]/g, '_')) cmake.push('NAME', cName());
    for (const [k, v] of options()) cmake.push(k.toUpperCase(), ...(v === undefined ? [] : [v]));
    // A .bmp with no option would go straight to glimtor; the page always prepares it.
    if (/\.bmp$/i.test(picture.name) && options().length === 0) cmake.push('PREP');
    return line + '\n' + cmake.join(' ') + ')';
  }

  // The header glimtor_add_image writes beside the .c.
  function header() {
    const name = cName(), guard = name.toUpperCase();
    return `/* ${name}.h - the display image made by glimtor from ${picture.name} */
#ifndef GLIMTOR_${guard}_H
#define GLIMTOR_${guard}_H

#ifdef __cplusplus
extern "C" {
#endif

/* Eight display lines of 64 column bytes each, bit 0 at the top, a set bit dark. */
extern const unsigned char ${name}_left[512];  /* columns 0-63, first controller */
extern const unsigned char ${name}_right[512]; /* columns 64-127, second controller */

#ifdef __cplusplus
}
#endif

#endif
`;
  }

  function save(data, filename, type) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([data], {type}));
    a.download = filename;
    a.click();
    setTimeout(() => URL.revokeObjectURL(a.href), 1000);
  }

  if (typeof runtimeInitialized !== 'undefined' && runtimeInitialized) start();
  else Module.onRuntimeInitialized = start;
})();
