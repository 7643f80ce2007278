// page.js - the page around the engine: reads the controls, loads a picture into the engine
// (or, for formats only the browser reads, its canvas pixels), draws the display and shows the
// generated text, the downloads and the command lines that make the same files. Sets are
// set.js's.
(function () {
  'use strict';
  const GAP = 8;  // px between the two controllers' halves
  const MAX_ZOOM_HEIGHT = 360;  // px: a small icon is enlarged no further than this
  const SOURCE_ROOM = 172;      // px: the source picture's figure and the gap before it
  const THUMBNAIL_HEIGHT = 240; // px of its canvas: twice the height it is shown at
  const TEXT_BLOCK_LINES = 64;  // lines of the C text laid out together
  const $ = (id) => document.getElementById(id);
  const ui = {};
  let picture = null;  // {file, name, bytes, byBrowser, svg, img, why}
  let sets = null;     // set.js's part, which shows a set in place of a picture
  let result = null;   // {text, bmp, name}
  let opening = 0;     // the latest chosen picture; an earlier one still loading is dropped
  let opened = 0;      // pictures taken or refused, for whoever waits on the page
  // The programs' own rules, from the engine: the default name, the largest side, the most
  // pixels glimtor-prep takes, the default threshold, the prepared picture's file name.
  let rules = null;
  let layoutNote = null;  // the layout's displays and calls, beside its select

  function start() {
    for (const id of ['picture', 'name', 'layout', 'layout-note', 'ink-field', 'ink-zero', 'palette', 'preset', 'width', 'height',
                      'size-error', 'progmem', 'compress', 'compress-note', 'fit', 'threshold',
                      'dither', 'invert', 'background',
                      'preview', 'prompt', 'module', 'output', 'command', 'error', 'source',
                      'source-figure', 'source-image', 'status', 'buttons', 'name-error',
                      'name-note', 'download-c', 'download-h', 'download-bmp', 'copy',
                      'threshold-value', 'delay', 'delay-field', 'delay-error', 'set-controls',
                      'set-previous', 'set-play', 'set-next', 'set-step', 'set-counts'])
      ui[id] = $(id);
    rules = JSON.parse(UTF8ToString(Module._glimtor_rules()));
    sets = glimtorSets({
      ui, fail, done, withStrings, size, defaultSize, nameError, setName, prepOptions, chosen,
      inkZero, words, shellWord, cmakeWord, show, draw,
      hold: (made) => { result = made; },
      latest: (ticket) => ticket === opening,
      leavePicture: () => { picture = null; ui['source-figure'].hidden = true; },
    });
    ui.name.value = ui.name.defaultValue = rules.defaultName;
    ui.width.max = ui.height.max = String(rules.maxSide);
    ui.threshold.value = ui.threshold.defaultValue = String(rules.defaultThreshold);
    ui['threshold-value'].textContent = ui.threshold.value;
    fillSelects();
    ui.picture.addEventListener('change', () => {
      if (ui.picture.files.length) take([...ui.picture.files]);
      ui.picture.value = '';  // so that the same file, changed since, loads again
    });
    // A picture dropped anywhere on the page is taken.
    let depth = 0;
    document.addEventListener('dragenter', (e) => { e.preventDefault(); ++depth; document.body.classList.add('dragging'); });
    document.addEventListener('dragleave', () => { if (--depth <= 0) { depth = 0; document.body.classList.remove('dragging'); } });
    document.addEventListener('dragover', (e) => e.preventDefault());
    document.addEventListener('drop', (e) => {
      e.preventDefault();
      depth = 0;
      document.body.classList.remove('dragging');
      if (e.dataTransfer.files.length) take([...e.dataTransfer.files]);
    });
    for (const id of ['name', 'progmem', 'compress', 'threshold', 'dither', 'invert', 'delay'])
      ui[id].addEventListener('input', render);
    // A display sets its layout and size together; either changed alone names the display
    // that has them, or none.
    ui.preset.addEventListener('input', () => {
      if (ui.preset.value) {
        const [layout, screen] = ui.preset.value.split(':');
        ui.layout.value = layout;
        layoutNote();
        [ui.width.value, ui.height.value] = screen.split('x');
      }
      refit();
    });
    const follow = () => {
      const preset = `${ui.layout.value}:${ui.width.value}x${ui.height.value}`;
      ui.preset.value = [...ui.preset.options].some((o) => o.value === preset) ? preset : '';
    };
    ui.layout.addEventListener('input', () => { follow(); render(); });
    for (const id of ['width', 'height'])
      ui[id].addEventListener('input', () => { follow(); refit(); });
    ui.name.addEventListener('input', () => { ui['name-note'].textContent = ''; });
    ui.fit.addEventListener('input', refit);
    ui.background.addEventListener('input', render);
    ui['download-c'].addEventListener('click', () => save(result.text, result.name + '.c', 'text/x-c'));
    ui['download-h'].addEventListener('click', () => save(result.header, result.name + '.h', 'text/x-c'));
    ui['download-bmp'].addEventListener('click', () => save(result.bmp, prepared(result.name), 'image/bmp'));
    ui.copy.addEventListener('click', () => navigator.clipboard.writeText(result.text));
    new ResizeObserver(() => { if (result) draw(); }).observe(ui.module.parentElement);
    document.body.dataset.opened = '0';
    document.body.dataset.ready = 'true';
  }

  const background = () => ui.background.value;

  // The screen's size as the fields give it, or null with the reason beside them.
  function size() {
    const side = (input, what) => {
      const n = Number(input.value);
      return Number.isInteger(n) && n >= 1 && n <= Number(input.max) ? n
        : (problem = problem || `${what} is a whole number from 1 to ${input.max}.`, 0);
    };
    let problem = '';
    const width = side(ui.width, 'The width'), height = side(ui.height, 'The height');
    if (!problem) {
      const why = withStrings([ui.layout.value], (l) => Module._glimtor_size_problem(l, width, height));
      if (why) problem = `${ui.layout.value} takes 128 × 64 only (${UTF8ToString(why)}).`;
    }
    ui['size-error'].textContent = problem;
    for (const input of [ui.width, ui.height]) input.setAttribute('aria-invalid', problem ? 'true' : 'false');
    return problem ? null : {width, height};
  }
  const defaultSize = () => ui.width.value === ui.width.defaultValue && ui.height.value === ui.height.defaultValue;

  // A new fit or size: an SVG is drawn again at the size it now takes.
  function refit() {
    if (picture && picture.svg) reload(); else render();
  }

  // The selects from the engine's own tables: glimtor-prep's options and glimtor's layouts,
  // in their order, the first the default.
  function fillSelects() {
    const options = JSON.parse(UTF8ToString(Module._glimtor_options()));
    const fill = (select, values, text) => {
      select.replaceChildren(...values.map((v) => new Option(text(v), v.name)));
    };
    fill(ui.fit, options.fit, (v) => v.name + ': ' + v.help);
    fill(ui.dither, options.dither, (v) => v.name + ': ' + v.help);
    fill(ui.background, options.background, (v) => v.name + ' (' + v.help + ')');
    fill(ui.palette, options.palette, (v) => v.name + ': ' + v.help);
    fill(ui.compress, JSON.parse(UTF8ToString(Module._glimtor_methods())), (v) => v.name + ': ' + v.help);
    const layouts = JSON.parse(UTF8ToString(Module._glimtor_layouts()));
    fill(ui.layout, layouts, (v) => v.name);
    layoutNote = () => {
      ui['layout-note'].textContent = layouts[ui.layout.selectedIndex].help;
      ui['ink-field'].hidden = !greyLevels() && !chosen(ui.palette);
    };
    // A palette's planes are rows: choosing one sets the layout.
    ui.palette.addEventListener('input', () => {
      if (chosen(ui.palette)) ui.layout.value = 'rows';
      layoutNote();
      render();
    });
    ui['ink-zero'].addEventListener('input', render);
    ui.layout.addEventListener('input', layoutNote);
    layoutNote();
  }

  // The name glimtor_add_image gives a picture, and why a name cannot name the arrays ('' when
  // it can), as the engine's own rules say.
  const nameOf = (file) => UTF8ToString(withStrings([file], (f) => Module._glimtor_name_of_file(f)));
  const nameProblem = (name) => UTF8ToString(withStrings([name],
    (n) => Module._glimtor_name_problem(n, ui.progmem.checked ? 1 : 0)));
  const prepared = (name) => name + rules.preparedSuffix;
  // What is wrong with the array name, beside its field ('' for nothing).
  function nameError(name) {
    const why = nameProblem(name);
    const bad = name === '' ? 'The array name is empty.' : why ? `"${name}" ${why}.` : '';
    ui['name-error'].textContent = bad;
    ui.name.setAttribute('aria-invalid', bad ? 'true' : 'false');
    return bad;
  }

  // Several pictures are a set; one is a picture, unless it is a GIF of several frames.
  function take(files) {
    if (files.length > 1) sets.open(files, ++opening, performance.now()); else open(files[0]);
  }

  async function open(file) {
    const ticket = ++opening;
    const started = performance.now();
    const next = {file, name: file.name, byBrowser: false, svg: false};
    try {
      next.bytes = new Uint8Array(await file.arrayBuffer());
    } catch (e) {
      if (ticket === opening) fail(file.name + ': cannot be read (' + e.message + ')'), done();
      return;
    }
    if (ticket !== opening) return;
    let why = engineLoad(next);
    if (why !== null && /^not a picture|CMYK/.test(why)) {
      // Not a picture the engine reads: perhaps the browser does (SVG, WebP, CMYK JPEG, ...).
      next.why = why;
      next.svg = file.type === 'image/svg+xml' || /\.svgz?$/i.test(file.name);
      const got = await browserImage(file);
      if (ticket !== opening) return;
      if (got.img) {
        next.img = got.img;
        next.byBrowser = true;
        why = browserLoad(next);
      } else if (got.why) {
        why = got.why;
      }
    }
    if (why !== null) {
      fail(file.name + ': ' + why);  // the picture shown before stays, with its results
      done();
      return;
    }
    if (!next.byBrowser && Module._glimtor_gif_frames() > 1) return sets.open([file], ticket, started);
    sets.leave();
    picture = next;
    ui.error.textContent = '';
    ui['source-image'].hidden = true;  // until this picture's thumbnail is drawn
    ui['source-figure'].hidden = false;
    ui.source.textContent = next.byBrowser
      ? next.name + ': decoded by the browser (glimtor-prep: ' + next.why + '; the build cannot repeat it)'
      : next.name;
    setName(file.name);
    render();
    // The first preview's time is until it is on the screen, the frame after it is drawn. Only
    // then is the thumbnail made, small and away from the page's thread: the browser decoding a
    // camera picture for an <img> held up that frame, and the next picture's reading, by as
    // long again as the engine's own decoding.
    requestAnimationFrame(() => setTimeout(() => {
      if (ticket === opening) {
        ui.status.textContent = 'first preview ' + (performance.now() - started).toFixed(1) + ' ms';
        thumbnail(next);
      }
      done();
    }));
  }

  // The chosen picture, small, beside the display: what the browser decoded already, or the
  // browser's own decoding of the file at the thumbnail's size; none for the formats only the
  // engine reads (netpbm, TGA).
  async function thumbnail(shown) {
    let from = shown.img;
    if (!from) {
      try {
        from = await createImageBitmap(shown.file, {resizeHeight: THUMBNAIL_HEIGHT, resizeQuality: 'medium'});
      } catch {
        return;
      }
    }
    if (shown !== picture) return;
    const canvas = ui['source-image'];
    const w = from.naturalWidth || from.width || 300, h = from.naturalHeight || from.height || 150;
    canvas.height = THUMBNAIL_HEIGHT;
    canvas.width = Math.max(1, Math.round(THUMBNAIL_HEIGHT * w / h));
    canvas.getContext('2d').drawImage(from, 0, 0, canvas.width, canvas.height);
    if (from.close) from.close();
    canvas.hidden = false;
  }

  function fail(message) {
    ui.error.textContent = message;
  }

  function done() {
    document.body.dataset.opened = String(++opened);
  }

  // The name starts as glimtor_add_image's for the picture, or glimtor's default when that is
  // not a C name.
  function setName(file) {
    const made = nameOf(file), why = nameProblem(made);
    if (!why) {
      ui.name.value = made;
      ui['name-note'].textContent = '';
    } else {
      ui.name.value = rules.defaultName;
      ui['name-note'].textContent = '"' + made + '", made from the file name, ' + why + ': ' +
        rules.defaultName + ' instead';
    }
  }

  // The engine's functions take strings as pointers into its memory.
  function withStrings(strings, fn) {
    const at = strings.map((s) => {
      const size = lengthBytesUTF8(s) + 1, p = Module._malloc(size);
      stringToUTF8(s, p, size);
      return p;
    });
    try {
      return fn(...at);
    } finally {
      at.forEach((p) => Module._free(p));
    }
  }

  // Hands a picture's bytes or pixels to the engine: null when it is read, else the reason.
  // The buffer is the engine's once a call that takes it (given) has begun.
  function engineCall(data, call, given) {
    const at = Module._malloc(data.length || 1);
    if (!at) return 'too large for the memory of this page';
    let taken = false;
    try {
      HEAPU8.set(data, at);
      const status = withStrings([background()], (bg) => (taken = given, call(at, bg)));
      return status === 0 ? null : UTF8ToString(Module._glimtor_error());
    } catch (e) {
      return 'the page could not hold it (' + e.message + ')';
    } finally {
      if (!taken) Module._free(at);
    }
  }
  function engineLoad(next) {
    const s = size() ?? {width: 128, height: 64};  // any size serves to check the picture
    return engineCall(next.bytes, (at, bg) => withStrings([ui.fit.value], (fit) =>
      Module._glimtor_load(at, next.bytes.length, fit, s.width, s.height, bg)), true);
  }
  function browserLoad(next) {
    let pixels;
    try {
      pixels = rasterise(next);
    } catch (e) {
      return 'the browser could not decode it: ' + e.message;
    }
    return engineCall(pixels.rgba, (at) => Module._glimtor_load_rgba(at, pixels.width, pixels.height));
  }

  // An SVG drawn again for a new fit or size.
  function reload() {
    if (!picture) return;
    const why = picture.byBrowser ? browserLoad(picture) : engineLoad(picture);
    if (why !== null) fail(picture.name + ': ' + why);
    else render();
  }

  function browserImage(file) {
    return new Promise((resolve) => {
      const url = URL.createObjectURL(file);
      const img = new Image();
      img.onload = () => { URL.revokeObjectURL(url); resolve({img}); };
      img.onerror = () => { URL.revokeObjectURL(url); resolve({}); };
      img.src = url;
    });
  }

  // The browser's pixels. An SVG is drawn at the scale that covers the screen (at its own size
  // for fit none), so that its lines are as sharp as the screen allows and the engine fits it
  // as it fits any picture; any other picture at its own size.
  function rasterise(next) {
    const w = next.img.naturalWidth || 300, h = next.img.naturalHeight || 150;
    const screen = size();
    const scale = next.svg && screen && ui.fit.value !== 'none'
      ? Math.max(screen.width / w, screen.height / h) : 1;
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, Math.round(w * scale));
    canvas.height = Math.max(1, Math.round(h * scale));
    // as glimtor-prep refuses larger pictures
    if (canvas.width * canvas.height > rules.maxPixels)
      throw new Error(`${canvas.width} × ${canvas.height} pixels, more than ${rules.maxPixels / 1e6} million`);
    const ctx = canvas.getContext('2d', {willReadFrequently: true});
    if (!ctx) throw new Error(`no canvas for ${canvas.width} × ${canvas.height} pixels`);
    ctx.drawImage(next.img, 0, 0, canvas.width, canvas.height);
    const data = ctx.getImageData(0, 0, canvas.width, canvas.height);
    return {rgba: new Uint8Array(data.data.buffer), width: canvas.width, height: canvas.height};
  }

  function render() {
    ui['threshold-value'].textContent = ui.threshold.value;
    if (sets.shown) return sets.render();
    if (!picture) return;
    ui.error.textContent = '';  // a picture that failed to load is forgotten once this one is tuned
    const name = ui.name.value;
    const bad = nameError(name);
    const screen = size();
    if (bad || !screen) {
      // Nothing is made from a name the compiler would refuse, nor at a size glimtor refuses.
      result = null;
      show();
      return;
    }
    const status = withStrings([ui.fit.value, background(), ui.dither.value, name, ui.layout.value,
                                ui.compress.value, ui.palette.value],
      (fit, bg, dither, n, layout, compress, palette) => Module._glimtor_render(
        fit, screen.width, screen.height, bg, Number(ui.threshold.value), dither,
        ui.invert.checked ? 1 : 0, n, layout, ui.progmem.checked ? 1 : 0, compress,
        inkZero() ? 0 : 1, palette));
    if (status !== 0) {
      fail(UTF8ToString(Module._glimtor_error()));
      return;
    }
    const bmpAt = Module._glimtor_bmp(), screenAt = Module._glimtor_screen();
    result = {
      name,
      text: UTF8ToString(Module._glimtor_c_text()),
      header: UTF8ToString(Module._glimtor_header()),
      halves: ui.layout.value === 'halves',
      width: screen.width,
      height: screen.height,
      bmp: HEAPU8.slice(bmpAt, bmpAt + Module._glimtor_bmp_size()),
      dark: HEAPU8.slice(screenAt, screenAt + screen.width * screen.height),
      greys: JSON.parse(UTF8ToString(Module._glimtor_screen_palette())),
    };
    ui['compress-note'].textContent = packingNote(JSON.parse(UTF8ToString(Module._glimtor_packing())));
    show();
  }

  // What --compress chose and the sizes it chose by, in the words of glimtor's console.
  function packingNote(p) {
    if (!chosen(ui.compress)) return '';
    if (ui.layout.value === 'halves') return "not compressed: the halves layout's two arrays stay raw";
    if (p.stored) {
      return `stored (stream format ${p.version}): ${p.raw} bytes raw, ${p.packed} stored, ${p.storedDecoder} decoder` +
        (p.window ? ', no window: the window would not make it smaller' : ': the stream would not make it smaller');
    }
    if (p.window) return `compressed (window format ${p.version}): ${p.raw} bytes raw, ${p.packed} compressed, ${p.decoder} decoder, ${p.ram} of RAM`;
    return p.packed
      ? `compressed (stream format ${p.version}): ${p.raw} bytes raw, ${p.packed} compressed, ${p.decoder} decoder`
      : `not compressed: ${p.raw} bytes raw, ${p.stream} compressed, ${p.decoder} decoder, which does not pay`;
  }

  function show() {
    ui.prompt.hidden = true;
    ui.preview.hidden = false;
    ui.buttons.hidden = ui.output.hidden = ui.command.hidden = false;
    for (const id of ['download-c', 'download-h', 'download-bmp', 'copy']) ui[id].disabled = !result;
    // The display first: drawing reads the page's layout, which new text would have to be laid
    // out for first.
    if (result) draw();
    showText(ui.output, result ? result.text : '');
    ui.command.textContent = result ? commands(result.name).join('\n') : '';
  }

  // The C text in blocks of lines that the browser lays out only once they are scrolled to
  // (page.html's .lines): a set of 100 frames is 10000 lines, whose layout took 25 ms of every
  // change.
  function showText(pre, text) {
    const lines = text.split(/(?<=\n)/), blocks = [];
    for (let i = 0; i < lines.length; i += TEXT_BLOCK_LINES) {
      const block = document.createElement('span');
      block.className = 'lines';
      block.textContent = lines.slice(i, i + TEXT_BLOCK_LINES).join('');
      blocks.push(block);
    }
    pre.replaceChildren(...blocks);
  }

  // The display: each pixel a zoom x zoom square, as large as the column allows in whole
  // pixels; for halves, the two controllers' halves apart.
  function draw() {
    const w = result.width, h = result.height, gap = result.halves ? GAP : 0;
    const style = getComputedStyle(ui.module);
    const room = ui.module.parentElement.clientWidth - parseFloat(style.paddingLeft) -
                 parseFloat(style.paddingRight) - gap;
    const fits = (width) => Math.min(Math.floor(width / w), Math.floor(MAX_ZOOM_HEIGHT / h));
    // The source picture beside the display when that leaves a zoom of 2, else below it.
    const beside = fits(room - SOURCE_ROOM);
    const zoom = Math.max(1, beside >= 2 ? beside : fits(room));
    const width = w * zoom + gap, height = h * zoom;
    const canvas = ui.preview;
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      canvas.style.width = width + 'px';
      canvas.style.height = height + 'px';
    }
    Object.assign(canvas.dataset, {zoom, gap, width: w, height: h});
    // The pixels at their size, then enlarged without smoothing.
    const root = getComputedStyle(document.documentElement);
    const rgb = (name) => {
      const hex = root.getPropertyValue(name).trim();
      return [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
    };
    // ImageData's bytes R, G, B, A, as one little-endian word a pixel.
    const word = ([r, g, b]) => ((255 << 24) | (b << 16) | (g << 8) | r) >>> 0;
    const ink = word(rgb('--ink')), ground = word(rgb('--ground'));
    const pixels = new ImageData(w, h), words = new Uint32Array(pixels.data.buffer);
    // A grey layout's pixels in the greys of its levels, a palette's in its colours, as the
    // prepared BMP holds them.
    const greys = (result.greys || []).map((c) => word([c >> 16 & 255, c >> 8 & 255, c & 255]));
    for (let i = 0; i < w * h; ++i)
      words[i] = greys.length ? greys[result.dark[i]] : result.dark[i] ? ink : ground;
    const small = new OffscreenCanvas(w, h);
    small.getContext('2d').putImageData(pixels, 0, 0);
    const ctx = canvas.getContext('2d');
    ctx.imageSmoothingEnabled = false;
    ctx.fillStyle = '#2b2b2b';
    ctx.fillRect(0, 0, width, height);
    const half = result.halves ? w / 2 : w;
    for (let x = 0; x < w; x += half)
      ctx.drawImage(small, x, 0, half, h, x * zoom + (x ? gap : 0), 0, half * zoom, h * zoom);
  }

  // Quoting, for a POSIX shell and for CMake; one word stays bare when it needs none.
  const BARE = /^[A-Za-z0-9._\/+=:@%,-]+$/;
  const shellWord = (w) => BARE.test(w) ? w : "'" + w.replace(/'/g, "'\\''") + "'";
  const cmakeWord = (w) => BARE.test(w) ? w
    : '"' + w.replace(/[\\"$]/g, '\\$&').replace(/\n/g, '\\n').replace(/\r/g, '\\r')
             .replace(/\t/g, '\\t') + '"';

  // The options that differ from their defaults (a select's first value), as [name, value]
  // or [name]: glimtor-prep's, then glimtor's.
  const chosen = (select) => select.value !== select.options[0].value;
  // The levels of a grey layout (glimtor-prep's --levels for it), 0 for a 1-bit one.
  const greyLevels = () => ({grey2: 4, grey4: 16})[ui.layout.value] || 0;
  const inkZero = () => (greyLevels() || chosen(ui.palette)) && ui['ink-zero'].checked;
  function prepOptions() {
    const out = [];
    if (chosen(ui.fit)) out.push(['fit', ui.fit.value]);
    if (!chosen(ui.dither) && ui.threshold.value !== ui.threshold.defaultValue)
      out.push(['threshold', ui.threshold.value]);
    if (chosen(ui.dither)) out.push(['dither', ui.dither.value]);
    if (ui.invert.checked) out.push(['invert']);
    if (chosen(ui.background)) out.push(['background', background()]);
    return out;
  }
  function glimtorOptions() {
    const out = [];
    if (chosen(ui.layout)) out.push(['layout', ui.layout.value]);
    if (chosen(ui.palette)) out.push(['palette', ui.palette.value]);
    if (inkZero()) out.push(['ink', '0']);
    if (ui.progmem.checked) out.push(['progmem']);
    if (chosen(ui.compress)) out.push(['compress', ui.compress.value]);
    return out;
  }
  const words = (options, word) => options.flatMap(([k, v]) => v === undefined ? [word(k)] : [word(k), v]);

  // The one place the page builds a picture's commands (a set's are set.js's): the shell line
  // that writes the same files here, and the glimtor_add_image() line that does it in a build.
  function commands(name) {
    if (sets.shown) return sets.commands(name);
    if (picture.byBrowser)
      return ['# decoded by the browser: glimtor-prep cannot read ' + picture.name + ' (' + picture.why + ')'];
    const opts = prepOptions(), own = glimtorOptions();
    const sized = defaultSize() ? [] : [['size', result.width + 'x' + result.height]];
    const levels = greyLevels() ? [['levels', String(greyLevels())]]
      : chosen(ui.palette) ? [['palette', ui.palette.value]] : [];
    const prep = ['glimtor-prep', ...words([...sized, ...opts, ...levels], (k) => '--' + k), '--', picture.name,
                  prepared(name)];
    const glimtor = ['glimtor', ...words(own, (k) => '--' + k), '--header', name + '.h', prepared(name),
                     name + '.c', name];
    const cmake = ['firmware', picture.name];
    if (name !== nameOf(picture.name)) cmake.push('NAME', name);
    cmake.push(...words([...own, ...sized, ...opts], (k) => k.toUpperCase()));
    // A .bmp without options would go straight to glimtor; the page always prepares it.
    if (/.\.bmp$/i.test(picture.name) && opts.length === 0) cmake.push('PREP');
    return [prep.map(shellWord).join(' ') + ' && ' + glimtor.map(shellWord).join(' '),
            'glimtor_add_image(' + cmake.map(cmakeWord).join(' ') + ')'];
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
