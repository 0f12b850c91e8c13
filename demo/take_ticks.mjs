// Which program frames were composed during a take, so that the summary can
// count the changed ticks inside the takes and outside them apart: a take
// composes on every tick and costs more than the clip alone.
export function makeTakeTicks() {
  const ranges = [];  // first and last program generation composed during each take
  let open = null;
  let closing = null;  // the take last seen over, while no other take began
  let armed = null;  // when the host armed the next take, and for how long
  // Once a take is over the compositor composes only for a new frame of its
  // picture (the demo's program has no overlay) or a new rate, and each
  // such frame is composed once, in order. The take's last frame was
  // composed from a picture at least as new as the one read before the
  // take's nominal end (its last frames come at full progress, after that
  // end), so every frame composed since the take beyond the pictures newer
  // than that one is the take's own: its last frames, composed while the
  // first one at its end was still on the way.
  function extendClosingTake(outputGeneration, sourceGeneration, requestedFps) {
    const { range, sourceAtEnd, fps } = closing;
    if (requestedFps !== fps || !Number.isFinite(sourceGeneration) || !Number.isFinite(sourceAtEnd)) {
      closing = null;
      return;
    }
    range.last = Math.max(range.last, outputGeneration - (sourceGeneration - sourceAtEnd));
  }
  const inside = (g) => ranges.some((r) => g >= r.first && g <= r.last);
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
  function displayCounts() {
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
    ranges: () => ranges.map((r) => ({ first: r.first, last: Number.isFinite(r.last) ? r.last : null })),
    // The host arms a take at `nowMs` (a monotonic clock in milliseconds,
    // read before it asks the compositor) to last `durationMs`.
    armed(nowMs, durationMs) {
      armed = { endMs: nowMs + durationMs };
    },
    // Follows the compositor's diagnostics, read every round of the host,
    // `nowMs` read after them. A reading comes at most once a round, so the
    // generation it shows when a take is seen over may already belong to
    // what came after (the cut back, or the next take when the host missed
    // the gap between two): a take ends at the last generation read while it
    // was still under way, or later where the readings after it prove more
    // frames its own.
    step({ transitionActive, transitionPending, outputGeneration, activeTransactionId, sourceGeneration,
      requestedFps }, nowMs = Infinity) {
      const inTake = transitionActive || transitionPending;
      if (open && (!inTake || activeTransactionId !== open.transactionId)) {
        open.last = Math.max(open.first - 1, open.lastSeen);
        closing = inTake ? null : { range: open, sourceAtEnd: open.sourceAtEnd, fps: open.fps };
        open = null;
      }
      if (inTake) {
        closing = null;
        if (!open) {
          open = { first: outputGeneration + 1, last: Infinity, lastSeen: outputGeneration,
            transactionId: activeTransactionId, sourceAtEnd: sourceGeneration, endMs: armed?.endMs ?? -Infinity };
          armed = null;
          ranges.push(open);
        }
        open.lastSeen = outputGeneration;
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
      const counts = { insideChanged: 0, insideOwn: 0, outsideChanged: 0, outsideOwn: 0, ...displayCounts() };
      for (let g = from + 1; g <= to; ++g) counts[inside(g) ? 'insideChanged' : 'outsideChanged'] += 1;
      for (const g of new Set(recorded)) {
        if (g > from && g <= to) counts[inside(g) ? 'insideOwn' : 'outsideOwn'] += 1;
      }
      return counts;
    },
  };
}
