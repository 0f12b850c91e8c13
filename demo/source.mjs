// The clip source: the studio's video source plug-in plays the file in the
// playback engine, looped without end by a "!qrb_repeat" edit list, and
// renders each frame into its ring of IOSurfaces. Its frame provider handle
// goes to the compositor as it is: no frame is copied on the way. This is the
// one place that knows how the clip's frames are made.

const MAX_WIDTH = 1920;
const MAX_HEIGHT = 1080;
const POLL_MS = 10;

// The clip's size, shrunk to fit 1920x1080 and made even.
export function frameSize({ width, height }) {
  const scale = Math.min(1, MAX_WIDTH / width, MAX_HEIGHT / height);
  const even = (v) => Math.max(2, 2 * Math.round((v * scale) / 2));
  return { width: even(width), height: even(height) };
}

// An edit list repeating the whole of `file` without end. The name goes in
// with its byte length, so that no character of it is read as the list's own.
export function repeatList(file) {
  return `edl://!qrb_repeat;%${Buffer.byteLength(file)}%${file}`;
}

// Starts playing `file` (probed as `video`, or null when ffprobe could not
// read it) through `videoSource`. Resolves once its first frame is in the
// provider; rejects with the video source's own message when the file cannot
// be played, or after `timeoutMs`. `poll()` runs the plug-in's event pump
// (its status), which the host calls while the run goes.
export async function startVideoSource({ file, video, videoSource, timeoutMs }) {
  const { width, height } = frameSize(video ?? { width: MAX_WIDTH, height: MAX_HEIGHT });
  const stats = { delivered: 0, width, height, fps: video?.fps ?? 0 };
  let failure = null;
  let disposed = false;
  const poll = () => {
    if (disposed) return null;
    const s = videoSource.status();
    stats.delivered = s.generation;
    stats.directFrames = s.directFrames;
    if (!failure && s.error) failure = new Error(s.error);
    return s;
  };
  const dispose = () => {
    if (disposed) return;
    disposed = true;
    videoSource.dispose();
  };
  try {
    videoSource.create(true);  // the demo plays no sound
    await pollUntil(() => poll().contextReady, timeoutMs, 'the video source had no render context');
    videoSource.load(repeatList(file), width, height, { silent: true });
    await pollUntil(() => {
      const s = poll();
      if (failure) throw failure;
      return s.generation > 0;
    }, timeoutMs, `${file} gave no frame`);
    videoSource.property('pause', false);  // the engine starts paused
  } catch (e) {
    dispose();
    throw e;
  }
  return {
    stats,
    handle: videoSource.getFrameProviderHandle(),
    poll,
    error: () => failure,
    stop: dispose,
  };
}

async function pollUntil(done, ms, what) {
  const end = Date.now() + ms;
  while (!done()) {
    if (Date.now() > end) throw new Error(`${what} within ${ms / 1000} s`);
    await new Promise((resolve) => setTimeout(resolve, POLL_MS));
  }
}
