// One run of the example host: the two sources, the program, the recording
// and the snapshots, driven from the JavaScript thread the way the studio's
// host drives them, then everything stopped in order.
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { performance } from 'node:perf_hooks';
import { startVideoSource } from './source.mjs';
import { makeProgram, timeline, snapshotTimes, WIDTH, HEIGHT, FPS } from './program.mjs';
import { startRecorder } from './recorder.mjs';
import { writePng } from './picture.mjs';
import { openProgramDisplay } from './display.mjs';
import { makeRateGovernor } from './pacing.mjs';
import { makeSnapshots } from './snapshots.mjs';
import { makeTakeTicks } from './take_ticks.mjs';
import { makeStatusLine, statusText, makeRateMeter } from './status.mjs';

const FIRST_FRAME_TIMEOUT_MS = 30000;
const TICK_MS = 4;
const END_GRACE_S = 2;

// A source problem before the first frame: the input is at fault.
export class InputError extends Error {}

export async function runHost({ options, clipFile, video, stillFile, plugins, interrupted }) {
  const { compositor, view, relay: relayModule, platform, videoSource } = plugins;
  const files = [];
  const cleanups = [];
  const result = { files, interrupted: false };
  let failure = null;
  try {
    const still = view.createStaticImageFrameProvider(readFileSync(stillFile), WIDTH, HEIGHT);
    if (!still) throw new Error(`the still picture ${stillFile} did not become a frame provider`);

    let recorder = null;
    const clip = await startClip({ clipFile, video, videoSource, cleanups });
    result.source = clip.source.stats;

    // The program is bound to the display before it starts, so the display
    // shows its first frame; on the way out the compositor stops first.
    const program = makeProgram(compositor, { clip: clip.handle, still });
    const display = await openProgramDisplay({ view, platform, programHandle: program.handle });
    cleanups.push(() => display.close());
    result.display = display;
    program.start();
    cleanups.push(() => compositor.stop());

    // The recording starts once the program is on the display, so that the
    // encoder's first frames do not compete with everything starting at once.
    await waitUntil(() => (display.diagnostics()?.presented ?? 0) > 0 || interrupted(), FIRST_FRAME_TIMEOUT_MS,
      'the display showed no program frame');
    const mp4File = path.join(options.out, 'program.mp4');
    recorder = await startRecorder({ relayModule, view, platform, programHandle: program.handle, file: mp4File });
    cleanups.push(() => recorder.finish().then(() => files.push(mp4File)));
    result.recorder = recorder;

    await play({ options, program, recorder, clip, display, files, interrupted, result });
    result.program = program.diagnostics();
    result.presentation = display.diagnostics();
  } catch (e) {
    failure = e;
  }
  // Everything is stopped in order even after a failure, so that no thread or
  // child process is left and the files written so far are complete.
  const cleanupFailure = await runCleanups(cleanups.reverse());
  failure ??= cleanupFailure;
  // Snapshots are kept as pixels while the run goes and written as PNG
  // files only now, so that encoding them takes no time from the recording.
  for (const snapshot of result.snapshots ?? []) {
    try {
      const picture = await snapshot.picture;
      files.push(await writePng(snapshot.file, picture.width, picture.height, picture.pixels));
    } catch (e) {
      failure ??= e;
    }
  }
  if (result.snapshots && result.recorder) {
    try {
      files.push(writeSnapshotRecord(options.out, result.snapshots, result.recorder.fileGenerations(),
        result.takeRanges ?? []));
    } catch (e) {
      failure ??= e;
    }
  }
  if (failure) throw failure;
  result.encoder = result.recorder?.diagnostics();
  return result;
}

// snapshots.json: which program frame the display showed when each
// snapshot was taken, and the program frame in each frame of program.mp4, so
// that a snapshot can be compared with the recording; for a take's snapshot
// also the take's first and last program frame (the takes run in the order
// of the timeline).
const TAKES_IN_ORDER = timeline(1).map((t) => t.transitionId);

function writeSnapshotRecord(out, snapshots, fileGenerations, takeRanges) {
  const file = path.join(out, 'snapshots.json');
  const takeOf = (transitionId) => takeRanges[TAKES_IN_ORDER.indexOf(transitionId)] ?? null;
  const record = {
    snapshots: snapshots.map((s) => ({ picture: path.basename(s.file), transitionId: s.transitionId,
      displayGeneration: s.displayGeneration,
      ...(TAKES_IN_ORDER.includes(s.transitionId) ? { takeGenerations: takeOf(s.transitionId) } : {}) })),
    programFileGenerations: fileGenerations,
  };
  writeFileSync(file, `${JSON.stringify(record)}\n`);
  return file;
}

// Resolves once `done()` holds; rejects with `what` after `ms`.
async function waitUntil(done, ms, what) {
  const end = Date.now() + ms;
  while (!done()) {
    if (Date.now() > end) throw new Error(`${what} within ${ms / 1000} s`);
    await sleep(10);
  }
}

// Runs every clean-up even when an earlier one fails; answers the first failure.
async function runCleanups(cleanups) {
  let failure = null;
  for (const cleanup of cleanups) {
    try {
      await cleanup();
    } catch (e) {
      failure ??= e;
    }
  }
  return failure;
}

// The clip through the video source: resolves once its first frame is in
// the video source's provider. Any failure before that is the input's.
async function startClip({ clipFile, video, videoSource, cleanups }) {
  let source;
  try {
    source = await startVideoSource({ file: clipFile, video, videoSource, timeoutMs: FIRST_FRAME_TIMEOUT_MS });
  } catch (e) {
    throw new InputError(e.message);
  }
  cleanups.push(() => source.stop());
  return { handle: source.handle, source, error: () => source.error() };
}

// The run itself: takes and snapshots at their moments, the recording fed and
// drained every few milliseconds, the status line, until the time is up or
// the user interrupts.
async function play({ options, program, recorder, clip, display, files, interrupted, result }) {
  const takes = timeline(options.seconds);
  const shots = snapshotTimes(options.seconds);
  const governor = makeRateGovernor(program, recorder);
  result.governor = governor;
  const snapshots = makeSnapshots({ program, display, recorder, out: options.out });
  result.snapshots = snapshots.taken;
  const status = makeStatusLine();
  const rate = makeRateMeter();
  const takeTicks = makeTakeTicks();
  const start = Date.now();
  const before = program.diagnostics();
  let nextTake = 0;
  let nextSnapshot = 0;
  let lastStatus = 0;
  try {
    for (;;) {
      const elapsed = (Date.now() - start) / 1000;
      if (interrupted()) {
        result.interrupted = true;
        break;
      }
      clip.source.poll();
      if (clip.error()) throw clip.error();
      if (nextTake < takes.length && elapsed >= takes[nextTake].at) {
        takeTicks.armed(performance.now(), takes[nextTake].durationMs);
        program.take(takes[nextTake++]);
      }
      takeTicks.step(program.diagnostics(), performance.now());
      takeTicks.display(display?.diagnostics());
      if (nextSnapshot < shots.length && elapsed >= shots[nextSnapshot].snapshotAt) snapshots.due(shots[nextSnapshot++]);
      snapshots.step();
      // The run ends once the encoder's clock has handed out the frames of
      // the whole run, so the file holds exactly that many.
      if (elapsed >= options.seconds && recorder.framesHanded() >= options.seconds * FPS) break;
      if (elapsed >= options.seconds + END_GRACE_S) {
        throw new Error(`the encoder's clock fell behind: ${recorder.framesHanded()} of ${options.seconds * FPS}`
          + ` frames after ${elapsed.toFixed(1)} s`);
      }
      recorder.step();
      governor.step();
      if (Date.now() - lastStatus >= 250) {
        lastStatus = Date.now();
        const d = program.diagnostics();
        const shown = display.diagnostics();
        status.update(statusText({ seconds: elapsed, composed: d.submitted, presented: shown?.presented,
          skipped: shown?.skippedGenerations, encoded: recorder.diagnostics().encoded, fps: rate(d.submitted) }));
      }
      await sleep(TICK_MS);
    }
  } finally {
    status.end();
    // What was composed while the encoder's clock ran, for the summary.
    const after = program.diagnostics();
    result.composedWhileRecording = after.submitted - before.submitted;
    result.takeTicks = takeTicks.count(before.outputGeneration, after.outputGeneration, recorder.handedGenerations());
    result.takeRanges = takeTicks.ranges();
    // The encoder's clock stops first, so that the file ends where the run does.
    recorder.finish().catch(() => {});  // its failure is reported by the clean-up that awaits it
    await snapshots.finish();
  }
  result.elapsed = (Date.now() - start) / 1000;
}
