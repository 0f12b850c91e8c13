// Snapshots of the display during the takes. A snapshot is due halfway
// through its take, but is taken once the display shows the first program
// frame composed after that moment, so that a display or compositor running
// behind still shows the middle of the take. A frame handed to the display
// is on screen only once it has come to a refresh, which a slow build may
// take long to reach: the snapshot waits for the display to say it shows
// the frame, and fails when it has not SHOW_WAIT_MS past the take's end.
// Pictures are kept as pixels (a promise while being rendered), each with
// the generation of the program frame on screen when it was taken (the
// picture, rendered a little later, may show a newer one); the host writes
// them out after the run.
import path from 'node:path';

const SHOW_WAIT_MS = 10000;
const FINISH_POLL_MS = 5;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// `recorder` records every frame a snapshot may show: from the first frame
// it waits for to the one the display had last been handed when its picture
// was done (the picture is rendered while the display goes on).
export function makeSnapshots({ program, display, recorder, out, showWaitMs = SHOW_WAIT_MS }) {
  const waiting = [];
  const taken = [];
  let rendering = 0;
  const generation = () => program.diagnostics().outputGeneration;
  const shown = () => {
    const d = display.diagnostics();
    return { onScreen: d?.shownGeneration ?? 0, handed: d?.lastGeneration ?? 0 };
  };
  // Once no picture is due or being rendered, the recording may leave out
  // the frames after the last one a picture can show.
  const rendered = (s) => {
    rendering -= 1;
    if (rendering === 0 && waiting.length === 0) recorder.keep(s.target, shown().handed);
  };
  const take = (s, { onScreen, handed }) => {
    let picture;
    if (onScreen >= s.target) {
      picture = display.snapshot();
      rendering += 1;
      picture.then(() => rendered(s), () => rendered(s));
    } else {
      picture = Promise.reject(new Error(`${path.basename(s.file)}: the display never showed program frame ${s.target}`
        + ` (it shows ${onScreen}, was handed ${handed}) within ${s.waitMs} ms`));
    }
    picture.catch(() => {});  // its failure is reported where the picture is written
    taken.push({ file: s.file, transitionId: s.transitionId, displayGeneration: onScreen, picture });
    recorder.keep(s.target, waiting.length > 0 || rendering > 0 ? Infinity : handed);
  };
  // Takes the first waiting snapshot once its frame is on screen or its time is up.
  const takeDue = (now) => {
    const s = waiting[0];
    if (!s) return false;
    const state = shown();
    if (state.onScreen < s.target && now < s.deadline) return false;
    take(waiting.shift(), state);
    return true;
  };
  return {
    taken,
    due(t, now = Date.now()) {
      const waitMs = t.durationMs / 2 + showWaitMs;
      waiting.push({ file: path.join(out, `${t.transitionId}.png`), transitionId: t.transitionId, target: generation() + 1,
        deadline: now + waitMs, waitMs });
      if (waiting.length === 1) recorder.keep(waiting[0].target);
    },
    step(now = Date.now()) {
      takeDue(now);
    },
    // At the end of the run: whatever is still waiting is taken as soon as
    // its frame is shown, one at a time, so that the encoder's packets are
    // polled between two readings.
    async finish() {
      while (waiting.length > 0) {
        if (!takeDue(Date.now())) {
          await sleep(FINISH_POLL_MS);
          continue;
        }
        await taken[taken.length - 1].picture.catch(() => {});
      }
      // The display is closed next: no rendering of it may still be under way.
      await Promise.allSettled(taken.map((t) => t.picture));
    },
  };
}
