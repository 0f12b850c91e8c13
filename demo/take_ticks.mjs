// Which program frames were composed during a take, so that the summary can
// count the changed ticks inside the takes and outside them apart: a take
// composes on every tick and costs more than the clip alone.
//
// The host reads the compositor's diagnostics once a round, and a frame is
// published only once the GPU has finished it, so the generations a reading
// shows lag behind what was composed. Two facts bound a take more closely:
// - The compositor numbers its frames in the order it submits them, one
//   number each (the demo accepts no transition and so takes no number
//   apart), so a frame's generation is its place among the submissions plus
//   a fixed offset. Every frame submitted before a reading that still saw the
//   take under way was composed for the take; those submitted before the
//   take was first seen count outside it, as far as the offset is known
//   (the ones before it was armed were not its own).
// - Once a take is over the compositor composes only for a new frame of its
//   picture (the demo's program has no overlay) or a new rate, each such
//   frame once and in order. The take's last frame was composed from a
//   picture at least as new as the one read before the take's nominal end
//   (its last frames come at full progress, after that end), so every frame
//   composed since the take beyond the pictures newer than that one is the
//   take's own.
export function makeTakeTicks() {
  const ranges = [];  // what was read of each take, in order
  let open = null;
  let closing = null;  // the range of the take last seen over, while no other take began
  let armed = null;  // when the host armed the next take, and for how long
  // Generation less submissions: at most the offset between the two (a frame
  // is published only after its submission is counted, as the GPU takes
  // milliseconds), and the offset itself whenever no frame was on the way.
  let offset = -Infinity;
  // The first and last generation of each take (last Infinity while it runs).
  function takeRanges() {
    return ranges.map((r) => {
      const known = Number.isFinite(offset);
      const first = known && Number.isFinite(r.firstSubmitted) ? Math.max(r.first, r.firstSubmitted + offset + 1) : r.first;
      let last = r.last;
      if (Number.isFinite(last) && known && Number.isFinite(r.lastSubmitted)) last = Math.max(last, r.lastSubmitted + offset);
      return { first, last: Math.max(first - 1, last) };
    });
  }
  function extendClosingTake(outputGeneration, sourceGeneration, requestedFps) {
    const { sourceAtEnd, fps } = closing;
    if (requestedFps !== fps || !Number.isFinite(sourceGeneration) || !Number.isFinite(sourceAtEnd)) {
      closing = null;
      return;
    }
    closing.last = Math.max(closing.last, outputGeneration - (sourceGeneration - sourceAtEnd));
  }
  // What the display presented and skipped between two readings: the
  // generations it showed then (`from`) and now (`to`). Where they lie is
  // judged only in count(), once every take's range is known.
  const shownSteps = [];
  let lastShown = null;
  // A frame presented counts where the generation it showed lies (a round
  // is shorter than a frame, so mostly one a reading). A skipped generation
  // counts where it lies itself, as the recorded ticks do: the display skips
  // the generations between the one it showed and the one it shows next.
  // Where several frames were presented since the last reading, which of
  // the generations between were shown is not known: the skips then count
  // outside the takes as far as generations there allow, so that the
  // figure outside is never too low.
  function displayCounts(inside) {
    const shown = { insidePresented: 0, insideSkipped: 0, outsidePresented: 0, outsideSkipped: 0 };
    for (const { from, to, presented, skipped } of shownSteps) {
      shown[`${inside(to) ? 'inside' : 'outside'}Presented`] += presented;
      if (skipped <= 0) continue;
      let outsideBetween = 0;
      for (let g = from + 1; g < to; ++g) outsideBetween += inside(g) ? 0 : 1;
      const outside = Math.min(skipped, outsideBetween);
      shown.outsideSkipped += outside;
      shown.insideSkipped += skipped - outside;
    }
    return shown;
  }
  return {
    // The first and last program generation of each take begun so far, in
    // order (null for one still under way).
    ranges: () => takeRanges().map((r) => ({ first: r.first, last: Number.isFinite(r.last) ? r.last : null })),
    // The host arms a take at `nowMs` (a monotonic clock in milliseconds,
    // read before it asks the compositor) to last `durationMs`.
    armed(nowMs, durationMs) {
      armed = { endMs: nowMs + durationMs };
    },
    // Follows the compositor's diagnostics, read every round of the host,
    // `nowMs` read after them. The generation a reading shows when a take is
    // seen over may already belong to what came after (the cut back, or the
    // next take when the host missed the gap between two): a take ends at
    // the last frame submitted while it was still seen under way, or later
    // where the readings after it prove more frames its own.
    step({ transitionActive, transitionPending, outputGeneration, activeTransactionId, sourceGeneration,
      requestedFps, submitted }, nowMs = Infinity) {
      if (Number.isFinite(submitted)) offset = Math.max(offset, outputGeneration - submitted);
      const inTake = transitionActive || transitionPending;
      if (open && (!inTake || activeTransactionId !== open.transactionId)) {
        open.last = Math.max(open.first - 1, open.lastSeen);
        closing = inTake ? null : open;
        open = null;
      }
      if (inTake) {
        closing = null;
        if (!open) {
          open = { first: outputGeneration + 1, last: Infinity, transactionId: activeTransactionId,
            firstSubmitted: submitted, sourceAtEnd: sourceGeneration, endMs: armed?.endMs ?? -Infinity };
          armed = null;
          ranges.push(open);
        }
        open.lastSeen = outputGeneration;
        open.lastSubmitted = submitted;
        open.fps = requestedFps;
        if (nowMs <= open.endMs) open.sourceAtEnd = sourceGeneration;
      } else if (closing) {
        extendClosingTake(outputGeneration, sourceGeneration, requestedFps);
      }
    },
    // Follows the display's counters, read every round of the host.
    display(row) {
      if (!row) return;
      const presented = row.presented - (lastShown?.presented ?? 0);
      const skipped = row.skippedGenerations - (lastShown?.skippedGenerations ?? 0);
      if (lastShown && (presented > 0 || skipped > 0)) {
        shownSteps.push({ from: lastShown.lastGeneration, to: row.lastGeneration, presented, skipped });
      }
      lastShown = row;
    },
    // Changed ticks (program generations after `from` up to `to`) and those
    // recorded as frames of their own (`recorded`, generations), inside the
    // takes and outside them.
    // With them, the display's figures that display() gathered.
    count(from, to, recorded) {
      const takes = takeRanges();
      const inside = (g) => takes.some((r) => g >= r.first && g <= r.last);
      const counts = { insideChanged: 0, insideOwn: 0, outsideChanged: 0, outsideOwn: 0, ...displayCounts(inside) };
      for (let g = from + 1; g <= to; ++g) counts[inside(g) ? 'insideChanged' : 'outsideChanged'] += 1;
      for (const g of new Set(recorded)) {
        if (g > from && g <= to) counts[inside(g) ? 'insideOwn' : 'outsideOwn'] += 1;
      }
      return counts;
    },
  };
}
