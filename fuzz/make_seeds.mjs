// Writes the seed inputs of every fuzz target: small valid inputs of each
// parser, one file each, into <out>/<target>/.
//   node fuzz/make_seeds.mjs <out>
import { mkdirSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { ffmpeg } from '../scripts/test-support/fixtures.mjs';
import { join } from 'node:path';

const out = process.argv[2];
if (!out) {
  console.error('usage: make_seeds.mjs <out>');
  process.exit(2);
}

const seeds = {};
const add = (target, ...inputs) => (seeds[target] ??= []).push(...inputs.map((s) => Buffer.from(s)));

add('json',
  '{"a": 1, "b": [true, false, null], "c": {"d": "e\\u00e9\\n"}}',
  '[1.5, -2e10, 0x10, 010, "x\\e\\x41"]',
  '{key = "bare", trailing: [1, 2,],}',
  '"\\ud83d\\ude00"', '[[[[[[[[[[]]]]]]]]]]', '1e400');

add('config_file',
  'volume=50\nmute=yes\n# comment\n[fast]\nprofile-desc="Fast"\nspeed=2\n',
  '[a]\nprofile-cond=p["pause"]\nprofile-restore=copy\ntitle=A\n[b]\nprofile=a\n[default]\nloop-file=inf\n',
  'include=other.conf\n  --sub-font-size = 40  \ntitle="quoted # not comment"\n',
  '[protocol.http]\nvolume=10\n[extension.mkv]\nmute=no\n',
  'script-opts=a=b,c=d\nvf=crop=10:10\nalang=en,de\n',
  // Automatic profiles by protocol and extension, as qov.conf holds them.
  '[protocol.https]\nprofile-desc="web"\ncache=yes\n[protocol.file]\nprofile-restore=copy-equal\n',
  '[extension.MKV]\nsub-auto=fuzzy\n[extension.]\nmute=yes\n[extension.tar.gz]\nvolume=1\n',
  // Per-file configuration files (<file>.conf and a folder's qov.conf).
  'start=10\nsid=2\naid=no\nsub-delay=-0.5\n', 'use-filedir-conf=yes\nwatch-later-options=start,vf\n');

add('resume_file',
  'start=12.500000\n', '# /media/movie.mkv\nstart=3.000000\nvolume=50\nvf=%12%scale=1 2:3\n',
  '# redirect entry\n', '# redirect entry\n# /media\n', 'sub-delay=%3%0.5\nstart=%0%\nab-loop-a=%99%x\n',
  'osd-msg1=%5%a b c\nmute=yes\n[profile]\nstart=1\n');

add('ipc_request',
  '{"command":["get_property","volume"],"request_id":7}\n',
  '{"command":["set_property","pause",true],"async":true,"request_id":5}\n{"command":["client_name"]}\n',
  '{"command":{"name":"seek","target":5,"flags":"absolute"}}\n', 'set volume 50\n# comment\n\n',
  '{"command":["observe_property",1,"time-pos"]}\n{"request_id":"str","command":["ignore"]}\n',
  '{"command":[]}\n{"command":"x"}\n{bad json\n{"command":["print-text","a\\u00e9"]}');

add('ipc_live',
  '{"command":["expand-text","${osd-duration}"],"request_id":1}\n',
  '{"command":["set_property","osd-duration",250]}\n{"command":["get_property_string","osd-duration"]}\n',
  '{"command":["observe_property",3,"pause"]}\n{"command":["unobserve_property",3]}\n',
  '{"command":["request_log_messages","info"]}\n{"command":["enable_event","all"]}\nprint-text hi\n',
  '{"command":["quit"]}\n{"command":["run","true"]}\n{"command":{"name":"loadfile","url":"x"}}\n',
  '{"command":["ignore"],"async":true,"request_id":9}\n{"command":["abort","x"]}\n',
  '{"command":["set_property","log-file","x.log"]}\n{"command":["set_property_string","\\u006cog-file","y"]}\n');

const argv = (...args) => args.join('\n');
add('command_line',
  argv('--volume=50', 'file.mkv', '--mute'),
  argv('--{', '--title=x', 'a.mp4', 'b.mp4', '--}', 'c.mp4'),
  argv('-v', '--no-config', '--profile=fast', '--', '--not-an-option.mkv'),
  argv('--playlist-start=2', '--loop-playlist', 'x', '--start=+10', '--end=50%'),
  argv('--script-opts-append=k=v', '--alang-add=en', '--vf-add=format=nv12', 'f'));

add('command_parse',
  'seek 10', 'async no-osd set pause yes', 'cycle pause ; seek 5 # jump', 'show-text `|a "b" c|`',
  'print-text "a\\tb" \'c\'', 'seek 1 absolute keyframes extra', '["seek", "10", "absolute"]',
  '{"name": "seek", "target": 5, "flags": "absolute", "_flags": ["osd-bar"]}', '{"name": "run", "command": "x"}',
  'subprocess [a,b] yes 1MiB');

add('input_conf',
  'a quit\nb {menu} cycle pause # toggles\ng-p show-text x\n',
  '\xef\xbb\xbfdefault-bindings start\nCtrl++ add volume 1\n--a seek 5\n',
  'UNMAPPED ignore\nANY_UNICODE show-text any\nMBTN_LEFT_DBL cycle fullscreen\n',
  '0x41 quit\nShift+ENTER quit\nx\nNOKEY quit\ndefault-bindings stop\n');

add('property_expand',
  'Volume: ${volume}, paused ${pause}',
  '${?pause:yes}${!pause:no}${?none==x:eq} ${none:fallback ${title}}',
  '${info/codec} ${info/width} ${info/hidden:-} ${tracks/count} ${tracks/1/lang}',
  '${=volume} ${>volume} $$ $} ${raw:${volume}}', '${tracks} ${info}');

// Option rows are chosen by the first two bytes; pair a spread of rows with
// the value forms the option types read.
const values = ['yes', 'no', '50', '-1', '1.5', 'inf', '01:02:03.5', '+10', '-5%', '#ff000080',
  '1.0/0.5/0.25', 'red', '1920x1080+10-20', '50%x50%', 'a,b,"c,d"', 'k=v,k2=[v,2]', '5.1', 'stereo,mono',
  's16', 'nv12', 'help', 'auto', '[1,{"a":2}]', '1MiB', '0x7fffffff', 'all=v,ffmpeg=no'];
for (let row = 0; row < 600; row += 7) {
  const v = values[row % values.length];
  add('option_types', Buffer.concat([Buffer.from([row & 255, row >> 8]), Buffer.from(v)]));
}

const iconv = (text, to) => execFileSync('iconv', ['-f', 'utf-8', '-t', to], { input: text });
const cyr = 'Привет, мир\n1\n00:00:01,000 --> 00:00:02,000\n';
const withSelector = (sel, bytes) => Buffer.concat([Buffer.from([sel]), bytes]);
add('charset',
  withSelector(0, Buffer.from('plain ascii text\n')),
  withSelector(0, iconv(cyr, 'cp1251')),
  withSelector(3, iconv(cyr, 'cp1251')),
  withSelector(0, Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from('utf16 text', 'utf16le')])),
  withSelector(0, Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from('bom ü')])),
  withSelector(6, iconv('日本語のテキスト', 'shift_jis')),
  withSelector(7, iconv('中文文本', 'gb18030')),
  withSelector(0x21, Buffer.from('cut utf-8 \xe6\x97')),
  withSelector(5, Buffer.from('latin1 \xe9\xe8', 'latin1')));

add('terminal_input',
  '\x00\x1b[A\x1b[B\x1b[1;5C\x1bOP\x1b[15~', '\x01\x1b', '\x00\x1b[M !!\x1b[M#!!',
  '\x00\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80', '\x00\x01\x1ba\x1b[?1;2c', '\x01\x1b\x1b[D');

const bytes = (n) => Buffer.from(Array.from({ length: n }, (_, i) => (i * 7 + (i >> 8)) & 255));
// A received frame message: 124 bytes, then the audit trailer at 124.
const frameMessage = Buffer.alloc(240);
frameMessage.writeUInt32LE(0x80001413, 0);
frameMessage.writeUInt32LE(124, 4);
frameMessage.writeUInt32LE(0x5a545632, 20);
frameMessage.writeUInt32LE(1, 24);
frameMessage.write('camera-1', 40);
frameMessage.writeUInt32LE(52, 128);
add('frame_message', frameMessage);

add('streams',
  Buffer.concat([Buffer.from([0]), Buffer.from([0, 40, 1, 200, 2, 30, 3, 5, 4, 0, 0, 255, 2, 255, 0, 90]), bytes(3000)]),
  Buffer.concat([Buffer.from([0]), Buffer.from([3, 20, 0, 100, 4, 0, 1, 250, 0, 250, 2, 9, 0, 1, 3, 0]), bytes(900)]),
  '\x01http://h/a b?x=%41&y=\u00e9%', '\x01100%%%zz%4',
  '\x02# Netscape HTTP Cookie File\nhost\tFALSE\t/\tTRUE\t0\tname\tvalue\nshort\tline\n',
  '\x031KiB-+512', '\x034-+3', '\x0310-5', '\x03-', '\x04414243', '\x044x');

add('hdr_plus_t35',
  Buffer.from('0141e8480186a061a8186a09c4000250020006ff00', 'hex'),
  Buffer.from('00c0', 'hex'));

add('edit_lists',
  '# qov EDL v0\n!qrb_repeat\nclip.mp4,0,2\n',
  '# qov EDL v0\n!track_meta,lang=en\na.mkv,start=5,length=3,title=%3%x,y\n!new_stream\nb.wav\n',
  'FILE "a.wav" WAVE\n  TRACK 01 AUDIO\n    TITLE "One"\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 01:02:03\n');

// Small media files of a few containers, made by the ffmpeg tool.
const media = (...args) => ffmpeg(['-f', 'lavfi', ...args, 'pipe:1']);
add('lavf_demux',
  media('-i', 'sine=duration=0.05', '-c:a', 'pcm_s16le', '-f', 'wav'),
  media('-i', 'testsrc=size=32x32:rate=5:duration=0.4', '-c:v', 'mpeg4', '-f', 'matroska'),
  media('-i', 'testsrc=size=32x32:rate=5:duration=0.4', '-c:v', 'mpeg2video', '-f', 'mpegts'),
  '1\n00:00:01,000 --> 00:00:02,000\nline\n\n2\n00:00:03,000 --> 00:00:04,000\nnext\n');

add('mkv_demux',
  media('-i', 'testsrc=size=32x32:rate=5:duration=0.4', '-c:v', 'mpeg4', '-g', '2', '-f', 'matroska'),
  media('-i', 'sine=duration=0.1', '-c:a', 'flac', '-f', 'matroska'),
  media('-i', 'testsrc=size=16x16:rate=5:duration=0.4', '-c:v', 'libvpx-vp9', '-f', 'webm'));

// Subtitle text: the first byte is a mode flag (SDH "harder", regex plain).
add('sub_filter_sdh',
  '\x00MAN: Hello', '\x01Man: Hello', '\x00- [MUSIC]\\N- Yes', '\x00{\\i1}[MUSIC]{\\i0}',
  '\x00(WHISPERING) Hi (1984)', '\x00\uff08WIND\uff09 Go', '\x00JOHN: Run!\\NMARY: Why?');
add('sub_filter_regex', '\x01{\\b1}Ads here', '\x00see www.example.com', '\x00MAN: hi', '\x01{\\p1}m 0 0{\\p0}xyz');
add('webvtt_cue', 'cue-one\n\nHello there\r\n', '\r\nalign:start\r\nText\n', 'id\nHello');

// User shader files: the first line doubles as a size expression.
add('user_shader',
  'HOOKED.w 2 *\n//!HOOK MAIN\n//!BIND HOOKED\n//!WIDTH HOOKED.w 2 *\n//!HEIGHT HOOKED.h 2 *\n' +
    '//!WHEN HOOKED.w 1920 >\n//!DESC double\nvec4 hook() { return HOOKED_tex(HOOKED_pos); }\n',
  '//!TEXTURE LUT\n//!SIZE 2 1\n//!FORMAT rgba8\n//!FILTER NEAREST\n//!BORDER REPEAT\n00112233aabbccdd\n',
  '//!HOOK LUMA\n//!HOOK CHROMA\n//!BIND HOOKED\n//!BIND LUT\n//!SAVE OUT\n//!OFFSET ALIGN\n' +
    '//!COMPONENTS 2\n//!COMPUTE 16 16 8 8\nvoid hook() {}\n//!TEXTURE T\n//!SIZE 1 1 2\n//!FORMAT r16f\n00000000\n',
  'OUTPUT.h MAIN.height / 1 0 / !\n//!HOOK OUTPUT\n//!OFFSET 0.5 -0.5\n//!WIDTH OUTPUT.w 3 % 1 +\nx\n',
  '//!TEXTURE\n//!SIZE 4\n//!FORMAT r32ui\n//!FILTER LINEAR\n00\n//!HOOK SCALED\n');

for (const [target, inputs] of Object.entries(seeds)) {
  const dir = join(out, target);
  mkdirSync(dir, { recursive: true });
  inputs.forEach((bytes, n) => writeFileSync(join(dir, `seed-${String(n).padStart(3, '0')}`), bytes));
}
