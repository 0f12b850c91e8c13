// The example host: `./run demo [--input FILE] [--seconds N] [--out DIR]`.
// Puts a program picture made from a clip and a still picture, with three
// animated takes, through the studio's plug-ins and records it.
import { parseOptions, checkInput, prepareOutput, UsageError } from './options.mjs';
import { makeClip, makeStill, probeVideo } from './media.mjs';
import { loadPlugins } from './plugins.mjs';
import { runHost, InputError } from './host.mjs';
import { summaryText } from './summary.mjs';

const INTERRUPTED_STATUS = 130;

async function main(argv) {
  const options = parseOptions(argv);
  if (options.input) checkInput(options.input);
  prepareOutput(options.out);
  const clipFile = options.input ?? await makeClip(options.out);
  const video = await probeVideo(clipFile);
  const stillFile = await makeStill(options.out);
  const plugins = loadPlugins();

  // Ctrl-C ends the run early but still in order; a second one gives up at once.
  let interrupted = false;
  process.on('SIGINT', () => {
    if (interrupted) process.exit(INTERRUPTED_STATUS);
    interrupted = true;
    process.stderr.write('\ndemo: stopping (Ctrl-C again to quit at once)\n');
  });

  let result;
  try {
    result = await runHost({ options, clipFile, video, stillFile, plugins, interrupted: () => interrupted });
  } catch (e) {
    if (e instanceof InputError && options.input) throw new UsageError(`--input ${options.input}: ${e.message}`);
    throw e;
  }
  process.stdout.write(summaryText({ options, clipFile, stillFile, ...result }));
  return result.interrupted ? INTERRUPTED_STATUS : 0;
}

main(process.argv.slice(2)).then((status) => { process.exitCode = status; }, (e) => {
  process.stderr.write(`demo: ${e?.message ?? e}\n`);
  process.exitCode = e instanceof UsageError ? 2 : 1;
});
