// Small PDF files written at test time: pages with a media box, an optional
// crop box and rotation, and content drawn as filled rectangles.
import fs from 'node:fs';
import { run } from '../../common/test/tool_support.mjs';

// A PDF text string in UTF-16BE with its byte-order mark, as hexadecimal.
export function textString(text) {
  const units = [0xfeff, ...Array.from({ length: text.length }, (_, i) => text.charCodeAt(i))];
  return `<${units.map((u) => u.toString(16).padStart(4, '0')).join('')}>`;
}

// pages: [{ media: [x0, y0, x1, y1], crop?, rotate?, rects?: [{ rgb: [r, g, b], box: [x, y, w, h] }] }]
export function writePdf(file, pages, { title } = {}) {
  const objects = [];
  const add = (body) => objects.push(body) && objects.length;
  const catalog = add(null);
  const pageTree = add(null);
  const kids = pages.map((page) => {
    const content = (page.rects ?? [])
      .map(({ rgb, box }) => `${rgb.join(' ')} rg ${box.join(' ')} re f`)
      .join('\n');
    const stream = add(`<< /Length ${Buffer.byteLength(content)} >>\nstream\n${content}\nendstream`);
    let extra = '';
    if (page.crop) extra += ` /CropBox [${page.crop.join(' ')}]`;
    if (page.rotate !== undefined) extra += ` /Rotate ${page.rotate}`;
    return add(`<< /Type /Page /Parent ${pageTree} 0 R /MediaBox [${page.media.join(' ')}]${extra} /Contents ${stream} 0 R >>`);
  });
  objects[catalog - 1] = `<< /Type /Catalog /Pages ${pageTree} 0 R >>`;
  objects[pageTree - 1] = `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count ${kids.length} >>`;
  const info = title === undefined ? 0 : add(`<< /Title ${textString(title)} >>`);

  let text = '%PDF-1.4\n';
  const offsets = objects.map((body, i) => {
    const offset = Buffer.byteLength(text);
    text += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return offset;
  });
  const xref = Buffer.byteLength(text);
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) text += `${String(offset).padStart(10, '0')} 00000 n \n`;
  text += `trailer\n<< /Size ${objects.length + 1} /Root ${catalog} 0 R${info ? ` /Info ${info} 0 R` : ''} >>\n`;
  text += `startxref\n${xref}\n%%EOF\n`;
  fs.writeFileSync(file, text, 'latin1');
  return file;
}

// A copy of a PDF that needs userPassword to be opened (qpdf, AES-256).
export function encryptPdf(source, target, userPassword, ownerPassword = 'owner') {
  run('qpdf', ['--encrypt', userPassword, ownerPassword, '256', '--', source, target]);
  return target;
}

// A PDF written from its numbered objects: objects[i] is object i + 1, either
// a dictionary's text or { dict, stream } for a stream (its /Length is
// added). Object 1 is the catalog; info, when given, is the text of the
// document information dictionary. Text is written byte for byte (latin1).
export function writeObjectsPdf(file, objects, { info } = {}) {
  const bodies = objects.map((object) => {
    if (typeof object === 'string') return object;
    const length = Buffer.byteLength(object.stream, 'latin1');
    return `${object.dict.replace(/>>\s*$/, ` /Length ${length} >>`)}\nstream\n${object.stream}\nendstream`;
  });
  if (info !== undefined) bodies.push(info);
  let text = '%PDF-1.7\n';
  const offsets = bodies.map((body, i) => {
    const offset = Buffer.byteLength(text, 'latin1');
    text += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return offset;
  });
  const xref = Buffer.byteLength(text, 'latin1');
  text += `xref\n0 ${bodies.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) text += `${String(offset).padStart(10, '0')} 00000 n \n`;
  const infoRef = info === undefined ? '' : ` /Info ${bodies.length} 0 R`;
  text += `trailer\n<< /Size ${bodies.length + 1} /Root 1 0 R${infoRef} >>\nstartxref\n${xref}\n%%EOF\n`;
  fs.writeFileSync(file, text, 'latin1');
  return file;
}

// The catalog and page tree of a one-page document whose page is object 3,
// followed by its content stream (object 4) and the given objects (5 on).
export function onePagePdf(file, { media = [0, 0, 200, 200], resources = '<< >>', content, objects = [], info }) {
  return writeObjectsPdf(file, [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    `<< /Type /Page /Parent 2 0 R /MediaBox [${media.join(' ')}] /Resources ${resources} /Contents 4 0 R >>`,
    { dict: '<< >>', stream: content },
    ...objects,
  ], { info });
}

// A Type 3 font whose glyph draws with a second Type 3 font, whose glyph
// fills text with a tiling pattern that draws with the first font again.
export function type3CyclePdf(file) {
  return onePagePdf(file, {
    media: [0, 0, 600, 840],
    resources: '<< /Font << /A 5 0 R >> >>',
    content: 'BT 1 0 0 1 100 500 Tm 2 Tr /A 20 Tf 20 20 Td 50 Tw (ab) Tj ET',
    objects: [
      '<< /Type /Font /Subtype /Type3 /FontBBox [0 0 750 750] /FontMatrix [0.01 0 0 0.01 0 0] /CharProcs << /rect 6 0 R /triangle 7 0 R >> /Encoding << /Type /Encoding /Differences [97 /rect /triangle] >> /FirstChar 97 /LastChar 98 /Widths [1000 1000] /Resources << /Font << /B 8 0 R >> >> >>',
      { dict: '<< >>', stream: '1000 0 d0 20 w 1 0 0 RG 0 0 750 750 re s BT /B 50 Tf (ccc) Tj ET' },
      { dict: '<< >>', stream: '1000 0 d0 20 w 0 1 0 RG 0 0 m 375 750 l 750 0 l s' },
      '<< /Type /Font /Subtype /Type3 /FontBBox [0 0 750 750] /FontMatrix [0.004 0 0 0.004 0 0] /CharProcs << /c 9 0 R >> /Encoding << /Type /Encoding /Differences [99 /c] >> /FirstChar 99 /LastChar 99 /Widths [900] /Resources << /Font << /H 10 0 R >> /Pattern << /P 11 0 R >> >> >>',
      { dict: '<< >>', stream: '900 0 d0 2 Tr 10 w 0 0 1 RG /Pattern cs /P scn BT /H 60 Tf 30 0 0 30 15 15 Tm -3 Tc (ab) Tj ET' },
      '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
      { dict: '<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 2 /BBox [0 0 60 60] /Matrix [0.9 0 0 0.9 0 0] /XStep 55 /YStep 32 /Resources << /Font << /A 5 0 R >> >> >>', stream: 'BT /A 4 Tf 10 0 0 10 1 1 Tm 1 0 1 rg (ba) Tj ET' },
    ],
  });
}

// A page of function-based shadings (ShadingType 1) in grey and RGB, with
// smooth, discontinuous and fast-changing functions, one of them turned.
export function functionShadingPdf(file) {
  const cells = [
    ['DeviceGray', '0 1 0 1', '170 0 0 170 30 582', 'pop', '0 1'],
    ['DeviceGray', '0 1 0 1', '170 0 0 170 230 582', 'add 2 div', '0 1'],
    ['DeviceRGB', '0 1 0 1', '170 0 0 170 430 582', '0', '0 1 0 1 0 1'],
    ['DeviceGray', '0 1 0 1', '170 0 0 170 30 382', '0.5 sub exch 0.5 sub dup mul exch dup mul add sqrt 2 sqrt mul', '0 1'],
    ['DeviceGray', '0 100 0 100', '1.7 0 0 1.7 230 382', 'pop 100 div', '0 1'],
    ['DeviceRGB', '0 1 0 1', '85 85 -85 85 515 382', '2 copy mul', '0 1 0 1 0 1'],
    ['DeviceGray', '0 1 0 1', '170 0 0 170 30 182', '4 mul floor exch 4 mul floor add 2 mod', '0 1'],
    ['DeviceGray', '0 1 0 1', '170 0 0 170 230 182', 'dup mul exch dup mul add sqrt 1440 mul sin 1 add 2 div', '0 1'],
    ['DeviceRGB', '0 1 0 1', '170 0 0 170 430 182',
      '2 copy add 90 mul sin dup mul 3 1 roll 180 mul sin dup mul exch 180 mul sin dup mul 3 1 roll exch', '0 1 0 1 0 1'],
  ];
  const corners = [[30, 582], [230, 582], [430, 582], [30, 382], [230, 382], [430, 382], [30, 182], [230, 182], [430, 182]];
  return onePagePdf(file, {
    media: [0, 0, 612, 792],
    resources: `<< /Shading << ${cells.map((_, i) => `/S${i} ${5 + i} 0 R`).join(' ')} >> >>`,
    content: corners.map(([x, y], i) => `q ${x} ${y} 170 170 re W n /S${i} sh Q`).join('\n'),
    objects: [
      ...cells.map(([space, domain, matrix], i) =>
        `<< /ShadingType 1 /ColorSpace /${space} /Domain [${domain}] /Matrix [${matrix}] /Function ${5 + cells.length + i} 0 R >>`),
      ...cells.map(([, domain, , code, range]) =>
        ({ dict: `<< /FunctionType 4 /Domain [${domain}] /Range [${range}] >>`, stream: `{ ${code} }` })),
    ],
  });
}

// A page whose form draws a form twice, which draws a form twice, and so on
// depth times: 2^depth fills, more work than any page may take.
export function exponentialFormsPdf(file, depth = 48) {
  const forms = Array.from({ length: depth + 1 }, (_, k) => (k < depth
    ? { dict: `<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /XObject << /N ${6 + k} 0 R >> >> >>`, stream: '/N Do /N Do' }
    : { dict: '<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] >>', stream: '0 0 1 1 re f' }));
  return onePagePdf(file, { resources: '<< /XObject << /X 5 0 R >> >>', content: '/X Do', objects: forms });
}
