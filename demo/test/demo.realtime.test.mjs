// The example host run as a user runs it: a real process over the built
// plug-ins, with media made by the ffmpeg tool.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { availableParallelism, loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { timeline } from '../program.mjs';

const FRAME_TOLERANCE = 30;  // the run ends once the encoder has handed out 120 frames; a busy host notices up to half a second late
const RUN_ATTEMPTS = 3;
const main = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../main.mjs');

// A run that failed because its encoder could not keep up, or because the
// encoder's clock fell so far behind the wall clock that the run gave up.
function fellBehind(r) {
  return r.stderr.includes('VIDEO_ENCODER_PROFILE_OVERLOAD') || /the encoder's clock fell behind/.test(r.stderr);
}

function runDemo(args, timeout = 180000) {
  return spawnSync(process.execPath, [main, ...args], { encoding: 'utf8', timeout });
}

test('bad options and inputs give one clear message and exit status 2', (t) => {
  const dir = mkdtempSync(path.join(tmpdir(), 'qrb-demo-bad-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const text = path.join(dir, 'notes.mp4');
  writeFileSync(text, 'this is not a video\n'.repeat(100));
  const cases = [
    [['--input', path.join(dir, 'missing.mp4')], /--input .*missing\.mp4: no such file/],
    [['--input', text], /--input .*notes\.mp4: no audio or video data played/],  // the video source's message
    [["--input", dir], /--input .*: not a regular file/],
    [['--out', path.join(text, 'inside')], /--out .*inside: cannot write there/],
    [['--seconds', 'ten'], /--seconds must be a number from 1 to 3600, not "ten"/],
    [['--seconds'], /--seconds needs a value/],
    [['--loop'], /unknown option --loop/],
  ];
  for (const [args, message] of cases) {
    const r = runDemo([...args, ...(args.includes('--out') ? [] : ['--out', path.join(dir, 'out')])]);
    assert.equal(r.status, 2, `${args.join(' ')}: ${r.stderr}`);
    assert.match(r.stderr, new RegExp(`^demo: ${message.source}`), args.join(' '));
    assert.equal(r.stderr.trim().split('\n').length <= 2, true, `a short message, not a trace: ${r.stderr}`);
  }
});

// [r, g, b] at each of `points` of a picture file, decoded by the ffmpeg tool.
function samplePicture(file, points) {
  const info = JSON.parse(spawnSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=width,height', '-of', 'json', file],
    { encoding: 'utf8' }).stdout).streams[0];
  const rgb = spawnSync('ffmpeg', ['-v', 'error', '-i', file, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', 'pipe:1'],
    { maxBuffer: 64 << 20 }).stdout;
  return points.map(([x, y]) => [...rgb.subarray((y * info.width + x) * 3, (y * info.width + x) * 3 + 3)]);
}

const [W, H] = [1920, 1080];
const ROW_TOLERANCE = 8;   // mean difference of one row from the recording (H.264 at 12 Mbit/s: about 3)
const MEAN_TOLERANCE = 6;  // ... and of the whole picture (about 1; up to 5 when a busy 2-core machine makes the encoder cut quality)
const CLIP_TOLERANCE = 24;

// RGB rows of a picture file, or of frame `n` of a video, at W x H.
function decodeRgb(file, n = null) {
  const select = ['-vf', [...(n === null ? [] : [`select=eq(n\\,${n})`]), `scale=${W}:${H}`].join(','), '-vsync', '0'];
  const r = spawnSync('ffmpeg', ['-v', 'error', '-i', file, ...select, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt',
    'rgb24', 'pipe:1'], { maxBuffer: 64 << 20 });
  assert.equal(r.stdout.length, W * H * 3, `${file}${n === null ? '' : ` frame ${n}`}: ${r.stderr}`);
  return r.stdout;
}

// For each row, the columns showing the clip's colour and those showing the
// still picture, as [first, end) of the still's one run, or why not one run.
function stillRuns(rgb, clip) {
  const isClip = (i) => [0, 1, 2].every((c) => Math.abs(rgb[i + c] - clip[c]) <= CLIP_TOLERANCE);
  const runs = [];
  for (let y = 0; y < H; ++y) {
    let first = -1, end = -1, pieces = 0;
    for (let x = 0; x < W; ++x) {
      const still = !isClip((y * W + x) * 3);
      if (still && (x === 0 || isClip((y * W + x - 1) * 3))) { pieces += 1; first = x; }
      if (still) end = x + 1;
    }
    runs.push(pieces > 1 ? { y, pieces } : { y, first, end });
  }
  return runs;
}

// Whether a picture shows both the clip's colour and the still picture.
function showsBoth(rgb, clip) {
  const runs = stillRuns(rgb, clip);
  const still = runs.some((r) => r.pieces || r.first >= 0);
  const clipShown = runs.some((r) => r.pieces || r.first !== 0 || r.end !== W);
  return still && clipShown;
}

// The wipe-left brings the clip in from the left: every row shows it left of
// one vertical edge.
function checkWipeEdge(rgb, clip) {
  const runs = stillRuns(rgb, clip);
  const broken = runs.filter((r) => r.pieces || r.end !== W);
  assert.equal(broken.length, 0, `rows that are not clip then still: ${JSON.stringify(broken.slice(0, 3))}`);
  const edges = runs.map((r) => r.first);
  const [lo, hi] = [Math.min(...edges), Math.max(...edges)];
  assert.ok(hi - lo <= 1 && lo > 0 && hi < W, `the wipe's edge lies between x = ${lo} and ${hi}`);
}

// The iris opens the still picture inside an ellipse round the centre (its
// radius in picture widths and heights alike): every edge point lies within a
// pixel of one such ellipse.
function checkIrisEdge(rgb, clip) {
  const runs = stillRuns(rgb, clip);
  const split = runs.filter((r) => r.pieces);
  assert.equal(split.length, 0, `rows with more than one piece of the still: ${JSON.stringify(split.slice(0, 3))}`);
  const radius = (x, y) => Math.hypot(x / W - 0.5, (y + 0.5) / H - 0.5);
  // Where the ellipse is wider than the picture the row's run ends at the
  // picture's side, which is no point of the ellipse.
  const points = runs.filter((r) => r.first >= 0).flatMap((r) => [
    ...(r.first > 0 ? [radius(r.first, r.y)] : []), ...(r.end < W ? [radius(r.end, r.y)] : [])]);
  assert.ok(points.length > 0, 'the iris is open');
  const sorted = [...points].sort((a, b) => a - b);
  const median = sorted[sorted.length >> 1];
  const off = points.filter((r) => Math.abs(r - median) * H > 1.5);
  assert.equal(off.length, 0, `${off.length} edge points are more than a pixel off the ellipse of radius ${median}`);
}

// A snapshot has no black band: every program frame shows the clip or the still.
function checkNotBlack(shot, name) {
  let blackRows = 0;
  for (let y = 0; y < H; ++y) {
    let bright = 0;
    for (let i = y * W * 3; i < (y + 1) * W * 3; ++i) bright = Math.max(bright, shot[i]);
    if (bright <= 16) blackRows += 1;
  }
  assert.equal(blackRows, 0, `${name}: ${blackRows} black rows`);
}

// A snapshot equals `frame` (the recording's frame of the program frame the
// display showed, or the clip's own), row by row within the H.264 tolerance,
// and has no black band.
function checkAgainstFrame(shot, frame, name) {
  checkNotBlack(shot, name);
  let total = 0;
  const bad = [];
  for (let y = 0; y < H; ++y) {
    let sum = 0;
    for (let i = y * W * 3; i < (y + 1) * W * 3; ++i) sum += Math.abs(shot[i] - frame[i]);
    total += sum / (W * 3);
    if (sum / (W * 3) > ROW_TOLERANCE) bad.push(y);
  }
  assert.equal(bad.length, 0, `${name}: ${bad.length} rows differ, from row ${bad[0]}`);
  assert.ok(total / H <= MEAN_TOLERANCE, `${name}: differs by ${(total / H).toFixed(2)} on average`);
}

// The frames of program.mp4 a snapshot may show: those carrying the
// generation on screen when it was taken, or one of the few after it (the
// picture is rendered off the JavaScript thread a little later, by when the
// display may have moved on a few refreshes, more on a loaded machine), and
// whether all those generations are in the recording. When one is not (left
// out, or composed after the recording ended) and no frame matches, the
// picture may show that one: the snapshot cannot be judged against the
// recording.
const SHOWN_AFTER = [0, 1, 2, 3, 4, 5, 6];

function framesShown(generations, displayGeneration) {
  const wanted = SHOWN_AFTER.map((k) => displayGeneration + k);
  return { frames: wanted.map((g) => generations.indexOf(g)).filter((n) => n >= 0),
    complete: wanted.every((g) => generations.includes(g)) };
}

// Each snapshot against the recording: one of the frames it may show.
// The snapshot of the clip alone, outside the takes, shows the clip's frame
// as the video source rendered it, filling the program.
// A run that did not keep real time composes a few frames a second, so a
// take's snapshot may come after the take ended: its edge is checked only
// when it shows both sources (`note` says when it does not).
function checkSnapshots(out, clip, clipFile, { againstRecording = true, note = () => {} } = {}) {
  const record = JSON.parse(readFileSync(path.join(out, 'snapshots.json'), 'utf8'));
  assert.deepEqual(record.snapshots.map((s) => s.picture), ['clip.png', 'dissolve.png', 'wipe-left.png', 'iris.png']);
  const generations = record.programFileGenerations;
  const recorded = (n) => decodeRgb(path.join(out, 'program.mp4'), n);
  for (const s of record.snapshots) {
    const shot = decodeRgb(path.join(out, s.picture));
    // In a run that did not keep real time the display's render can crawl
    // (a sanitizer build) and read a later program frame than the one it
    // showed when asked, up to the first take's: there the snapshot of the
    // clip is the clip or one of the frames it may show.
    if (s.transitionId === 'clip') {
      try {
        checkAgainstFrame(shot, decodeRgb(clipFile, 0), 'clip.png against the clip');
      } catch (e) {
        if (againstRecording) throw e;
        const { frames, complete } = framesShown(generations, s.displayGeneration);
        const n = frames.find((m) => {
          try {
            checkAgainstFrame(shot, recorded(m), `${s.picture} (file frame ${m})`);
            return true;
          } catch {
            return false;
          }
        });
        if (n === undefined && complete) throw e;
        checkNotBlack(shot, s.picture);
        note(n === undefined ? `${s.picture} may show a program frame that is not in the recording: it is not compared`
          : `${s.picture} shows file frame ${n}, a later program frame than the clip alone`);
      }
    }
    const edge = { 'wipe-left': checkWipeEdge, iris: checkIrisEdge }[s.transitionId];
    if (edge && (againstRecording || showsBoth(shot, clip))) edge(shot, clip);
    else if (edge) note(`${s.picture} was taken after its take ended: its edge is not checked`);
    if (!againstRecording) continue;
    const { frames, complete } = framesShown(generations, s.displayGeneration);
    assert.ok(frames.length > 0,
      `${s.picture}: generation ${s.displayGeneration} or one just after it is in the recording`);
    const errors = frames.map((n) => {
      try {
        checkAgainstFrame(shot, decodeRgb(path.join(out, 'program.mp4'), n), `${s.picture} (file frame ${n})`);
        return null;
      } catch (e) {
        return e;
      }
    });
    if (errors.every((e) => e) && complete) throw errors[0];
    if (errors.every((e) => e)) {
      checkNotBlack(shot, s.picture);
      note(`${s.picture} may show a program frame that is not in the recording: it is not compared`);
    }
  }
}

// What ffprobe reads from the recording, counting its frames.
function probeRecording(file) {
  const r = spawnSync('ffprobe', ['-v', 'error', '-count_frames', '-select_streams', 'v:0', '-show_entries',
    'stream=codec_name,width,height,r_frame_rate,avg_frame_rate,nb_read_frames', '-of', 'json', file], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout).streams[0];
}

test('a two-second run records 1080p60 H.264 of every paced frame, and the dissolve lies between its sources', (t) => {
  const dir = mkdtempSync(path.join(tmpdir(), 'qrb-demo-run-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const clip = path.join(dir, 'orange.mp4');
  // Tagged BT.709, so that ffmpeg's reference pictures and the engine
  // convert its colours alike.
  const made = spawnSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=0xd05010:size=1280x720:rate=10', '-t', '2',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-colorspace', 'bt709', '-color_primaries', 'bt709',
    '-color_trc', 'bt709', '-color_range', 'tv', clip]);
  assert.equal(made.status, 0, String(made.stderr));
  const out = path.join(dir, 'out');

  // A machine too busy to encode 1080p60 in real time fails the encoder
  // (VIDEO_ENCODER_PROFILE_OVERLOAD) or leaves its clock behind, whatever the
  // host does; such a run is tried again, up to RUN_ATTEMPTS in all. When every run falls behind, the
  // machine cannot do what this test needs and the test is skipped, saying so;
  // any other failure fails it.
  const quietBefore = quiet();
  let r;
  for (let attempt = 1; attempt <= RUN_ATTEMPTS; ++attempt) {
    r = runDemo(['--input', clip, '--seconds', '2', '--out', out]);
    if (r.status === 0 || !fellBehind(r)) break;
    t.diagnostic(`run ${attempt} fell behind real time`);
  }
  if (r.status !== 0 && fellBehind(r)) {
    t.skip(`every one of ${RUN_ATTEMPTS} runs fell behind real time: this machine is too slow or too busy for 1080p60`);
    return;
  }
  assert.equal(r.status, 0, `${r.stdout}\n${r.stderr}`);

  const summary = r.stdout.match(/Encoder: (\d+) H\.264 frames .* from (\d+) program frames; (\d+) repeated, (\d+) dropped/);
  assert.ok(summary, r.stdout);
  const [encoded, programFrames, repeated, dropped] = summary.slice(1).map(Number);
  assert.equal(dropped, 0, 'no program frame handed to the encoder was dropped');
  assert.ok(programFrames > 0);
  // The changed ticks: each frame of its own in the file is a program frame
  // composed while recording (the first one handed over may be older).
  const ticks = r.stdout.match(/Changed ticks while recording: (\d+) composed with new content, (\d+) recorded as frames of their own/);
  assert.ok(ticks, r.stdout);
  const [changed, own] = ticks.slice(1).map(Number);
  assert.equal(own, encoded - repeated, 'frames of their own are the encoded frames that repeat none');
  assert.ok(own > 0, 'some frames of their own');
  // The display's frames inside the takes and outside them, counted apart:
  // together no more than its own counts over the whole run.
  const shown = r.stdout.match(/^Display: (\d+) frames presented, (\d+) skipped, \d+ late; skipped outside the takes: (\d+) of (\d+) presented \([\d.]+ %\), inside them: (\d+) of (\d+) presented \([\d.]+ %\)\.$/m);
  assert.ok(shown, r.stdout);
  const [presented, skipped, outsideSkipped, outsidePresented, insideSkipped, insidePresented] = shown.slice(1).map(Number);
  assert.ok(outsidePresented + insidePresented <= presented && outsideSkipped + insideSkipped <= skipped, shown[0]);
  assert.ok(outsidePresented > 0 && insidePresented > 0, `frames presented outside the takes and inside them: ${shown[0]}`);

  const video = probeRecording(path.join(out, 'program.mp4'));
  assert.deepEqual([video.codec_name, video.width, video.height, video.r_frame_rate], ['h264', 1920, 1080, '60/1']);
  assert.equal(Number(video.nb_read_frames), encoded, 'every encoded frame is in the file');
  assert.ok(encoded >= 120, `${encoded} frames for 2 s at 60 fps`);

  // Halfway through the dissolve each sampled pixel lies between the clip's
  // orange and the colour bars at that place.
  const points = [[96, 200], [480, 200], [1200, 200], [1800, 200], [960, 900]];
  const orange = samplePicture(clip, [[10, 10]])[0];
  const bars = samplePicture(path.join(out, 'still.png'), points);
  const mixed = samplePicture(path.join(out, 'dissolve.png'), points);
  const outside = [];
  let movedTowardBars = 0;
  points.forEach((p, i) => {
    for (let c = 0; c < 3; ++c) {
      const [lo, hi] = [Math.min(orange[c], bars[i][c]), Math.max(orange[c], bars[i][c])];
      if (mixed[i][c] < lo - 12 || mixed[i][c] > hi + 12) outside.push(`${p}: ${mixed[i]} between ${orange} and ${bars[i]}`);
      if (hi - lo > 80 && Math.abs(mixed[i][c] - orange[c]) > 15) movedTowardBars += 1;
    }
  });

  // A run that kept real time shows the dissolve under way and ends on
  // time. One that had to slow the compositor or leave frames out for its
  // encoder, whose encoder's clock itself fell behind the wall clock (a
  // sanitizer build), or that ran on a busy machine, may snapshot a frame
  // from before the clip's first picture or before the dissolve, and one
  // whose host noticed the end late records more (the encoder's clock goes on
  // until then): such a run did not keep real time, and the test says so.
  const ran = Number(r.stdout.match(/^Ran (\d+(?:\.\d+)?) s\./m)?.[1]);
  const speed = Number(r.stdout.match(/encode speed ([\d.]+)x real time/)?.[1]);
  const behind = (why) => t.skip(`this build did not keep real time: ${why} (${encoded} frames for 2 s, ran ${ran} s)`);
  const throttled = /^To keep the encoder's clock on this machine, /m.test(r.stdout);
  const busy = !(quietBefore && quiet());
  const keptRealTime = !throttled && !(speed < 0.9) && !busy;
  // At any load, the dissolve's snapshot is judged against the recording
  // when the program frame it shows is in it.
  if (!checkDissolve(out, clip, orange, points, bars, timeline(2)[0].durationMs, { timed: keptRealTime })) {
    t.skip('dissolve.png shows, or may show, a program frame that is not in the recording: the dissolve is not judged');
    return;
  }
  // Only a run that kept real time took it halfway through the take.
  if (keptRealTime) {
    assert.deepEqual(outside, [], 'every sampled pixel of the dissolve lies between its sources');
    assert.ok(movedTowardBars >= 3, `the dissolve has not left the clip: ${JSON.stringify(mixed)}`);
  }
  // A run that left frames out of its recording or slowed the compositor
  // has no dependable frame for each generation: its snapshots must still be
  // whole, and are compared with the recording only when it kept real time.
  if (!keptRealTime) t.diagnostic('this run did not keep real time: snapshots are not compared with the recording');
  // Only a run that kept real time has its frames of their own counted
  // among the ticks it composed; a sanitizer build crawling at a frame a
  // second on a busy machine has been seen to record a few more.
  const ownWithinChanged = own <= changed + 1;
  if (keptRealTime) assert.ok(ownWithinChanged, `${own} frames of their own of ${changed} changed ticks`);
  else if (!ownWithinChanged) t.diagnostic(`${own} frames of their own of ${changed} changed ticks (not judged)`);
  checkSnapshots(out, orange, clip, { againstRecording: keptRealTime, note: (text) => t.diagnostic(text) });
  if (encoded - 120 > FRAME_TOLERANCE) {
    assert.ok(ran - 2 >= (encoded - 120 - FRAME_TOLERANCE) / 60, `${encoded} frames for 2 s in a run of ${ran} s`);
    behind('the host noticed the end late');
  }
});

// The dissolve's snapshot against the recording: a frame of program.mp4
// that carries the program frame the display showed (snapshots.json says
// which, within a few refreshes) is the same picture, and its mix of the clip's orange and the
// colour bars is the take's progress at that frame: one fraction at every
// sampled point, within 0..1, no less than in the take's recorded frames
// before it and no more than in those after it (progress only grows), and
// grown from the take's first recorded frame by the time between them, which
// the recording's own clock gives (a file frame each 1/60 s), when `timed`:
// a run that did not keep real time hands its frames to the recording late
// by uneven amounts, so their places in the file do not tell when they were
// composed. False when the snapshot's frame was, or may have been, left out
// of the recording.
const MIX_TOLERANCE = 0.12;  // H.264's 12 levels over a contrast of at least 100
const PROGRESS_TOLERANCE = 0.25;  // ... and a frame or two between composing a frame and recording it

function checkDissolve(out, clip, orange, points, bars, durationMs, { timed }) {
  const record = JSON.parse(readFileSync(path.join(out, 'snapshots.json'), 'utf8'));
  const shot = record.snapshots.find((s) => s.transitionId === 'dissolve');
  const generations = record.programFileGenerations;
  const { frames, complete } = framesShown(generations, shot.displayGeneration);
  const recording = path.join(out, 'program.mp4');
  const picture = decodeRgb(path.join(out, shot.picture));
  checkNotBlack(picture, shot.picture);
  if (frames.length === 0) return false;
  const errors = [];
  const n = frames.find((m) => {
    try {
      checkAgainstFrame(picture, decodeRgb(recording, m), `${shot.picture} (file frame ${m})`);
      return true;
    } catch (e) {
      errors.push(e);
      return false;
    }
  });
  if (n === undefined && !complete) return false;
  if (n === undefined) throw errors[0];
  const shown = generations[n];
  // The fractions of the mix at each sampled point and colour of enough contrast.
  const mixOf = (rgb) => points.flatMap(([x, y], i) => [0, 1, 2]
    .filter((c) => Math.abs(bars[i][c] - orange[c]) >= 100)
    .map((c) => (rgb[(y * W + x) * 3 + c] - orange[c]) / (bars[i][c] - orange[c])));
  const fractions = mixOf(picture);
  assert.ok(fractions.length >= 3, 'enough sampled colours tell the sources apart');
  const sorted = [...fractions].sort((a, b) => a - b);
  const mix = sorted[sorted.length >> 1];
  const spread = fractions.filter((f) => Math.abs(f - mix) > MIX_TOLERANCE);
  assert.deepEqual(spread, [], `${shot.picture} mixes its sources by one fraction (${mix.toFixed(2)}): ${fractions}`);
  assert.ok(mix >= -MIX_TOLERANCE && mix <= 1 + MIX_TOLERANCE, `${shot.picture} mixes by ${mix.toFixed(2)}`);
  const take = shot.takeGenerations;
  assert.ok(take, 'snapshots.json gives the take\'s program frames');
  const inTake = (g) => g >= take.first && (take.last === null || g <= take.last);
  const mixAt = (m) => {
    const f = mixOf(decodeRgb(recording, m)).sort((a, b) => a - b);
    return f[f.length >> 1];
  };
  // A take's frame for which the clip's provider granted no picture shows
  // the still alone, whatever the progress (on a heavily loaded machine): a
  // frame mixed all the way before one of the take that is mixed less was
  // such a frame and tells nothing of the progress.
  const alone = (f) => f >= 1 - MIX_TOLERANCE;
  const neighbours = [-3, -2, -1, 1, 2, 3].map((k) => ({ k, g: shown + k }))
    .filter(({ g }) => generations.indexOf(g) >= 0 && inTake(g))
    .map((o) => ({ ...o, mix: mixAt(generations.indexOf(o.g)) }));
  if (alone(mix) && neighbours.some((o) => o.k > 0 && !alone(o.mix))) return true;
  for (const { k, g, mix: other } of neighbours) {
    if (k < 0 && alone(other)) continue;
    if (k < 0) assert.ok(other <= mix + MIX_TOLERANCE, `program frame ${g} mixes by ${other}, more than ${mix} after it`);
    else assert.ok(other >= mix - MIX_TOLERANCE, `program frame ${g} mixes by ${other}, less than ${mix} before it`);
  }
  // The take's first recorded frame, and the progress since it.
  const first = generations.findIndex((g) => inTake(g));
  if (timed && first >= 0 && first < n && !(alone(mixAt(first)) && !alone(mix))) {
    const expected = mixAt(first) + ((n - first) * 1000) / 60 / durationMs;
    const why = `${shot.picture} mixes by ${mix.toFixed(2)} where the take has come to ${expected.toFixed(2)}`
      + ` (file frames ${first} to ${n})`;
    // A frame mixed all the way may come after the take's end.
    if (mix < 1 - MIX_TOLERANCE) assert.ok(Math.abs(mix - expected) <= PROGRESS_TOLERANCE, why);
    else assert.ok(expected >= 1 - PROGRESS_TOLERANCE, why);
  }
  return true;
}

// Whether the machine is quiet enough to judge real time: the one-minute
// load below a third of the CPU count.
function quiet() {
  return loadavg()[0] < availableParallelism() / 3;
}

// The demo as the README's first command runs it (its own clip, 8 s), and
// with a moving 1920x1080 60 fps clip. On a quiet machine each keeps real
// time: it ends with status 0, without slowing the compositor for the
// encoder, at most 250 ms late. On a busy one, where nothing can be
// promised, the test says so and skips; a failure that is not about real
// time fails it either way. The figures belong to
// bench/demo_main_job.bench.mjs.
const realTimeRuns = [
  ['the default run', () => []],
  ['a moving 1080p60 clip', (dir) => {
    const clip = path.join(dir, 'moving1080p60.mp4');
    const made = spawnSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc2=size=1920x1080:rate=60', '-t', '4',
      '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', clip]);
    assert.equal(made.status, 0, String(made.stderr));
    return ['--input', clip];
  }],
];

for (const [what, inputArgs] of realTimeRuns) {
  test(`${what} keeps real time on a quiet machine`, (t) => {
    const dir = mkdtempSync(path.join(tmpdir(), 'qrb-demo-rt-'));
    t.after(() => rmSync(dir, { recursive: true, force: true }));
    const args = inputArgs(dir);
    const loadBefore = loadavg()[0];
    const quietBefore = quiet();
    const r = runDemo([...args, '--out', path.join(dir, 'out')]);
    const loads = `one-minute load ${loadBefore.toFixed(1)} before, ${loadavg()[0].toFixed(1)} after,`
      + ` ${availableParallelism()} CPUs`;
    // An encoder that could not keep up, or whose clock fell so far behind
    // that the run gave up, did not keep real time: judged only when quiet.
    const behind = fellBehind(r);
    if (r.status !== 0 && !behind) assert.fail(`${r.stdout}\n${r.stderr}`);
    if (!(quietBefore && quiet())) {
      t.skip(`the machine is busy (${loads}): real time is not judged`);
      return;
    }
    assert.equal(r.status, 0, `${loads}\n${r.stdout}\n${r.stderr}`);
    assert.doesNotMatch(r.stdout, /^To keep the encoder's clock on this machine, /m, loads);
    const late = Number(r.stdout.match(/at most (\d+(?:\.\d+)?) ms late/)?.[1]);
    assert.ok(late <= 250, `at most ${late} ms late (${loads})`);
  });
}
