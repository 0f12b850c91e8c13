// Images written at test time with the ffmpeg and heif-enc tools: plain
// colour fields, four-colour quadrant patterns, EXIF orientation tags and
// HEIF files holding several images.
import fs from 'node:fs';
import { ffmpeg, run } from '../../common/test/tool_support.mjs';

// Colours of the quadrants of a pattern: top-left, top-right, bottom-left, bottom-right.
export const QUADRANT_COLOURS = [[255, 0, 0], [0, 255, 0], [0, 0, 255], [255, 255, 255]];

// A width x height image split into four coloured quadrants, in any format
// ffmpeg writes from the file name's extension.
export function writeQuadrants(file, width, height) {
  const pixels = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const colour = QUADRANT_COLOURS[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)];
      pixels.set(colour, (y * width + x) * 3);
    }
  }
  ffmpeg(['-f', 'rawvideo', '-pix_fmt', 'rgb24', '-s', `${width}x${height}`, '-i', '-', '-frames:v', '1',
    '-q:v', '2', file], pixels);
  return file;
}

// A test-pattern image of the given size (ffmpeg's testsrc).
export function writePattern(file, width, height, extra = []) {
  ffmpeg(['-f', 'lavfi', '-i', `testsrc=s=${width}x${height}`, '-frames:v', '1', ...extra, file]);
  return file;
}

// A copy of a JPEG with an EXIF segment carrying only the orientation tag.
export function withExifOrientation(jpegFile, target, orientation) {
  const jpeg = fs.readFileSync(jpegFile);
  if (jpeg.readUInt16BE(0) !== 0xffd8) throw new Error(`${jpegFile} is not a JPEG`);
  const tiff = Buffer.alloc(26);
  tiff.write('MM', 0, 'latin1');
  tiff.writeUInt16BE(42, 2);
  tiff.writeUInt32BE(8, 4); // first IFD
  tiff.writeUInt16BE(1, 8); // one entry
  tiff.writeUInt16BE(0x0112, 10); // Orientation
  tiff.writeUInt16BE(3, 12); // SHORT
  tiff.writeUInt32BE(1, 14);
  tiff.writeUInt16BE(orientation, 18);
  tiff.writeUInt32BE(0, 22); // no next IFD
  const payload = Buffer.concat([Buffer.from('Exif\0\0', 'latin1'), tiff]);
  const header = Buffer.alloc(4);
  header.writeUInt16BE(0xffe1, 0);
  header.writeUInt16BE(payload.length + 2, 2);
  fs.writeFileSync(target, Buffer.concat([jpeg.subarray(0, 2), header, payload, jpeg.subarray(2)]));
  return target;
}

// A HEIF file holding the given PNG images in order, optionally naming
// another one than the first as primary (1-based item id of the image).
export function writeHeif(target, pngFiles, primaryItem = 1) {
  run('heif-enc', ['-q', '90', '-o', target, ...pngFiles]);
  if (primaryItem !== 1) {
    const heif = fs.readFileSync(target);
    const box = heif.indexOf('pitm', 0, 'latin1');
    // pitm: size, type, version and flags, then the 16-bit item id.
    if (box < 4 || heif.readUInt16BE(box + 8) !== 1) throw new Error('unexpected HEIF layout');
    heif.writeUInt16BE(primaryItem, box + 8);
    fs.writeFileSync(target, heif);
  }
  return target;
}

// The quadrant pattern's pixels as RGBA rows, top row first.
function quadrantPixels(width, height) {
  const pixels = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const colour = QUADRANT_COLOURS[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)];
      pixels.set([...colour, 255], (y * width + x) * 4);
    }
  }
  return pixels;
}

// The quadrant pattern as an uncompressed 32-bit DirectDraw Surface (ffmpeg
// writes no DDS): a 128-byte header, then B, G, R, A pixels.
export function writeDdsQuadrants(file, width, height) {
  const header = Buffer.alloc(128);
  header.write('DDS ', 0, 'latin1');
  for (const [offset, value] of [[4, 124], [8, 0x100f], [12, height], [16, width], [20, width * 4], [76, 32],
    [80, 0x41], [88, 32], [92, 0x00ff0000], [96, 0x0000ff00], [100, 0x000000ff], [104, 0xff000000], [108, 0x1000]]) {
    header.writeUInt32LE(value, offset);
  }
  const rgba = quadrantPixels(width, height);
  for (let i = 0; i < rgba.length; i += 4) [rgba[i], rgba[i + 2]] = [rgba[i + 2], rgba[i]];
  fs.writeFileSync(file, Buffer.concat([header, rgba]));
  return file;
}

// The quadrant pattern as an uncompressed RGB Photoshop file (ffmpeg writes
// no PSD): header, three empty sections, then one plane per channel.
export function writePsdQuadrants(file, width, height) {
  const header = Buffer.alloc(26 + 12 + 2);
  header.write('8BPS', 0, 'latin1');
  header.writeUInt16BE(1, 4);
  header.writeUInt16BE(3, 12);
  header.writeUInt32BE(height, 14);
  header.writeUInt32BE(width, 18);
  header.writeUInt16BE(8, 22);
  header.writeUInt16BE(3, 24);
  const rgba = quadrantPixels(width, height);
  const planes = [0, 1, 2].map((c) => Buffer.from(Array.from({ length: width * height }, (_, i) => rgba[i * 4 + c])));
  fs.writeFileSync(file, Buffer.concat([header, ...planes]));
  return file;
}

// An ICO file turned into a CUR file: the same directory with type 2.
export function icoToCur(icoFile, target) {
  const bytes = fs.readFileSync(icoFile);
  bytes.writeUInt16LE(2, 2);
  fs.writeFileSync(target, bytes);
  return target;
}

// A JPEG 2000 file (.jp2, or a bare codestream for .j2k) of an image ffmpeg
// wrote as PPM or PGM, losslessly and without a colour transform, with
// opj_compress.
export function writeJpeg2000(file, netpbmFile) {
  run('opj_compress', ['-i', netpbmFile, '-o', file, '-mct', '0']);
  return file;
}

// A planar, stripped TIFF: a red full-resolution image followed by blue
// reduced-resolution overviews of half and a quarter of its size.
export function writeTiffWithOverviews(file, width, height) {
  const parts = [[width, height, 'red'], [width / 2, height / 2, 'blue'], [width / 4, height / 4, 'blue']].map(
    ([w, h, colour], i) => {
      const part = `${file}.${i}.tif`;
      ffmpeg(['-f', 'lavfi', '-i', `color=${colour}:s=${w}x${h}`, '-frames:v', '1', '-pix_fmt', 'rgb24', part]);
      return part;
    });
  run('tiffcp', ['-p', 'separate', '-r', '16', ...parts, file]);
  for (const directory of ['1', '2']) run('tiffset', ['-d', directory, '-s', '254', '1', file]);
  for (const part of parts) fs.rmSync(part);
  return file;
}
