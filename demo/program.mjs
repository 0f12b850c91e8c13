// The program: the compositor at 1920x1080 and 60 frames per second, cut to
// the clip first, then a "dissolve" to the still picture, a "wipe-left" back
// to the clip and an "iris" to the still picture again, spread over the run.
export const WIDTH = 1920;
export const HEIGHT = 1080;
export const FPS = 60;

const TAKES = [
  { transitionId: 'dissolve', to: 'still' },
  { transitionId: 'wipe-left', to: 'clip' },
  { transitionId: 'iris', to: 'still' },
];

// When each take starts and when its snapshot is taken (seconds from the
// start): takes at a quarter, half and three quarters of the run, each lasting
// a fifth of the run's length but at most one second (the compositor allows
// up to three), the snapshot halfway through it.
export function timeline(seconds) {
  const durationMs = Math.min(1000, Math.round(seconds * 200));
  return TAKES.map((take, i) => ({
    ...take,
    durationMs,
    at: (seconds * (i + 1)) / 4,
    snapshotAt: (seconds * (i + 1)) / 4 + durationMs / 2000,
    transactionId: i + 1,
  }));
}

// The snapshots: one of the clip alone, an eighth into the run before any
// take, then one halfway through each take.
export function snapshotTimes(seconds) {
  return [{ transitionId: 'clip', durationMs: 0, snapshotAt: seconds / 8 }, ...timeline(seconds)];
}

// Drives `compositor` over the two sources' provider handles.
export function makeProgram(compositor, sources) {
  let current = null;
  let fps = FPS;
  const answers = [];
  return {
    // A new rate for the same picture: no configuration change, a running
    // take goes on.
    setRate(rate) {
      if (rate === fps || !current) return;
      fps = rate;
      compositor.start(sources[current], null, WIDTH, HEIGHT, fps, {});
    },
    get rate() { return fps; },
    // The first picture: the clip, no transition.
    start() {
      const answer = compositor.start(sources.clip, null, WIDTH, HEIGHT, fps, {});
      if (!answer.ok) throw new Error(`the program compositor did not start: ${answer.message}`);
      current = 'clip';
      return answer;
    },
    take({ to, transitionId, durationMs, transactionId }) {
      const answer = compositor.start(sources[to], null, WIDTH, HEIGHT, fps, { transitionId, durationMs, transactionId });
      if (!answer.ok || !answer.transitionArmed) {
        throw new Error(`the ${transitionId} to the ${to} was not armed: ${answer.message}`);
      }
      current = to;
      answers.push(answer);
      return answer;
    },
    get current() { return current; },
    get handle() { return compositor.getHandle(); },
    diagnostics: () => compositor.diagnostics(),
  };
}
