// set.js - the page's sets: several pictures, or a GIF of several frames, handed to the engine's
// glimtor-set (set_engine.cpp) with the words of the shell command shown, its steps played and
// stepped through, and the set's command lines. page.js makes it once, glimtorSets(page), with
// what it shares. (No object destructuring here: Emscripten's optimizer drops its declarations
// in a function of the script's top level.)
function glimtorSets(page) {
  'use strict';
  const MIN_STEP_MS = 10;  // a step of 0 ms is shown this long, as browsers show GIFs
  const ui = page.ui, fail = page.fail, done = page.done, withStrings = page.withStrings;
  // The set shown: {order (the pictures' names in glimtor-set's order), step, playing, timer};
  // null while a single picture is.
  let set = null;
  let made = null;  // the set's result, as page.js holds it: frames, steps, counts

  ui['set-play'].addEventListener('click', () => playing(!set.playing));
  ui['set-previous'].addEventListener('click', () => { playing(false); showStep(set.step - 1); });
  ui['set-next'].addEventListener('click', () => { playing(false); showStep(set.step + 1); });

  // Several pictures, or a GIF of several frames, as a set: their files into the engine's
  // folder, then glimtor-set on them. ticket is the page's for this choice, which a later one
  // takes over.
  async function open(files, ticket, started) {
    const read = [];
    for (const file of files) {
      try {
        read.push({name: file.name, bytes: new Uint8Array(await file.arrayBuffer())});
      } catch (e) {
        if (page.latest(ticket)) fail(file.name + ': cannot be read (' + e.message + ')'), done();
        return;
      }
      if (!page.latest(ticket)) return;
    }
    Module._glimtor_set_clear();
    for (const file of read) {
      const name = file.name, bytes = file.bytes;
      const at = Module._malloc(bytes.length || 1);
      if (!at) return fail(name + ': too large for the memory of this page'), done();
      HEAPU8.set(bytes, at);
      if (withStrings([name], (n) => Module._glimtor_set_add(n, at, bytes.length)) !== 0)
        return fail(UTF8ToString(Module._glimtor_error())), done();
    }
    leave();
    set = {order: JSON.parse(UTF8ToString(Module._glimtor_set_order())), step: 0, playing: true,
           timer: 0};
    ui.error.textContent = '';
    page.setName(nameFrom(set.order));
    page.leavePicture();
    ui['delay-field'].hidden = false;
    ui['set-controls'].hidden = false;
    ui['download-bmp'].hidden = true;
    render();
    ui.status.textContent = 'first preview ' + (performance.now() - started).toFixed(1) + ' ms';
    done();
  }

  // Back to single pictures.
  function leave() {
    if (!set) return;
    clearTimeout(set.timer);
    set = null;
    made = null;
    ui['delay-field'].hidden = true;
    ui['set-controls'].hidden = true;
    ui['set-counts'].hidden = true;
    ui['download-bmp'].hidden = false;
  }

  // The set's name: glimtor_add_set's for a GIF, else the first picture's without the number
  // that ends it (frame01.png gives frame).
  const nameFrom = (order) => order.length === 1 ? order[0]
    : order[0].replace(/\.[^.]*$/, '').replace(/[-_ .]*\d+$/, '') + '.gif';

  // glimtor-set's words for the set, after its name: the options that differ from its
  // defaults, the outputs, then the pictures.
  function words(name) {
    const out = [];
    if (!page.defaultSize()) out.push('--size', ui.width.value + 'x' + ui.height.value);
    for (const [k, v] of page.prepOptions()) out.push('--' + k, ...(v === undefined ? [] : [v]));
    if (ui.layout.value !== 'pages') out.push('--layout', ui.layout.value);
    // A palette's frames are its two planes, drawn in its colours.
    if (page.chosen(ui.palette)) out.push('--palette', ui.palette.value);
    if (page.inkZero()) out.push('--ink', '0');
    if (ui.progmem.checked) out.push('--progmem');
    if (page.chosen(ui.compress)) out.push('--compress', ui.compress.value);
    if (ui.delay.value !== '') out.push('--delay', ui.delay.value);
    return [...out, '-o', name + '.c', '--header', name + '.h', '--', ...set.order];
  }

  // The set made again for the controls as they are, and shown.
  function render() {
    clearTimeout(set.timer);
    const name = ui.name.value;
    const bad = page.nameError(name);
    const delay = ui.delay.value;
    const badDelay = delay !== '' && !(Number.isInteger(Number(delay)) && Number(delay) >= 1)
      ? 'The delay is a whole number of milliseconds from 1.' : '';
    ui['delay-error'].textContent = badDelay;
    ui.delay.setAttribute('aria-invalid', badDelay ? 'true' : 'false');
    const screen = page.size();
    page.hold(made = null);
    ui['set-counts'].hidden = true;  // until the set is made again
    ui['set-step'].textContent = '';
    if (bad || badDelay || !screen) return playing(false), page.show();
    const said = words(name);
    const status = withStrings([said.join('\n'), name + '.c', name + '.h'],
                               (w, c, h) => Module._glimtor_set_run(w, c, h));
    if (status !== 0) {
      fail(UTF8ToString(Module._glimtor_error()));
      return playing(false), page.show();
    }
    ui.error.textContent = '';
    const info = JSON.parse(UTF8ToString(Module._glimtor_set_info()));
    const at = Module._glimtor_set_frames(), pixels = info.width * info.height;
    const counts = info.console.match(/: (\d+) frames, (\d+) distinct, (\d+) bytes(.*)$/);
    made = {
      name, set: true, words: said,
      text: UTF8ToString(Module._glimtor_c_text()),
      header: UTF8ToString(Module._glimtor_header()),
      halves: ui.layout.value === 'halves',
      width: info.width, height: info.height,
      frames: HEAPU8.slice(at, at + info.distinct * pixels),
      greys: info.greys,
      // An icon set has no steps: its frames are stepped through, in order.
      steps: info.steps.length ? info.steps : Array.from({length: info.distinct}, (_, f) => [f, 0]),
      animation: info.steps.length > 0,
      count: Number(counts[1]),
    };
    page.hold(made);
    const saved = (Number(counts[1]) - Number(counts[2])) * info.frameBytes;
    ui['set-counts'].textContent = `${counts[1]} frames, ${counts[2]} distinct, ${counts[3]} bytes; ` +
      `the identical frames stored once saved ${saved} bytes${counts[4]}`;
    ui['set-counts'].hidden = false;
    ui['compress-note'].textContent = '';
    showStep(Math.min(set.step, made.steps.length - 1));
    page.show();
    playing(set.playing && made.animation);
  }

  // The preview at step i of the set (wrapping round), with what it is.
  function showStep(i) {
    if (!made) return;
    const n = made.steps.length;
    set.step = ((i % n) + n) % n;
    const [frame, ms] = made.steps[set.step], pixels = made.width * made.height;
    made.dark = made.frames.subarray(frame * pixels, (frame + 1) * pixels);
    ui['set-step'].textContent = `step ${set.step + 1} of ${n}: frame ${frame}` +
      (made.animation ? `, ${ms} ms` : '');
    ui.preview.dataset.step = String(set.step);
    if (ui.preview.hidden === false) page.draw();
  }

  // Plays the animation at its steps' delays, or stops it.
  function playing(on) {
    clearTimeout(set.timer);
    set.playing = on && made && made.animation;
    ui['set-play'].textContent = set.playing ? 'Pause' : 'Play';
    ui['set-play'].setAttribute('aria-pressed', String(Boolean(set.playing)));
    ui['set-play'].disabled = !(made && made.animation);
    if (!set.playing) return;
    const wait = () => {
      set.timer = setTimeout(() => { showStep(set.step + 1); wait(); },
                             Math.max(MIN_STEP_MS, made.steps[set.step][1]));
    };
    wait();
  }

  // The shell line that writes the set's files here, and the glimtor_add_set() line that does
  // it in a build.
  function commands(name) {
    const cmake = ['firmware', name, ...set.order];
    if (ui.delay.value !== '') cmake.push('DELAY', ui.delay.value);
    if (ui.layout.value !== 'pages') cmake.push('LAYOUT', ui.layout.value);
    if (page.chosen(ui.palette)) cmake.push('PALETTE', ui.palette.value);
    if (page.inkZero()) cmake.push('INK', '0');
    if (ui.progmem.checked) cmake.push('PROGMEM');
    if (page.chosen(ui.compress)) cmake.push('COMPRESS', ui.compress.value);
    if (!page.defaultSize()) cmake.push('SIZE', made.width + 'x' + made.height);
    cmake.push(...page.words(page.prepOptions(), (k) => k.toUpperCase()));
    return [['glimtor-set', ...made.words].map(page.shellWord).join(' '),
            'glimtor_add_set(' + cmake.map(page.cmakeWord).join(' ') + ')'];
  }

  return {open, leave, render, commands, get shown() { return set !== null; }};
}
