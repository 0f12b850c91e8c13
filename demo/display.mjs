// The program on a simulated external display: a 1920x1080 60 Hz display
// beside the built-in one, a full-screen output window on it, and the
// program provider bound to a keyed surface of that window, presented by the
// output view's display clock. Snapshots are what the display shows.
import { WIDTH, HEIGHT } from './program.mjs';

export const SURFACE_ID = 'demo:program-output';

// The desk: a built-in display and, right of it with tops aligned unless
// `programOrigin` places it, the program display. Origins are Core
// Graphics' (top left of the main display, y down); without one the
// built-in display is the main display.
export const LAPTOP_DESK = { builtin: { width: 1512, height: 982 }, builtinOrigin: null, programOrigin: null };

// A window's Cocoa frame (origin at the bottom left of the main display, y
// up) covering the rectangle `cgBounds` of Core Graphics' display space.
export function cocoaFrameOf(cgBounds, mainDisplayHeight) {
  return { x: cgBounds.x, y: mainDisplayHeight - (cgBounds.y + cgBounds.height), width: cgBounds.width,
    height: cgBounds.height };
}

const placed = (origin) => (origin ? { cgOrigin: origin } : {});

export async function openProgramDisplay({ view, platform, programHandle, desk = LAPTOP_DESK }) {
  platform.resetWindowServer();
  const builtin = platform.addDisplay({ builtin: true, ...desk.builtin, ...placed(desk.builtinOrigin) });
  const display = platform.addDisplay({ width: WIDTH, height: HEIGHT, refreshRate: 60, name: 'Program display',
    ...placed(desk.programOrigin) });
  const main = [builtin, display].map((id) => platform.displayInfo(id)).find((d) => d.main);
  if (!main) throw new Error('no display lies at the origin of the display space, so none is the main display');
  const cocoaFrame = cocoaFrameOf(platform.displayInfo(display).cgBounds, main.cgBounds.height);
  const win = platform.createWindow({ cocoaFrame, title: 'Program output' });
  const bound = view.bindFrameProviderSurface(SURFACE_ID, win.contentView, { x: 0, y: 0, width: WIDTH, height: HEIGHT },
    programHandle, display);
  if (!bound.ok) throw new Error(`the program could not be bound to the output window: ${bound.message}`);
  const shown = view.setKeyedNativeSurfaceVisible(SURFACE_ID, true);
  if (!shown.ok) throw new Error(`the program surface could not be shown: ${shown.message}`);
  let open = true;
  return {
    display,
    // What the display shows now: BGRA rows, top row first, rendered off
    // this thread (a promise), so that the run goes on meanwhile.
    snapshot: () => platform.renderDisplayAsync(display),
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
