// Which program frames were composed during a take, so that the summary can
// count the changed ticks inside the takes and outside them apart: a take
// composes on every tick and costs more than the clip alone.
export function makeTakeTicks() {
  const ranges = [];  // first and last program generation composed during each take
  let open = null;
  const inside = (g) => ranges.some((r) => g >= r.first && g <= r.last);
  // The display's frames presented and generations skipped, inside the takes and outside them.
  const shown = { insidePresented: 0, insideSkipped: 0, outsidePresented: 0, outsideSkipped: 0 };
  let lastShown = null;
  return {
    // The first and last program generation of each take begun so far, in
    // order (null for one still under way).
    ranges: () => ranges.map((r) => ({ first: r.first, last: Number.isFinite(r.last) ? r.last : null })),
    // Follows the compositor's diagnostics, read every round of the host.
    // A reading comes at most once a round, so the generation it shows when
    // a take is seen over may already belong to what came after (the cut
    // back, or the next take when the host missed the gap between two): a
    // take ends at the last generation read while it was still under way.
    step({ transitionActive, transitionPending, outputGeneration, activeTransactionId }) {
      const inTake = transitionActive || transitionPending;
      if (open && (!inTake || activeTransactionId !== open.transactionId)) {
        open.last = Math.max(open.first - 1, open.lastSeen);
        open = null;
      }
      if (inTake && !open) {
        open = { first: outputGeneration + 1, last: Infinity, lastSeen: outputGeneration, transactionId: activeTransactionId };
        ranges.push(open);
      } else if (inTake) {
        open.lastSeen = outputGeneration;
      }
    },
    // Follows the display's counters, read every round of the host: what it
    // presented and skipped since the last reading counts where the
    // generation it shows now lies (a round is shorter than a frame).
    display(row) {
      if (!row) return;
      if (lastShown) {
        const where = inside(row.lastGeneration) ? 'inside' : 'outside';
        shown[`${where}Presented`] += row.presented - lastShown.presented;
        shown[`${where}Skipped`] += row.skippedGenerations - lastShown.skippedGenerations;
      }
      lastShown = row;
    },
    // Changed ticks (program generations after `from` up to `to`) and those
    // recorded as frames of their own (`recorded`, generations), inside the
    // takes and outside them.
    // With them, the display's figures that display() gathered.
    count(from, to, recorded) {
      const counts = { insideChanged: 0, insideOwn: 0, outsideChanged: 0, outsideOwn: 0, ...shown };
      for (let g = from + 1; g <= to; ++g) counts[inside(g) ? 'insideChanged' : 'outsideChanged'] += 1;
      for (const g of new Set(recorded)) {
        if (g > from && g <= to) counts[inside(g) ? 'insideOwn' : 'outsideOwn'] += 1;
      }
      return counts;
    },
  };
}
