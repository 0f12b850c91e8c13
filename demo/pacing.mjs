// The demo's pacing choice for machines that cannot do everything at
// 1080p60 in real time (a 2-core machine with the CPU Metal executor and
// libx264): the recording's clock comes first. While the encoder's clock
// runs late (recorder.mjs), the compositor is asked for SLOW_FPS instead of
// 60 frames per second, so that takes, which compose on every tick, leave the
// encoder its share of the processors; it returns to 60 once the clock has
// kept up for RECOVER_MS. A full session with the clock on time only leaves
// frames out of the recording (recorder.mjs): the encoder keeps real time
// then, and a slower compositor would only cost the display its frames. On a
// machine that keeps up the rate never changes.
import { FPS } from './program.mjs';

export const SLOW_FPS = 5;
const RECOVER_MS = 500;

export function makeRateGovernor(program, recorder) {
  let keptUpSince = Date.now();
  let slowMs = 0;
  let last = Date.now();
  return {
    step(now = Date.now()) {
      if (program.rate !== FPS) slowMs += now - last;
      last = now;
      if (recorder.late()) {
        keptUpSince = now;
        program.setRate(SLOW_FPS);
      } else if (now - keptUpSince >= RECOVER_MS) {
        program.setRate(FPS);
      }
    },
    get slowSeconds() { return slowMs / 1000; },
  };
}
