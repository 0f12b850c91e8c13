// The clip source: the ffmpeg tool decodes the file (looping it, at its own
// frame rate) to raw BGRA, and each frame is written into an IOSurface-backed
// texture handed on in the host's shared-texture form, as the studio's
// off-screen renderer hands out its painted frames. This is the one place that
// knows how frames are decoded, so a real video source can replace it.
import { spawn } from 'node:child_process';

const MAX_WIDTH = 1920;
const MAX_HEIGHT = 1080;

// The clip's size, shrunk to fit 1920x1080 and made even.
export function frameSize({ width, height }) {
  const scale = Math.min(1, MAX_WIDTH / width, MAX_HEIGHT / height);
  const even = (v) => Math.max(2, 2 * Math.round((v * scale) / 2));
  return { width: even(width), height: even(height) };
}

// Starts decoding `file` (probed as `video`) into `platform`'s surfaces.
// `deliver(frame)` gets each frame and resolves when the texture may be
// rewritten. `onEnd(error)` is called once, with null after `stop()`.
export function startClipSource({ file, video, platform, deliver, onEnd }) {
  const { width, height } = frameSize(video);
  const frameBytes = width * height * 4;
  const texture = platform.createSurface(width, height, 'BGRA');
  const stats = { decoded: 0, delivered: 0, heldBack: 0, width, height, fps: video.fps };
  const pixels = Buffer.allocUnsafe(frameBytes);  // one frame being read, reused
  let filled = 0;
  const queued = [];  // what was read beyond it
  let stopped = false;
  let busy = false;
  let stderr = '';
  let ended = false;

  const decoder = spawn('ffmpeg', ['-v', 'error', '-nostdin', '-re', '-stream_loop', '-1', '-noautorotate', '-i', file,
    '-map', '0:v:0', '-vf', `scale=${width}:${height}`, '-f', 'rawvideo', '-pix_fmt', 'bgra', 'pipe:1'],
  { stdio: ['ignore', 'pipe', 'pipe'], detached: true });  // its own group: Ctrl-C reaches the demo, which stops it

  const finish = (error) => {
    if (ended) return;
    ended = true;
    platform.releaseSurface(texture.id);
    onEnd(error);
  };

  decoder.stderr.on('data', (d) => { stderr = (stderr + d).slice(-2000); });
  decoder.on('error', (e) => finish(new Error(`cannot run ffmpeg: ${e.message}`)));
  decoder.on('close', (code, signal) => {
    if (stopped || (code === 0 && signal === null)) return finish(null);
    const why = stderr.trim().split('\n').pop() || `ffmpeg ended with ${signal ?? `status ${code}`}`;
    finish(new Error(`decoding ${file} failed${stats.decoded ? ` after ${stats.decoded} frames` : ''}: ${why}`));
  });
  decoder.stdout.on('data', (chunk) => {
    queued.push(chunk);
    pump();
  });

  // Fills the frame from what was read and hands it on once whole; reading
  // pauses meanwhile, so a slow consumer slows the decoder rather than
  // losing frames.
  function pump() {
    while (!busy && !stopped && queued.length > 0) {
      const chunk = queued[0];
      const n = Math.min(chunk.length, frameBytes - filled);
      chunk.copy(pixels, filled, 0, n);
      filled += n;
      if (n === chunk.length) queued.shift();
      else queued[0] = chunk.subarray(n);
      if (filled === frameBytes) handOn();
    }
  }

  async function handOn() {
    busy = true;
    filled = 0;
    decoder.stdout.pause();
    stats.decoded += 1;
    platform.writeSurfacePlane(texture.id, 0, pixels);
    try {
      await deliver(sharedTextureFrame(texture, width, height, stats.decoded));
      stats.delivered += 1;
    } catch (e) {
      const wanted = !stopped;  // a copy refused because the run is ending is no failure
      stop();
      finish(wanted ? e : null);
    }
    busy = false;
    if (!stopped) {
      decoder.stdout.resume();
      pump();
    }
  }

  function stop() {
    if (stopped) return;
    stopped = true;
    // Closing the pipe ends a decoder blocked writing a frame nobody reads any more.
    decoder.stdout.destroy();
    if (decoder.exitCode === null && decoder.signalCode === null) decoder.kill('SIGTERM');
  }

  return { stats, stop };
}

// A host texture in the shared-texture form: no pixels copied, only the
// surface reference, its size and a release function.
function sharedTextureFrame(texture, width, height, generation) {
  return {
    textureInfo: { codedSize: { width, height }, pixelFormat: 'bgra', handle: { ioSurface: Buffer.from(texture.handle) } },
    generation,
    topDown: true,
    release() {},
  };
}
