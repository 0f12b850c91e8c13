// image_normalize_tool run as a process on images written at test time.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import {
  ffmpeg, near, pngSize, readOnlyTestsUnavailable, reproFile, reproSkip, rgbaImage, run, runTool, runToolAsync,
  scratchFolder, withReadOnlyFolder,
} from '../../common/test/tool_support.mjs';
import {
  icoToCur, QUADRANT_COLOURS, withExifOrientation, writeDdsQuadrants, writeHeif, writeJpeg2000, writePattern,
  writePsdQuadrants, writeQuadrants, writeTiffWithOverviews,
} from './image_fixtures.mjs';

const dir = scratchFolder('image-normalize');
const file = (name) => path.join(dir, name);
const LIMIT = '100000000';

const large = writePattern(file('large.jpg'), 4000, 3000);
const largeTurned = withExifOrientation(large, file('large-6.jpg'), 6);
const small = writePattern(file('small.png'), 300, 200);
const truncated = file('truncated.jpg');
fs.writeFileSync(truncated, fs.readFileSync(large).subarray(0, 20000));
const garbage = file('garbage.jpg');
fs.writeFileSync(garbage, 'not an image at all\n');
const document = file('document.pdf');
fs.writeFileSync(document, '%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n');

async function expectFailure(args, code, options) {
  const result = await runToolAsync('image_normalize_tool', args, options);
  assert.deepEqual(result, { status: 1, stdout: '', stderr: `${code}\n` }, `arguments ${JSON.stringify(args)}`);
}

// The one JSON line of a successful run.
function expectSuccess(args) {
  const result = runTool('image_normalize_tool', args);
  assert.equal(result.stderr, '', `arguments ${JSON.stringify(args)}`);
  assert.equal(result.status, 0);
  assert.match(result.stdout, /^[^\n]+\n$/);
  return JSON.parse(result.stdout);
}

describe('command line and error codes', { concurrency: 4 }, () => {
  const thumb = file('unused-thumb.png');
  const cases = [
    [[], 'IMAGE_ARGUMENTS_INVALID'],
    [[small], 'IMAGE_ARGUMENTS_INVALID'],
    [[small, thumb], 'IMAGE_ARGUMENTS_INVALID'],
    [[small, thumb, LIMIT, file('unused-full.png'), 'extra'], 'IMAGE_ARGUMENTS_INVALID'],
    // The limit is read before the image is opened.
    ...['0', '', 'abc', '-1', ' 100', '000'].map((limit) => [[file('missing.jpg'), thumb, limit], 'IMAGE_MEMORY_LIMIT']),
    [[small, thumb, '239999'], 'IMAGE_MEMORY_LIMIT'],
    [[file('missing.jpg'), thumb, LIMIT], 'IMAGE_DECODE_CORRUPT'],
    [[dir, thumb, LIMIT], 'IMAGE_DECODE_CORRUPT'],
    [[garbage, thumb, LIMIT], 'IMAGE_DECODE_CORRUPT'],
    [[truncated, thumb, LIMIT], 'IMAGE_DECODE_CORRUPT'],
    [[document, thumb, LIMIT], 'IMAGE_DECODE_CORRUPT'],
    [[small, path.join(dir, 'no-such-folder', 'thumb.png'), LIMIT], 'IMAGE_THUMBNAIL_WRITE_FAILED'],
  ];
  for (const [args, code] of cases) {
    test(`${JSON.stringify(args.map((a) => (a.startsWith(dir) ? path.basename(a) : a)))} -> ${code}`, () =>
      expectFailure(args, code));
  }
});

test('failed runs leave no file behind, temporary or not', () => {
  assert.deepEqual(fs.readdirSync(dir).filter((name) => name.includes('unused')), []);
});

describe('memory budget', () => {
  const cases = [
    ['47999999', 'IMAGE_MEMORY_LIMIT'],
    ['48000000', null],
    ['48000000 bytes', null], // leading digits count
    ['18446744073709551616', null], // past 64 bits: no limit
  ];
  for (const [limit, code] of cases) {
    test(`4000x3000 with byte limit ${JSON.stringify(limit)} -> ${code ?? 'passes'}`, async () => {
      const thumb = file(`budget-${limit.length}.png`);
      if (code) {
        await expectFailure([large, thumb, limit], code);
        assert.equal(fs.existsSync(thumb), false);
      } else {
        assert.deepEqual(expectSuccess([large, thumb, limit]),
          { width: 4000, height: 3000, orientation: 0, thumbnailWidth: 480, thumbnailHeight: 360 });
      }
    });
  }
});

describe('JSON fields and thumbnail sizes', () => {
  const cases = [
    { source: small, expect: [300, 200, 0, 300, 200], what: 'small image is not enlarged' },
    { source: largeTurned, expect: [3000, 4000, 6, 480, 640], what: 'quarter-turned 4000x3000' },
    { source: () => writePattern(file('wide.png'), 4000, 1000), expect: [4000, 1000, 0, 480, 120], what: 'wide' },
    { source: () => writePattern(file('tall.png'), 1000, 4000), expect: [1000, 4000, 0, 480, 1920], what: 'tall' },
    { source: () => writePattern(file('slim.png'), 400, 9000), expect: [400, 9000, 0, 91, 2048], what: '2048 cap' },
    { source: () => writePattern(file('pattern.gif'), 640, 480), expect: [640, 480, 0, 480, 360], what: 'GIF' },
    { source: () => writePattern(file('pattern.tif'), 640, 480), expect: [640, 480, 1, 480, 360], what: 'TIFF' },
    { source: () => writePattern(file('pattern.webp'), 640, 480), expect: [640, 480, 0, 480, 360], what: 'WebP' },
    {
      source: () => writeHeif(file('pattern.heic'), [writePattern(file('heif-in.png'), 640, 480)]),
      expect: [640, 480, 0, 480, 360],
      what: 'HEIF',
    },
  ];
  for (const { source, expect, what } of cases) {
    test(`${what} -> ${expect.join(', ')}`, () => {
      const input = typeof source === 'function' ? source() : source;
      const thumb = file(`thumb-${path.basename(input)}.png`);
      const full = file(`full-${path.basename(input)}.png`);
      const [width, height, orientation, thumbnailWidth, thumbnailHeight] = expect;
      assert.deepEqual(expectSuccess([input, thumb, LIMIT, full]),
        { width, height, orientation, thumbnailWidth, thumbnailHeight });
      assert.deepEqual(pngSize(thumb), { width: thumbnailWidth, height: thumbnailHeight });
      assert.deepEqual(pngSize(full), { width, height });
    });
  }
});

describe('EXIF orientation gives upright output', () => {
  // Stored 80x60, four colours; each orientation shows it turned or mirrored.
  const stored = writeQuadrants(file('quadrants.jpg'), 80, 60);
  const W = 80;
  const H = 60;
  // Stored position of a displayed point, per orientation.
  const storedPoint = {
    1: (x, y) => [x, y], 2: (x, y) => [W - 1 - x, y], 3: (x, y) => [W - 1 - x, H - 1 - y], 4: (x, y) => [x, H - 1 - y],
    5: (x, y) => [y, x], 6: (x, y) => [y, H - 1 - x], 7: (x, y) => [W - 1 - y, H - 1 - x], 8: (x, y) => [W - 1 - y, x],
  };
  const storedColour = ([x, y]) => QUADRANT_COLOURS[(y < H / 2 ? 0 : 2) + (x < W / 2 ? 0 : 1)];

  for (let orientation = 1; orientation <= 8; orientation++) {
    test(`orientation ${orientation}`, () => {
      const input = withExifOrientation(stored, file(`quadrants-${orientation}.jpg`), orientation);
      const thumb = file(`quadrants-${orientation}-thumb.png`);
      const full = file(`quadrants-${orientation}-full.png`);
      const turned = orientation >= 5;
      const [width, height] = turned ? [H, W] : [W, H];
      assert.deepEqual(expectSuccess([input, thumb, LIMIT, full]),
        { width, height, orientation, thumbnailWidth: width, thumbnailHeight: height });
      for (const output of [thumb, full]) {
        const image = rgbaImage(output);
        assert.deepEqual([image.width, image.height], [width, height]);
        for (const [fx, fy] of [[0.25, 0.25], [0.75, 0.25], [0.25, 0.75], [0.75, 0.75]]) {
          const [x, y] = [fx * width, fy * height];
          const expected = storedColour(storedPoint[orientation](x, y));
          assert.ok(near(image.at(x, y), [...expected, 255]),
            `${path.basename(output)} at ${x},${y}: ${image.at(x, y)} should be ${expected}`);
        }
      }
    });
  }
});

describe('files with several images', () => {
  // Image 0 is 300x200 red-green-blue-white; the primary image is the second, 160x120.
  const first = writeQuadrants(file('first.png'), 300, 200);
  const second = writePattern(file('second.png'), 160, 120);
  const multi = writeHeif(file('two-images.heic'), [first, second], 2);

  test('without the full-size output, the primary image is described and thumbnailed', () => {
    const thumb = file('multi-thumb.png');
    assert.deepEqual(expectSuccess([multi, thumb, LIMIT]),
      { width: 160, height: 120, orientation: 0, thumbnailWidth: 160, thumbnailHeight: 120 });
    assert.deepEqual(pngSize(thumb), { width: 160, height: 120 });
  });

  test('with it, the same image is described, thumbnailed and written', () => {
    const thumb = file('multi-thumb-4.png');
    const full = file('multi-full.png');
    assert.deepEqual(expectSuccess([multi, thumb, LIMIT, full]),
      { width: 160, height: 120, orientation: 0, thumbnailWidth: 160, thumbnailHeight: 120 });
    assert.deepEqual(pngSize(full), { width: 160, height: 120 });
  });

  test('the byte limit is checked against the primary image', async () => {
    await expectFailure([multi, file('multi-limit.png'), String(160 * 120 * 4 - 1)], 'IMAGE_MEMORY_LIMIT');
    expectSuccess([multi, file('multi-limit.png'), String(160 * 120 * 4)]);
  });
});

describe('output files', { skip: readOnlyTestsUnavailable('image_normalize_tool') }, () => {
  function readOnlyFolder(name) {
    const folder = path.join(dir, name);
    fs.mkdirSync(folder, { mode: 0o755 });
    return folder;
  }

  test('a thumbnail that cannot be written leaves nothing in the folder', async () => {
    const folder = readOnlyFolder('read-only-thumb');
    await withReadOnlyFolder(folder, (options) =>
      expectFailure([small, path.join(folder, 'thumb.png'), LIMIT], 'IMAGE_THUMBNAIL_WRITE_FAILED', options));
    assert.deepEqual(fs.readdirSync(folder), []);
  });

  test('a full image that cannot be written fails after the thumbnail, which stays', async () => {
    const folder = readOnlyFolder('read-only-full');
    const writable = path.join(dir, 'writable');
    fs.mkdirSync(writable, { mode: 0o777 });
    fs.chmodSync(writable, 0o777);
    const thumb = path.join(writable, 'kept-thumb.png');
    await withReadOnlyFolder(folder, (options) =>
      expectFailure([small, thumb, LIMIT, path.join(folder, 'full.png')], 'IMAGE_NORMALIZATION_FAILED', options));
    assert.deepEqual(fs.readdirSync(folder), []);
    assert.deepEqual(pngSize(thumb), { width: 300, height: 200 });
  });
});

// The colours at the centres of the four quadrants of an output image.
function quadrantColours(output) {
  const image = rgbaImage(output);
  return [[0.25, 0.25], [0.75, 0.25], [0.25, 0.75], [0.75, 0.75]].map(([fx, fy]) =>
    image.at(fx * image.width, fy * image.height).slice(0, 3));
}

describe('formats read through libvips\' loaders and FFmpeg\'s decoders', { concurrency: 4 }, () => {
  // An 80x60 four-colour pattern in each format; grey formats keep only its size.
  const quadrants = (name) => () => writeQuadrants(file(name), 80, 60);
  const cases = [
    ['BMP', quadrants('q.bmp')],
    ['Targa', quadrants('q.tga')],
    ['ICO', quadrants('q.ico')],
    ['CUR', () => icoToCur(writeQuadrants(file('c.ico'), 80, 60), file('q.cur'))],
    ['PPM', quadrants('q.ppm')],
    ['PFM', quadrants('q.pfm')],
    ['PGM', quadrants('q.pgm'), 'grey'],
    ['PBM', quadrants('q.pbm'), 'grey'],
    ['OpenEXR', quadrants('q.exr')],
    ['Radiance HDR', () => {
      run('vips', ['copy', writeQuadrants(file('hdr-in.png'), 80, 60), file('q.hdr')]);
      return file('q.hdr');
    }],
    ['DDS', () => writeDdsQuadrants(file('q.dds'), 80, 60)],
    ['PSD', () => writePsdQuadrants(file('q.psd'), 80, 60)],
    ['JPEG 2000', () => writeJpeg2000(file('q.jp2'), writeQuadrants(file('jp2-in.ppm'), 80, 60))],
    ['JPEG 2000 codestream', () => writeJpeg2000(file('q.j2k'), writeQuadrants(file('j2k-in.ppm'), 80, 60))],
  ];
  for (const [what, source, grey] of cases) {
    test(what, () => {
      const input = source();
      const thumb = file(`formats-${path.basename(input)}-thumb.png`);
      const full = file(`formats-${path.basename(input)}-full.png`);
      assert.deepEqual(expectSuccess([input, thumb, LIMIT, full]),
        { width: 80, height: 60, orientation: 0, thumbnailWidth: 80, thumbnailHeight: 60 });
      assert.deepEqual(pngSize(full), { width: 80, height: 60 });
      if (grey) return;
      for (const output of [thumb, full]) {
        quadrantColours(output).forEach((colour, i) =>
          assert.ok(near([...colour, 255], [...QUADRANT_COLOURS[i], 255]), `${path.basename(output)}: quadrant ${i} is ${colour}`));
      }
    });
  }

  test('the size limit is checked from the header, before anything is decoded', async () => {
    // A BMP header claiming 30000 x 30000 pixels, with no pixels behind it.
    const bmp = Buffer.from(fs.readFileSync(writeQuadrants(file('huge-in.bmp'), 8, 8)).subarray(0, 54));
    bmp.writeInt32LE(30000, 18);
    bmp.writeInt32LE(30000, 22);
    fs.writeFileSync(file('huge.bmp'), bmp);
    await expectFailure([file('huge.bmp'), file('huge-thumb.png'), '1000000000'], 'IMAGE_MEMORY_LIMIT');
    await expectFailure([file('huge.bmp'), file('huge-thumb.png'), '4000000000'], 'IMAGE_DECODE_CORRUPT');
  });

  const truncated = (name, source, length) => () => {
    fs.writeFileSync(file(name), fs.readFileSync(source()).subarray(0, length));
    return file(name);
  };
  const damaged = [
    ['truncated GIF', truncated('truncated.gif', () => writePattern(file('whole.gif'), 640, 480), 3000)],
    ['truncated BMP', truncated('truncated.bmp', quadrants('whole.bmp'), 3000)],
    ['truncated JPEG 2000', truncated('truncated.jp2',
      () => writeJpeg2000(file('whole.jp2'), writePattern(file('whole-jp2.ppm'), 640, 480)), 3000)],
  ];
  for (const [what, source] of damaged) {
    test(`${what} -> IMAGE_DECODE_CORRUPT`, () => expectFailure([source(), file(`${what}.png`), LIMIT], 'IMAGE_DECODE_CORRUPT'));
  }
});

describe('thumbnails come from the full-resolution image', () => {
  const cases = [
    ['JPEG 2000 64x64', () => writeJpeg2000(file('r64.jp2'), writePattern(file('r64.ppm'), 64, 64)), [64, 64, 64, 64]],
    ['JPEG 2000 640x480', () => writeJpeg2000(file('r640.jp2'), writePattern(file('r640.ppm'), 640, 480)),
      [640, 480, 480, 360]],
    ['JPEG 2000 in one grey band', () => {
      ffmpeg(['-f', 'lavfi', '-i', 'testsrc=s=256x100', '-frames:v', '1', '-pix_fmt', 'gray', file('grey.pgm')]);
      return writeJpeg2000(file('grey.jp2'), file('grey.pgm'));
    }, [256, 100, 256, 100]],
  ];
  for (const [what, source, [width, height, thumbnailWidth, thumbnailHeight]] of cases) {
    test(`${what}: thumbnail ${thumbnailWidth}x${thumbnailHeight}`, () => {
      const thumb = file(`levels-${what.replace(/\W+/g, '-')}.png`);
      assert.deepEqual(expectSuccess([source(), thumb, LIMIT]), { width, height, orientation: 0, thumbnailWidth, thumbnailHeight });
      assert.deepEqual(pngSize(thumb), { width: thumbnailWidth, height: thumbnailHeight });
    });
  }

  test('a planar TIFF with reduced-resolution overviews shows its full image, not an overview', () => {
    const tiff = writeTiffWithOverviews(file('overviews.tif'), 2048, 1536);
    const thumb = file('overviews-thumb.png');
    const full = file('overviews-full.png');
    assert.deepEqual(expectSuccess([tiff, thumb, LIMIT, full]),
      { width: 2048, height: 1536, orientation: 1, thumbnailWidth: 480, thumbnailHeight: 360 });
    for (const output of [thumb, full]) {
      assert.ok(quadrantColours(output).every((colour) => near([...colour, 255], [255, 0, 0, 255])),
        `${path.basename(output)} is the red full image`);
    }
  });
});

describe('real files that showed faults', { concurrency: 4 }, () => {
  const cases = [
    ['issue412.jp2', [256, 100, 0, 256, 100]],
    ['16bit.cropped.jp2', [64, 64, 0, 64, 64]],
    ['tiff_strip_planar_raw_with_overviews.tif', [278, 374, 1, 278, 374]],
    ['hopper.bmp', [128, 128, 0, 128, 128]],
    ['hopper.ico', [16, 16, 0, 16, 16]],
    ['hopper.psd', [128, 128, 0, 128, 128]],
    ['hopper.ppm', [128, 128, 0, 128, 128]],
  ];
  for (const [name, [width, height, orientation, thumbnailWidth, thumbnailHeight]] of cases) {
    test(name, { skip: reproSkip(name) }, async () => {
      const thumb = file(`real-${name}.png`);
      const full = file(`real-${name}-full.png`);
      const result = await runToolAsync('image_normalize_tool', [reproFile(name), thumb, LIMIT, full]);
      assert.equal(result.stderr, '');
      assert.deepEqual(JSON.parse(result.stdout), { width, height, orientation, thumbnailWidth, thumbnailHeight });
      assert.deepEqual(pngSize(full), { width, height });
    });
  }
});
