// The program on a simulated external display: a 1920x1080 60 Hz display
// beside the built-in one, a full-screen output window on it, and the
// program provider bound to a keyed surface of that window, presented by the
// output view's display clock. Snapshots are what the display shows.
import { WIDTH, HEIGHT } from './program.mjs';

export const SURFACE_ID = 'demo:program-output';

export async function openProgramDisplay({ view, platform, programHandle }) {
  platform.resetWindowServer();
  platform.addDisplay({ builtin: true, width: 1512, height: 982 });
  const display = platform.addDisplay({ width: WIDTH, height: HEIGHT, refreshRate: 60, name: 'Program display' });
  const where = platform.displayInfo(display);
  const win = platform.createWindow({ x: where.x, y: where.y, width: WIDTH, height: HEIGHT, title: 'Program output' });
  const bound = view.bindFrameProviderSurface(SURFACE_ID, win.contentView, { x: 0, y: 0, width: WIDTH, height: HEIGHT },
    programHandle, display);
  if (!bound.ok) throw new Error(`the program could not be bound to the output window: ${bound.message}`);
  const shown = view.setKeyedNativeSurfaceVisible(SURFACE_ID, true);
  if (!shown.ok) throw new Error(`the program surface could not be shown: ${shown.message}`);
  let open = true;
  return {
    display,
    // What the display shows now: BGRA rows, top row first.
    snapshot: () => platform.renderDisplay(display),
    diagnostics: () => view.getNativeSurfaceDiagnostics().find((row) => row.id === SURFACE_ID) ?? null,
    // Removes the surface, which stops its presentation, and waits until the
    // display clock has been joined and the presentation retired.
    async close() {
      if (!open) return;
      open = false;
      view.removeKeyedNativeSurface(SURFACE_ID);
      while (view.getNativeRetirementDiagnostics().pending > 0) await new Promise((resolve) => setTimeout(resolve, 5));
    },
  };
}
