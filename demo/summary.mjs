// The summary printed at the end of a run.
import path from 'node:path';
import { SLOW_FPS } from './pacing.mjs';

export function summaryText({ options, clipFile, stillFile, files, interrupted, elapsed, source, program, encoder,
  recorder, presentation, governor, composedWhileRecording, takeTicks }) {
  const lines = [];
  lines.push(interrupted ? `Stopped by Ctrl-C after ${elapsed.toFixed(1)} s.` : `Ran ${elapsed.toFixed(1)} s.`);
  lines.push(`Sources: ${clipFile} (${source.width}x${source.height}, ${source.delivered} frames through the video source)`
    + ` and the still picture ${stillFile}.`);
  lines.push(`Program: ${program.submitted} frames composed at 1920x1080, ${program.slotUnavailable} without a free slot,`
    + ` longest composition ${(program.maximumComposeUs / 1000).toFixed(1)} ms.`);
  if (presentation) {
    const t = takeTicks;
    const share = (skipped, presented) => `${skipped} of ${presented} presented`
      + ` (${presented > 0 ? ((100 * skipped) / presented).toFixed(1) : '0.0'} %)`;
    lines.push(`Display: ${presentation.presented} frames presented, ${presentation.skippedGenerations} skipped,`
      + ` ${presentation.missed} late; skipped outside the takes: ${share(t.outsideSkipped, t.outsidePresented)},`
      + ` inside them: ${share(t.insideSkipped, t.insidePresented)}.`);
  }
  if (encoder) {
    const seconds = encoder.scheduled / 60;
    lines.push(`Encoder: ${encoder.encoded} H.264 frames (${seconds.toFixed(2)} s of video at 60 fps) from`
      + ` ${encoder.input} program frames; ${encoder.repeatedInput} repeated, ${encoder.discardedInput} dropped;`
      + ` encode speed ${elapsed > 0 ? (seconds / elapsed).toFixed(2) : '-'}x real time,`
      + ` at most ${(encoder.maxLatenessUs / 1000).toFixed(1)} ms late.`);
    // Ticks whose content changed are the ones the compositor composed (it
    // skips a tick where neither the clip nor a take moved) while the
    // encoder's clock ran; each encoded frame that repeats none is one of
    // them in the file.
    const own = encoder.encoded - encoder.repeatedInput;
    const t = takeTicks;
    lines.push(`Changed ticks while recording: ${composedWhileRecording} composed with new content, ${own} recorded`
      + ` as frames of their own${presentation ? `, ${presentation.skippedGenerations} skipped on the display` : ''};`
      + ` outside the takes ${t.outsideOwn} of ${t.outsideChanged}, inside them ${t.insideOwn} of ${t.insideChanged}.`);
    if (recorder.stats.leftOut > 0 || governor.slowSeconds > 0) {
      lines.push(`To keep the encoder's clock on this machine, ${recorder.stats.leftOut} composed frames were not`
        + ` recorded and the compositor ran at ${SLOW_FPS} fps for`
        + ` ${governor.slowSeconds.toFixed(1)} s.`);
    }
  }
  lines.push('Files written:');
  for (const file of [...files].sort()) lines.push(`  ${file}`);
  lines.push(`Look at ${path.join(options.out, 'dissolve.png')} for the program halfway through the dissolve,`
    + ` and play ${path.join(options.out, 'program.mp4')} for the whole program.`);
  return `${lines.join('\n')}\n`;
}
