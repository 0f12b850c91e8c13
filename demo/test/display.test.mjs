// Where the demo's program window lands: full screen on the program display,
// whatever the built-in display's size and place, because the host turns
// the display's Core Graphics bounds into the window's Cocoa frame.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { loadPlugins } from '../plugins.mjs';
import { openProgramDisplay, cocoaFrameOf } from '../display.mjs';
import { WIDTH, HEIGHT } from '../program.mjs';

const { view, platform } = loadPlugins();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

test('a Cocoa frame is the Core Graphics rectangle measured up from the bottom of the main display', () => {
  const cases = [
    [{ x: 1512, y: 0, width: 1920, height: 1080 }, 982, { x: 1512, y: -98, width: 1920, height: 1080 }],
    [{ x: 2056, y: 0, width: 1920, height: 1080 }, 1329, { x: 2056, y: 249, width: 1920, height: 1080 }],
    [{ x: -1920, y: -200, width: 1920, height: 1080 }, 982, { x: -1920, y: 102, width: 1920, height: 1080 }],
    [{ x: 0, y: 0, width: 1920, height: 1080 }, 1080, { x: 0, y: 0, width: 1920, height: 1080 }],
  ];
  for (const [cg, mainHeight, cocoa] of cases) assert.deepEqual(cocoaFrameOf(cg, mainHeight), cocoa, JSON.stringify(cg));
});

// The program picture: colour bars inside a one-point orange border, as BGRA
// rows decoded by the ffmpeg tool, and the PNG it was made from.
function programPicture(dir) {
  const file = path.join(dir, 'program.png');
  const made = spawnSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `testsrc2=size=${WIDTH}x${HEIGHT}`, '-frames:v', '1',
    '-vf', 'drawbox=color=orange:t=1', file]);
  assert.equal(made.status, 0, String(made.stderr));
  const bgra = spawnSync('ffmpeg', ['-v', 'error', '-i', file, '-f', 'rawvideo', '-pix_fmt', 'bgra', 'pipe:1'],
    { maxBuffer: 64 << 20 }).stdout;
  return { png: readFileSync(file), bgra };
}

// The pixels of the outermost rows and columns that differ from the
// program's by more than `tolerance` in a channel.
function edgeMismatches(shown, program, tolerance = 3) {
  const bad = [];
  const check = (x, y) => {
    const i = (y * WIDTH + x) * 4;
    for (let c = 0; c < 3; ++c) {
      if (Math.abs(shown[i + c] - program[i + c]) > tolerance) {
        bad.push(`(${x}, ${y})`);
        return;
      }
    }
  };
  for (let x = 0; x < WIDTH; ++x) { check(x, 0); check(x, HEIGHT - 1); }
  for (let y = 0; y < HEIGHT; ++y) { check(0, y); check(WIDTH - 1, y); }
  return bad;
}

const DESKS = [
  ['a shorter built-in display left of it', { builtin: { width: 1512, height: 982 } }],
  ['a taller built-in display left of it', { builtin: { width: 2056, height: 1329 } }],
  ['a built-in display placed to its left and lower, the program display being the main one',
    { builtin: { width: 1512, height: 982 }, builtinOrigin: { x: -1512, y: 300 } }],
  ['a built-in main display right of it, the program display higher',
    { builtin: { width: 1512, height: 982 }, programOrigin: { x: -1920, y: -200 } }],
];

test('a full-screen output window covers its display exactly beside any built-in display', async (t) => {
  const dir = mkdtempSync(path.join(tmpdir(), 'qrb-demo-display-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const picture = programPicture(dir);
  const still = view.createStaticImageFrameProvider(picture.png, WIDTH, HEIGHT);
  assert.ok(still, 'the picture became a frame provider');
  for (const [name, desk] of DESKS) {
    const display = await openProgramDisplay({ view, platform, programHandle: still, desk });
    try {
      // The picture reaches the screen at a refresh after its first present.
      let shot, bad;
      for (let i = 0; i < 250; ++i) {
        shot = await display.snapshot();
        bad = edgeMismatches(shot.pixels, picture.bgra);
        if (bad.length === 0) break;
        await sleep(20);
      }
      assert.deepEqual([shot.width, shot.height], [WIDTH, HEIGHT], name);
      assert.equal(bad.length, 0, `${name}: ${bad.length} edge pixels are not the program's, first ${bad.slice(0, 4)}`);
    } finally {
      await display.close();
    }
  }
});
