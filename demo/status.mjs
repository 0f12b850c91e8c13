// The one-line progress status and the final summary.

// A status line rewritten in place on a terminal, else printed every few seconds.
export function makeStatusLine(stream = process.stdout) {
  let lastPrint = 0;
  let shown = false;
  return {
    update(text) {
      if (stream.isTTY) {
        stream.write(`\r\x1b[K${text}`);
        shown = true;
      } else if (Date.now() - lastPrint >= 2000) {
        stream.write(`${text}\n`);
        lastPrint = Date.now();
      }
    },
    end() {
      if (shown) stream.write('\n');
      shown = false;
    },
  };
}

// "2.0 s  composed 118  presented 117  skipped 0  encoded 120  59.6 fps"
export function statusText(s) {
  return [`${s.seconds.toFixed(1)} s`, `composed ${s.composed}`, `presented ${s.presented ?? '-'}`,
    `skipped ${s.skipped ?? '-'}`, `encoded ${s.encoded ?? '-'}`, `${s.fps.toFixed(1)} fps`].join('  ');
}

// Frames per second over a sliding window of samples.
export function makeRateMeter(windowMs = 1000) {
  const samples = [];
  return (count, now = Date.now()) => {
    samples.push([now, count]);
    while (samples.length > 2 && now - samples[0][0] > windowMs) samples.shift();
    const [t0, c0] = samples[0];
    return now > t0 ? ((count - c0) * 1000) / (now - t0) : 0;
  };
}
