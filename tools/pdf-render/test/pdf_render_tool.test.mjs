// pdf_render_tool run as a process on PDFs written at test time.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import {
  hasInk, meanDifference, near, pngSize, readOnlyTestsUnavailable, reproFile, reproSkip, rgbaImage, run, runTool,
  runToolAsync, scratchFolder, withReadOnlyFolder,
} from '../../common/test/tool_support.mjs';
import {
  encryptPdf, exponentialFormsPdf, functionShadingPdf, onePagePdf, textString, type3CyclePdf, writePdf,
} from './pdf_fixtures.mjs';

const dir = scratchFolder('pdf-render');
const file = (name) => path.join(dir, name);
const pdfTool = (args, options) => runTool('pdf_render_tool', args, options);

const RED = [255, 0, 0];
const BLUE = [0, 0, 255];
const WHITE = [255, 255, 255];

// Page 1: portrait letter; page 2: landscape turned a quarter clockwise.
const twoPages = writePdf(file('two-pages.pdf'), [
  { media: [0, 0, 612, 792] },
  { media: [0, 0, 792, 612], rotate: 90 },
], { title: 'Quarterly "report" — Ω ✓ 𝄞' });
const untitled = writePdf(file('untitled report.pdf'), [{ media: [0, 0, 200, 100] }]);
const locked = encryptPdf(twoPages, file('locked.pdf'), 'secret');
const ownerOnly = encryptPdf(twoPages, file('owner-only.pdf'), '');
const damaged = file('damaged.pdf');
fs.writeFileSync(damaged, fs.readFileSync(twoPages).subarray(0, 300));
const notPdf = file('not-a-pdf.pdf');
fs.writeFileSync(notPdf, 'plain text, not a document\n');

async function expectFailure(args, code) {
  const result = await runToolAsync('pdf_render_tool', args);
  assert.deepEqual(result, { status: 2, stdout: '', stderr: `${code}\n` }, `arguments ${JSON.stringify(args)}`);
}

// The one JSON line of a successful run.
function expectSuccess(args) {
  const result = pdfTool(args);
  assert.equal(result.stderr, '', `arguments ${JSON.stringify(args)}`);
  assert.equal(result.status, 0);
  assert.match(result.stdout, /^[^\n]+\n$/);
  return JSON.parse(result.stdout);
}

describe('command line and error codes', { concurrency: 4 }, () => {
  const out = file('unused.png');
  const cases = [
    [[], 'PDF_ARGUMENTS_INVALID'],
    [['info'], 'PDF_ARGUMENTS_INVALID'],
    [['render'], 'PDF_ARGUMENTS_INVALID'],
    [['info', file('missing.pdf')], 'PDF_CORRUPTED'],
    [['info', damaged], 'PDF_CORRUPTED'],
    [['info', notPdf], 'PDF_CORRUPTED'],
    [['info', dir], 'PDF_CORRUPTED'],
    // The document is opened before the mode is looked at.
    [['draw', damaged], 'PDF_CORRUPTED'],
    [['draw', locked], 'PDF_PASSWORD_REQUIRED'],
    [['info', locked], 'PDF_PASSWORD_REQUIRED'],
    [['render', locked, '1', out, '100'], 'PDF_PASSWORD_REQUIRED'],
    [['draw', twoPages], 'PDF_ARGUMENTS_INVALID'],
    [['draw', twoPages, '1', out, '100'], 'PDF_ARGUMENTS_INVALID'],
    [['Info', twoPages], 'PDF_ARGUMENTS_INVALID'],
    [['render', twoPages], 'PDF_ARGUMENTS_INVALID'],
    [['render', twoPages, '1', out], 'PDF_ARGUMENTS_INVALID'],
    ...['2x', '0', '3', '-1', '', ' 1', '1.0', '+x', '99999999999999999999'].map((page) => [
      ['render', twoPages, page, out, '100'], 'PDF_PAGE_MISSING']),
    ...['0', '0.99', '8192.5', '8193', 'abc', '', '100px', 'inf', 'nan', '0x40', ' 100', '-100'].map((width) => [
      ['render', twoPages, '1', out, width], 'PDF_ARGUMENTS_INVALID']),
    // The page is checked before the width.
    [['render', twoPages, '9', out, '0'], 'PDF_PAGE_MISSING'],
    [['render', twoPages, '1', path.join(dir, 'no-such-folder', 'page.png'), '100'], 'PDF_RENDER_FAILED'],
  ];
  for (const [args, code] of cases) {
    test(`${JSON.stringify(args.map((a) => (a.startsWith?.(dir) ? path.basename(a) : a)))} -> ${code}`, () =>
      expectFailure(args, code));
  }
});

test('failed renders leave no file behind, temporary or not', () => {
  assert.deepEqual(fs.readdirSync(dir).filter((name) => name.includes('unused')), []);
});

describe('info', () => {
  test('page count and title, one JSON line', () => {
    assert.deepEqual(expectSuccess(['info', twoPages]), { pageCount: 2, title: 'Quarterly "report" — Ω ✓ 𝄞' });
  });
  test('a document without a title reports its file name with the extension', () => {
    assert.deepEqual(expectSuccess(['info', untitled]), { pageCount: 1, title: 'untitled report.pdf' });
  });
  test('a document with only an owner password opens', () => {
    assert.equal(expectSuccess(['info', ownerOnly]).pageCount, 2);
  });
  test('extra arguments after info are ignored', () => {
    assert.equal(expectSuccess(['info', twoPages, 'more', 'words']).pageCount, 2);
  });
});

describe('render sizes', () => {
  const sized = writePdf(file('sizes.pdf'), [
    { media: [0, 0, 612, 792] },
    { media: [0, 0, 792, 612], rotate: 90 },
    { media: [0, 0, 20000, 20000] },
    { media: [0, 0, 100, 2000] },
    { media: [0, 0, 612, 792], crop: [100, 50, 500, 700] },
    { media: [0, 0, 612, 792], crop: [1000, 1000, 1200, 1200] },
    { media: [0, 0, 400, 600], rotate: -90 },
    { media: [0, 0, 400, 600], rotate: 450 },
    { media: [0, 0, 10, 10] },
  ]);
  const cases = [
    { page: 1, width: '1000', expect: [1000, 1294], what: 'letter scaled to the width' },
    { page: 2, width: '1000', expect: [1000, 1294], what: 'rotated landscape page is taller than wide' },
    { page: 3, width: '8192', expect: [4096, 4096], what: 'area limit' },
    { page: 4, width: '8192', expect: [410, 8192], what: 'side limit' },
    { page: 5, width: '500', expect: [500, 813], what: 'crop box' },
    { page: 6, width: '612', expect: [612, 792], what: 'crop box outside the media box falls back to the media box' },
    { page: 7, width: '300', expect: [300, 200], what: 'negative rotation' },
    { page: 8, width: '300', expect: [300, 200], what: 'rotation past a full turn' },
    { page: 1, width: '1.4', expect: [1, 2], what: 'fractional width, at least one pixel' },
    { page: 9, width: '1e3', expect: [1000, 1000], what: 'small page enlarged, exponent notation' },
  ];
  for (const { page, width, expect, what } of cases) {
    test(`${what}: page ${page} at ${width} -> ${expect.join('x')}`, () => {
      const out = file(`size-${page}-${width}.png`);
      const json = expectSuccess(['render', sized, String(page), out, width]);
      assert.deepEqual(json, { width: expect[0], height: expect[1] });
      assert.deepEqual(pngSize(out), json);
    });
  }
});

describe('rendered pixels', () => {
  // A 400x600 page with a red square at its top-left corner and a blue one at
  // its bottom-right, turned by each rotation.
  const marks = [
    { rgb: [1, 0, 0], box: [0, 500, 100, 100] },
    { rgb: [0, 0, 1], box: [300, 0, 100, 100] },
  ];
  const rotations = [0, 90, 180, 270];
  const turned = writePdf(file('turned.pdf'), rotations.map((rotate) => ({ media: [0, 0, 400, 600], rotate, rects: marks })));
  // Where the page's top-left corner is shown, as a fraction of the output.
  const topLeftShownAt = { 0: [0.05, 0.05], 90: [0.95, 0.05], 180: [0.95, 0.95], 270: [0.05, 0.95] };

  rotations.forEach((rotation, i) => {
    test(`rotation ${rotation} shows the page turned clockwise`, () => {
      const out = file(`turned-${rotation}.png`);
      const json = expectSuccess(['render', turned, String(i + 1), out, rotation % 180 ? '600' : '400']);
      assert.deepEqual(json, rotation % 180 ? { width: 600, height: 400 } : { width: 400, height: 600 });
      const image = rgbaImage(out);
      const [fx, fy] = topLeftShownAt[rotation];
      assert.ok(near(image.at(fx * image.width, fy * image.height), [...RED, 255]), 'red corner');
      assert.ok(near(image.at((1 - fx) * image.width, (1 - fy) * image.height), [...BLUE, 255]), 'blue corner');
      assert.ok(near(image.at(image.width / 2, image.height / 2), [...WHITE, 255]), 'opaque white background');
    });
  });

  test('only the crop box is drawn, filling the image', () => {
    const cropped = writePdf(file('cropped.pdf'), [{
      media: [0, 0, 400, 400],
      crop: [100, 100, 300, 300],
      rects: [{ rgb: [0, 0, 1], box: [100, 100, 100, 100] }, { rgb: [1, 0, 0], box: [0, 0, 100, 400] }],
    }]);
    const out = file('cropped.png');
    assert.deepEqual(expectSuccess(['render', cropped, '1', out, '200']), { width: 200, height: 200 });
    const image = rgbaImage(out);
    assert.ok(near(image.at(50, 150), [...BLUE, 255]), 'crop box bottom-left quarter is blue');
    for (const [x, y] of [[2, 2], [150, 50], [150, 150], [198, 198]]) {
      assert.ok(near(image.at(x, y), [...WHITE, 255]), `white at ${x},${y}: nothing outside the crop box shows`);
    }
  });
});

describe('output files', () => {
  const readOnlySkip = readOnlyTestsUnavailable('pdf_render_tool');
  test('a failed write into a read-only folder leaves the old file and no temporary file', { skip: readOnlySkip }, async () => {
    const folder = path.join(dir, 'read-only');
    fs.mkdirSync(folder, { mode: 0o755 });
    const target = path.join(folder, 'page.png');
    fs.writeFileSync(target, 'previous content');
    const result = await withReadOnlyFolder(folder, (options) =>
      pdfTool(['render', twoPages, '1', target, '100'], options));
    assert.deepEqual(result, { status: 2, stdout: '', stderr: 'PDF_RENDER_FAILED\n' });
    assert.deepEqual(fs.readdirSync(folder), ['page.png']);
    assert.equal(fs.readFileSync(target, 'utf8'), 'previous content');
  });

  test('a successful render replaces an existing file', () => {
    const target = file('replaced.png');
    fs.writeFileSync(target, 'previous content');
    expectSuccess(['render', twoPages, '1', target, '100']);
    assert.deepEqual(pngSize(target), { width: 100, height: 129 });
    assert.deepEqual(fs.readdirSync(dir).filter((name) => name.includes('replaced')), ['replaced.png']);
  });
});

describe('titles in each encoding of PDF text strings', () => {
  const utf8 = (text) => Buffer.from(text, 'utf8').toString('latin1');
  const cases = [
    ['PDFDocEncoding', '(Report \x85 caf\xe9 \x8dquoted\x8e \x80 \xa0 \x18)', 'Report – café “quoted” • € ˘'],
    ['PDFDocEncoding written with escapes', '(Caf\\351 \\205 \\(draft\\))', 'Café – (draft)'],
    ['PDFDocEncoding code it leaves undefined', '(a\x9fb)', 'a\ufffdb'],
    ['UTF-16BE after its byte-order mark', textString('Grüße – ✓ 𝄞'), 'Grüße – ✓ 𝄞'],
    ['UTF-8 after its byte-order mark', `(\xef\xbb\xbf${utf8('Grüße – ✓ 𝄞')})`, 'Grüße – ✓ 𝄞'],
    ['UTF-8 with a broken sequence', '(\xef\xbb\xbfa\xffb\xe2\x82)', 'a\ufffdb\ufffd\ufffd'],
  ];
  cases.forEach(([what, title, expected], i) => {
    test(`${what} -> ${JSON.stringify(expected)}`, () => {
      const pdf = onePagePdf(file(`title-${i}.pdf`), { content: '', info: `<< /Title ${title} >>` });
      assert.deepEqual(expectSuccess(['info', pdf]), { pageCount: 1, title: expected });
    });
  });
});

describe('pages drawn as poppler\'s own pdftoppm draws them', { concurrency: 4 }, () => {
  // Made here: pages that never finished or came out blank before.
  const made = [
    ['Type 3 fonts drawing each other through a pattern', () => type3CyclePdf(file('type3-cycle.pdf'))],
    ['function-based shadings', () => functionShadingPdf(file('function-shading.pdf'))],
  ];
  // Real files that show the same faults, and two that only they show.
  const real = ['ContentStreamCycleType3insideType3.pdf', 'function_based_shading.pdf', 'large_jpeg_downscale.pdf',
    'recursiveCompositGlyf.pdf', 'issue17730.pdf'].map((name) => [name, () => reproFile(name), reproSkip(name)]);
  for (const [what, source, skip] of [...made, ...real]) {
    test(what, { skip }, async () => {
      const pdf = source();
      const out = file(`like-pdftoppm-${path.basename(pdf)}.png`);
      const result = await runToolAsync('pdf_render_tool', ['render', pdf, '1', out, '400']);
      assert.equal(result.status, 0, result.stderr);
      const reference = file(`pdftoppm-${path.basename(pdf, '.pdf')}`);
      run('pdftoppm', ['-png', '-scale-to-x', '400', '-scale-to-y', '-1', '-singlefile', pdf, reference]);
      const ours = rgbaImage(out);
      assert.ok(hasInk(ours), 'the page is not blank');
      assert.ok(meanDifference(ours, rgbaImage(`${reference}.png`)) < 1, 'the same pixels as pdftoppm');
    });
  }
});

test('the work of drawing one page is bounded', async () => {
  // A page that asks for 2^48 fills ends with the error code, no image and no
  // temporary file, instead of running on.
  const folder = path.join(dir, 'bounded');
  fs.mkdirSync(folder);
  const pdf = exponentialFormsPdf(file('forms.pdf'));
  const result = await runToolAsync('pdf_render_tool', ['render', pdf, '1', path.join(folder, 'page.png'), '1600']);
  assert.deepEqual(result, { status: 2, stdout: '', stderr: 'PDF_RENDER_FAILED\n' });
  assert.deepEqual(fs.readdirSync(folder), []);
  assert.deepEqual(expectSuccess(['info', pdf]), { pageCount: 1, title: 'forms.pdf' });
});
