// The document and image tools against the reference programs of the
// libraries they are built on, on the same inputs in the same run:
//   pdf_render_tool rendering a page 1600 pixels wide against pdftoppm;
//   image_normalize_tool on a 4000x3000 JPEG against vipsthumbnail.
// Prints each tool's time per run and its ratio to the reference.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { tempDir } from '../scripts/test-support/fixtures.mjs';
import { toolPath } from '../tools/common/test/tool_support.mjs';
import { writePdf } from '../tools/pdf-render/test/pdf_fixtures.mjs';
import { writePattern } from '../tools/image-normalize/test/image_fixtures.mjs';

const RUNS = 9;
const dir = tempDir('document-tools-bench');
const file = (name) => path.join(dir, name);

function check(command, args) {
  const result = spawnSync(command, args, { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`${path.basename(command)} failed: ${result.stderr}`);
}

function timeOnce(command, args) {
  const start = process.hrtime.bigint();
  check(command, args);
  return Number(process.hrtime.bigint() - start) / 1e6;
}

const median = (times) => times.sort((a, b) => a - b)[Math.floor(times.length / 2)];

// Median wall times of one run of ours and of the reference, in
// milliseconds. The runs alternate, so that both see the same load on a
// shared machine.
function timeRuns(ours, reference) {
  check(...ours); // warm the page cache and the loader
  check(...reference);
  const times = { ours: [], reference: [] };
  for (let i = 0; i < RUNS; i++) {
    times.ours.push(timeOnce(...ours));
    times.reference.push(timeOnce(...reference));
  }
  return [median(times.ours), median(times.reference)];
}

function report(what, [ours, reference], referenceName) {
  console.log(`${what}: ${ours.toFixed(1)} ms, ${referenceName} ${reference.toFixed(1)} ms, ratio ${(ours / reference).toFixed(2)}`);
}

// A letter page full of small coloured rectangles, so that drawing costs something.
const rects = [];
for (let y = 0; y < 792; y += 12) {
  for (let x = 0; x < 612; x += 12) {
    rects.push({ rgb: [(x % 7) / 7, (y % 5) / 5, 0.5], box: [x, y, 10, 10] });
  }
}
const pdf = writePdf(file('page.pdf'), [{ media: [0, 0, 612, 792], rects }]);
report('render a page 1600 wide', timeRuns(
  [toolPath('pdf_render_tool'), ['render', pdf, '1', file('ours.png'), '1600']],
  ['pdftoppm', ['-png', '-cropbox', '-scale-to-x', '1600', '-scale-to-y', '-1', '-singlefile', pdf, file('reference')]]),
'pdftoppm');

const jpeg = writePattern(file('large.jpg'), 4000, 3000);
const thumbnailReference = ['vipsthumbnail', [jpeg, '--size', '480x480', '-o', file('reference-thumb.png')]];
report('normalise a 4000x3000 JPEG (thumbnail only)',
  timeRuns([toolPath('image_normalize_tool'), [jpeg, file('thumb.png'), '48000000']], thumbnailReference),
  'vipsthumbnail');
report('normalise a 4000x3000 JPEG (thumbnail and full size)',
  timeRuns([toolPath('image_normalize_tool'), [jpeg, file('thumb.png'), '48000000', file('full.png')]], thumbnailReference),
  'vipsthumbnail (thumbnail only)');
