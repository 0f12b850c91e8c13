// Snapshots of the display during the takes. A snapshot is due halfway
// through its take, but is taken once the display shows the first program
// frame composed after that moment, so that a display or compositor running
// behind still shows the middle of the take; after SNAPSHOT_WAIT_MS past the
// take's end it is taken as it is.
// Pictures are kept as pixels (a promise while being rendered), each with
// the generation of the program frame the display had last been handed when
// it was taken (the one on screen, or one or two before while the newest
// waits for its refresh); the host writes them out after the run.
import path from 'node:path';

const SETTLE_MS = 50;          // from the frame handed to the display to its being shown
const SNAPSHOT_WAIT_MS = 1000;

// `recorder` records every frame a snapshot may show: from the first frame
// it waits for to the one the display had last been handed when it was taken.
export function makeSnapshots({ program, display, recorder, out }) {
  const waiting = [];
  const taken = [];
  const generation = () => program.diagnostics().outputGeneration;
  const shown = () => display.diagnostics()?.lastGeneration ?? 0;
  const take = (s) => {
    const displayGeneration = shown();
    const picture = display.snapshot();
    picture.catch(() => {});  // its failure is reported where the picture is written
    taken.push({ file: s.file, transitionId: s.transitionId, displayGeneration, picture });
    recorder.keep(s.target, waiting.length > 0 ? Infinity : displayGeneration);
  };
  return {
    taken,
    due(t, now = Date.now()) {
      waiting.push({ file: path.join(out, `${t.transitionId}.png`), transitionId: t.transitionId, target: generation() + 1,
        deadline: now + t.durationMs / 2 + SNAPSHOT_WAIT_MS, shownAt: 0 });
      if (waiting.length === 1) recorder.keep(waiting[0].target);
    },
    step(now = Date.now()) {
      const s = waiting[0];
      if (!s) return;
      if (!s.shownAt && shown() >= s.target) s.shownAt = now;
      if ((s.shownAt && now - s.shownAt >= SETTLE_MS) || now >= s.deadline) take(waiting.shift());
    },
    // At the end of the run: whatever is still waiting is taken now, one at
    // a time, so that the encoder's packets are polled between two readings.
    async finish() {
      while (waiting.length > 0) {
        take(waiting.shift());
        await taken[taken.length - 1].picture.catch(() => {});
      }
      // The display is closed next: no rendering of it may still be under way.
      await Promise.allSettled(taken.map((t) => t.picture));
    },
  };
}
