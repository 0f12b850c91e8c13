// Records the program: each new program frame is handed to the video encoder
// as a shared texture (released once its conversion is done), and the
// encoder's packets are polled into an .mp4. The encoder keeps its own 60 fps
// frame clock, repeating the last frame while no new one has come, so the
// file's timing does not depend on how fast this machine composes.
//
// Pacing choice: the encoder fails ("VIDEO_ENCODER_PROFILE_OVERLOAD") once it
// runs half a second behind its clock. Where this machine cannot encode every
// composed frame in real time (a 2-core machine with the CPU Metal executor
// and libx264), handing it more distinct frames only makes it fall further
// behind. So a program frame is handed over only while the encoder's frame
// clock is less than LAG_LIMIT frames late and fewer than BACKLOG_LIMIT frames
// wait in its compression session; otherwise it is left out (counted
// in `stats.leftOut`) and the encoder repeats the last one, which costs it
// little. On a machine that keeps up nothing is left out. The frames a
// snapshot of the display may show (keep) are recorded all the same, so that
// it can be compared with the recording.
import { openMp4Writer } from './mp4_writer.mjs';
import { WIDTH, HEIGHT, FPS } from './program.mjs';

// Conversions in flight at once: the program's history keeps only a few
// frames, so one at a time would lose frames whenever a conversion waits
// behind other GPU work for more than a frame's time.
const MAX_CONVERSIONS = 3;
const LAG_LIMIT = 9;         // 150 ms
// Frames the hardware encoder's session takes before its clock waits for it:
// up to that many in the session is its pipeline at work (a dissolve keeps
// eight or nine in it with the clock on time), a full session is falling behind.
const BACKLOG_LIMIT = 12;
const TOLERANCE_FRAMES = 5;  // the encoder's clock hands frame n over 80 ms after it is due

export async function startRecorder({ relayModule, view, platform, programHandle, file, bitrateKbps = 12000 }) {
  const encoder = relayModule.createVideoEncoder({ width: WIDTH, height: HEIGHT, fps: FPS, videoBitrateKbps: bitrateKbps,
    videoCodec: 'h264', hardwareAcceleration: 'hardware' });
  await encoder.prepare();
  const mp4 = openMp4Writer(file, FPS);
  const stats = { submitted: 0, poolFull: 0, leftOut: 0 };
  const nowUs = hostClock(platform);
  let lastGeneration = 0;
  let kept = { from: Infinity, to: Infinity };  // frames of these generations are never left out
  let conversions = 0;
  let failure = null;
  let finishing = false;
  let finished = null;
  const frames = makeFileFrames();
  const handed = [];  // generations handed to the encoder, in order
  const behind = () => !finishing && encoderBehind(encoder.diagnostics(), nowUs());
  const late = () => !finishing && encoderLate(encoder.diagnostics(), nowUs());

  // Hands every program frame newer than the last one submitted to the encoder.
  function feed() {
    while (!failure && conversions < MAX_CONVERSIONS) {
      const frame = view.acquireFrameProviderSharedTexture(programHandle, lastGeneration);
      if (!frame) return;
      const keep = frame.generation >= kept.from && frame.generation <= kept.to;
      if (behind() && !keep) {  // see the pacing choice above
        lastGeneration = frame.generation;
        frame.release();
        stats.leftOut += 1;
        continue;
      }
      let conversion;
      try {
        conversion = encoder.submit(frame.textureInfo, frame.generation, frame.topDown);
      } catch (e) {
        frame.release();
        if (e.message !== 'VIDEO_ENCODER_PIXEL_POOL_FULL') throw e;
        stats.poolFull += 1;  // the encoder's back-pressure: try the same frame again on the next round
        return;
      }
      lastGeneration = frame.generation;
      stats.submitted += 1;
      conversions += 1;
      frames.handedOver(frame.generation);
      handed.push(frame.generation);
      // Only a failed GPU conversion rejects; an input the stopping or failed
      // encoder dropped resolves all the same and is told apart by its
      // counters (the encoder takes a prefix of what it is handed).
      conversion.catch((e) => {
        failure ??= e;
      }).finally(() => {
        frame.release();
        conversions -= 1;
      });
    }
  }

  // Moves the packets waiting in the encoder into the file; throws the encoder's error.
  function drain() {
    if (failure) throw failure;
    frames.note(encoder.diagnostics());
    for (;;) {
      let packets;
      try {
        packets = encoder.poll(120);
      } catch (e) {
        const d = encoder.diagnostics();
        throw new Error(`${encoderFailure(e.message)}; ${d.encoded} of ${d.scheduled} frames out of the encoder, `
          + `${d.input} program frames in`);
      }
      for (const p of packets) mp4.write(p);
      if (packets.length < 120) return;
    }
  }

  return {
    stats,
    mp4Stats: mp4.stats,
    step() {
      feed();
      drain();
    },
    diagnostics: () => encoder.diagnostics(),
    // The program frame generation of each frame of the file, in order (null where not known).
    fileGenerations: () => frames.generations,
    framesHanded: () => encoder.diagnostics().scheduled,
    // The program frame generations the encoder took, each recorded as a frame of its own.
    handedGenerations: () => handed.slice(0, encoder.diagnostics().input),
    // Whether the encoder runs too far behind its clock for more distinct frames.
    behind,
    // Whether its clock itself runs late (a full session alone is not).
    late,
    // Records every frame of the generations `from` to `to` however far
    // behind it runs (in place of the range kept before).
    keep(from, to = Infinity) { kept = { from, to }; },
    // Stops the frame clock now, flushes the encoder and completes the file;
    // later calls answer the same promise.
    finish() {
      finished ??= finishRecording();
      return finished;
    },
  };

  async function finishRecording() {
    finishing = true;
    let flushError = null;
    const stopping = encoder.stop().catch((e) => { flushError = e; });
    let stopped = false;
    stopping.finally(() => { stopped = true; });
    try {
      while (!stopped) {
        drain();
        await new Promise((resolve) => setTimeout(resolve, 5));
      }
      drain();
    } finally {
      await stopping;
      while (conversions > 0) await new Promise((resolve) => setTimeout(resolve, 5));
      await mp4.close();
    }
    if (flushError) throw flushError;
  }
}

// Which program frame each frame of the file carries, from the encoder's
// counters. At 60 fps the encoder takes the frames handed to it in the order
// they arrive (conversions of one queue complete in the order they were
// handed over), each for one or more of its clock's frames: a frame that has
// arrived is taken at the clock's next frame, and the last one is repeated
// while none has. So of the frames scheduled since the last look, those that
// had arrived by then come first; the place of one that arrived since among
// repeats is not known, and those frames are null (as is everything once the
// encoder has discarded an input).
function makeFileFrames() {
  const waiting = [];  // handed over, not yet scheduled
  const generations = [];
  let seen = { scheduled: 0, repeatedInput: 0, input: 0, discardedInput: 0 };
  let last = null;
  return {
    generations,
    // Inputs the encoder dropped are the last ones handed over, never
    // scheduled, so they stay at the end of `waiting` and are not taken.
    handedOver(generation) { waiting.push(generation); },
    note(d) {
      const count = d.scheduled - seen.scheduled, repeats = d.repeatedInput - seen.repeatedInput;
      const arrivedBefore = seen.input - (seen.scheduled - seen.repeatedInput);
      const known = d.discardedInput === 0;
      seen = { scheduled: d.scheduled, repeatedInput: d.repeatedInput, input: d.input, discardedInput: d.discardedInput };
      if (count <= 0) return;
      const fresh = waiting.splice(0, count - repeats);
      if (fresh.length > 0) last = fresh[fresh.length - 1];
      if (known && (repeats === 0 || fresh.length <= arrivedBefore)) {
        generations.push(...fresh, ...Array(repeats).fill(last));
      } else {
        const sure = known ? arrivedBefore : 0;
        generations.push(...fresh.slice(0, sure), ...Array(count - sure).fill(null));
      }
    },
  };
}

// Whether the encoder, by its diagnostics `d` at `now` (host microseconds),
// runs too far behind its clock for more distinct frames.
export function encoderBehind(d, now) {
  return encoderLate(d, now) || d.scheduled - d.encoded >= BACKLOG_LIMIT;
}

// Whether the encoder's clock runs LAG_LIMIT frames late: with its session
// full and the clock on time the encoder keeps real time, a late clock
// heads for its failure.
export function encoderLate(d, now) {
  return lagFrames(d, now) >= LAG_LIMIT;
}

// Frames of the encoder's clock due by `now` (and its tolerance) that it has
// not yet handed to the compression session.
function lagFrames(d, now) {
  if (!d.originUs || now <= d.originUs) return 0;
  return Math.floor(((now - d.originUs) * FPS) / 1e6) - TOLERANCE_FRAMES - d.scheduled;
}

// The encoder's clock: the host's monotonic clock in microseconds.
function hostClock(platform) {
  const { numer, denom } = platform.timebase();
  return () => Number((platform.absoluteTime() * BigInt(numer)) / BigInt(denom) / 1000n);
}

// The encoder's error code with what it means for this run.
function encoderFailure(code) {
  if (code === 'VIDEO_ENCODER_PROFILE_OVERLOAD') {
    return `the video encoder fell half a second behind its 60 fps clock (${code}): this machine is too busy to encode`
      + ' 1920x1080 at 60 fps in real time';
  }
  return `the video encoder failed (${code})`;
}
