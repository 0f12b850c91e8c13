// Which program frames were composed during a take, so that the summary can
// count the changed ticks inside the takes and outside them apart: a take
// composes on every tick and costs more than the clip alone.
export function makeTakeTicks() {
  const ranges = [];  // first and last program generation composed during each take
  let open = null;
  return {
    // Follows the compositor's diagnostics, read every round of the host.
    step({ transitionActive, transitionPending, outputGeneration }) {
      const inTake = transitionActive || transitionPending;
      if (inTake && !open) {
        open = { first: outputGeneration + 1, last: Infinity };
        ranges.push(open);
      } else if (!inTake && open) {
        open.last = outputGeneration;
        open = null;
      }
    },
    // Changed ticks (program generations after `from` up to `to`) and those
    // recorded as frames of their own (`recorded`, generations), inside the
    // takes and outside them.
    count(from, to, recorded) {
      const inside = (g) => ranges.some((r) => g >= r.first && g <= r.last);
      const counts = { insideChanged: 0, insideOwn: 0, outsideChanged: 0, outsideOwn: 0 };
      for (let g = from + 1; g <= to; ++g) counts[inside(g) ? 'insideChanged' : 'outsideChanged'] += 1;
      for (const g of new Set(recorded)) {
        if (g > from && g <= to) counts[inside(g) ? 'insideOwn' : 'outsideOwn'] += 1;
      }
      return counts;
    },
  };
}
