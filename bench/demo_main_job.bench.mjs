// The demo's main job, where every tick carries new content: the demo playing
// a 1920x1080 60 fps H.264 clip made by the ffmpeg tool through the video
// source for 20 s on every CPU of this machine, for 40 s on CPUs 0-3
// (taskset), and a 3840x2160 60 fps clip for 20 s on every CPU. For each it
// prints the summary's figures against the goals: the ticks whose content
// changed while recording that reached the recording as frames of their own
// (all CPUs: >= 99 %; CPUs 0-3: >= 95 % outside the takes, >= 80 % inside
// them; 4K: >= 95 %), frames skipped on the display (<= 1 % of those
// presented; on CPUs 0-3 also apart: <= 1 % outside the takes, <= 5 %
// inside them) and any throttling of the compositor (none), with the load
// average beside them.
// QRB_DEMO_SECONDS=N runs N seconds instead of 20 (twice that on CPUs 0-3).
import { spawnSync } from 'node:child_process';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { ffmpeg, tempDir } from '../scripts/test-support/fixtures.mjs';

const SECONDS = Number(process.env.QRB_DEMO_SECONDS ?? 20);
const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const dir = tempDir('demo-main-job-bench');

function movingClip(name, size) {
  const file = path.join(dir, name);
  ffmpeg(['-f', 'lavfi', '-i', `testsrc2=size=${size}:rate=60`, '-t', '10', '-pix_fmt', 'yuv420p', '-c:v', 'libx264',
    '-preset', 'veryfast', '-g', '60', '-colorspace', 'bt709', '-color_primaries', 'bt709', '-color_trc', 'bt709',
    '-color_range', 'tv', file]);
  return file;
}

function figures(stdout) {
  const number = (re) => Number(stdout.match(re)?.[1] ?? NaN);
  return {
    changed: number(/Changed ticks while recording: (\d+) composed/),
    recorded: number(/composed with new content, (\d+) recorded/),
    presented: number(/Display: (\d+) frames presented/),
    skipped: number(/Display: \d+ frames presented, (\d+) skipped/),
    outsideSkipped: number(/skipped outside the takes: (\d+) of/),
    outsidePresented: number(/skipped outside the takes: \d+ of (\d+)/),
    insideSkipped: number(/, inside them: (\d+) of/),
    insidePresented: number(/, inside them: \d+ of (\d+)/),
    outsideOwn: number(/outside the takes (\d+) of/),
    outsideChanged: number(/outside the takes \d+ of (\d+)/),
    insideOwn: number(/inside them (\d+) of/),
    insideChanged: number(/inside them \d+ of (\d+)/),
    late: number(/at most ([\d.]+) ms late/),
    leftOut: number(/clock on this machine, (\d+) composed frames were not/) || 0,
    slowSeconds: number(/fps for ([\d.]+) s\./) || 0,
  };
}

const percent = (part, whole) => (whole > 0 ? (100 * part) / whole : 0).toFixed(1);
const load = () => os.loadavg().map((l) => l.toFixed(1)).join(' ');

function run(label, prefix, clip, seconds, goals) {
  const out = path.join(dir, label.replace(/\W+/g, '-'));
  const args = [...prefix, process.execPath, path.join(root, 'demo', 'main.mjs'), '--seconds', String(seconds),
    '--input', clip, '--out', out];
  const loadBefore = load();
  const r = spawnSync(args[0], args.slice(1), { encoding: 'utf8', timeout: (seconds + 120) * 1000 });
  if (r.status !== 0) {
    console.log(`${label}: the demo failed (status ${r.status}): ${r.stderr.trim().split('\n').at(-1)}`);
    return false;
  }
  const f = figures(r.stdout);
  console.log(`${label}, ${seconds} s (load average ${loadBefore} before, ${load()} after):`
    + ` ${f.changed} changed ticks while recording (${(f.changed / seconds).toFixed(1)} per s),`
    + ` ${f.recorded} recorded as frames of their own = ${percent(f.recorded, f.changed)} % (goal ${goals.all});`
    + ` outside the takes ${percent(f.outsideOwn, f.outsideChanged)} % (goal ${goals.outside}),`
    + ` inside them ${percent(f.insideOwn, f.insideChanged)} % (goal ${goals.inside});`
    + ` ${f.skipped} skipped on the display = ${percent(f.skipped, f.presented)} % of ${f.presented} presented`
    + ` (goal <= 1 %), outside the takes ${percent(f.outsideSkipped, f.outsidePresented)} %`
    + ` (goal ${goals.displayOutside}), inside them ${percent(f.insideSkipped, f.insidePresented)} %`
    + ` (goal ${goals.displayInside}); ${f.leftOut} left out of the recording, throttled ${f.slowSeconds.toFixed(1)} s (goal 0);`
    + ` at most ${f.late} ms late`);
  return true;
}

const clip1080 = movingClip('clip1080p60.mp4', '1920x1080');
const cpus = `${os.availableParallelism()} CPUs`;
let ok = run(`1080p60, ${cpus}`, [], clip1080, SECONDS, { all: '>= 99 %', outside: '-', inside: '-', displayOutside: '-', displayInside: '-' });
ok = run('1080p60, CPUs 0-3 (taskset -c 0-3)', ['taskset', '-c', '0-3'], clip1080, 2 * SECONDS,
  { all: '-', outside: '>= 95 %', inside: '>= 80 %', displayOutside: '<= 1 %', displayInside: '<= 5 %' }) && ok;
const clip4k = movingClip('clip2160p60.mp4', '3840x2160');
ok = run(`2160p60, ${cpus}`, [], clip4k, SECONDS, { all: '>= 95 %', outside: '-', inside: '-', displayOutside: '-', displayInside: '-' }) && ok;
process.exitCode = ok ? 0 : 1;
