// Transitions in the real plug-in: each of the ten ids changes the program
// picture over its course as it should, a deferred dissolve waits for begin,
// and the transaction ids follow.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { compositorModule, probe, sleep, waitFor, solidSource, pixel, frameFor, W, H } from './compositor_support.mjs';

// Old scene red, new scene blue: "newness" of a pixel is its blue share.
const isNew = (p) => p[2] > 200 && p[0] < 55;
const isOld = (p) => p[0] > 200 && p[2] < 55;

// At an intermediate frame (progress strictly inside 0..1), what each kind shows.
const MIDDLE = {
  dissolve: (f) => { const p = pixel(f, 32, 18); return p[0] > 30 && p[2] > 30; },
  'fade-black': (f) => { const p = pixel(f, 32, 18); return p[0] + p[2] < 200; },
  'wipe-left': (f) => isNew(pixel(f, 0, 18)) && isOld(pixel(f, W - 1, 18)),
  'wipe-right': (f) => isNew(pixel(f, W - 1, 18)) && isOld(pixel(f, 0, 18)),
  'wipe-up': (f) => isNew(pixel(f, 32, 0)) && isOld(pixel(f, 32, H - 1)),
  'wipe-down': (f) => isNew(pixel(f, 32, H - 1)) && isOld(pixel(f, 32, 0)),
  iris: (f) => isNew(pixel(f, 32, 18)) && isOld(pixel(f, 0, 0)),
  blinds: (f) => isNew(pixel(f, 1, 18)) && isOld(pixel(f, 5, 18)) && isNew(pixel(f, 7, 18)),
  zoom: (f) => isNew(pixel(f, 32, 18)) && isOld(pixel(f, 0, 0)),
};

async function runTransition(id) {
  const c = compositorModule.createInstance();
  const red = solidSource(255, 0, 0);
  const blue = solidSource(0, 0, 255);
  c.start(red.handle(), null, W, H, 60, { frameToken: 1 });
  await frameFor(c, 1);
  const answer = c.start(blue.handle(), null, W, H, 60, { frameToken: 2, transitionId: id, durationMs: 1000, transactionId: 11 });
  const frames = [];
  const end = Date.now() + 2200;
  let lastGeneration = 0;
  while (Date.now() < end) {
    const f = probe.readFrame(c.getHandle());
    if (f && f.generation !== lastGeneration && c.frameToken(f.generation) === 2) {
      frames.push(f);
      lastGeneration = f.generation;
    }
    await sleep(4);
  }
  const d = c.diagnostics();
  c.stop();
  return { answer, frames, d };
}

test('each transition id changes the picture over its course', async () => {
  const ids = ['cut', ...Object.keys(MIDDLE)];
  const runs = await Promise.all(ids.map(runTransition));
  ids.forEach((id, i) => {
    const { answer, frames, d } = runs[i];
    assert.ok(frames.length > 0, id);
    const final = frames[frames.length - 1];
    assert.ok(isNew(pixel(final, 0, 0)) && isNew(pixel(final, 32, 18)), `${id} ends on the new scene`);
    if (id === 'cut') {
      assert.equal(answer.transitionArmed, false);
      assert.ok(frames.every((f) => isNew(pixel(f, 32, 18))), 'a cut shows the new scene at once');
      return;
    }
    assert.equal(answer.transitionArmed, true, id);
    assert.ok(frames.length >= 3, `${id}: ${frames.length} frames during the transition`);
    assert.ok(frames.some(MIDDLE[id]), `${id} shows its intermediate picture`);
    assert.equal(d.lastArmedTransactionId, 11);
    assert.equal(d.lastCompletedTransactionId, 11, `${id} completed`);
    assert.equal(d.transitionActive, false);
  });
});

test('a deferred dissolve stays on the outgoing scene until begin', async () => {
  const c = compositorModule.createInstance();
  const red = solidSource(255, 0, 0);
  const blue = solidSource(0, 0, 255);
  c.start(red.handle(), null, W, H, 60, { frameToken: 1 });
  const first = await frameFor(c, 1);
  c.accept(1);
  const armed = c.start(blue.handle(), null, W, H, 60,
    { frameToken: 2, transitionId: 'dissolve', durationMs: 300, transactionId: 21, deferTransition: true });
  assert.equal(armed.transitionArmed, true);
  assert.equal(armed.sourceChanged, true);
  const waiting = await frameFor(c, 2);
  await sleep(200);
  assert.ok(isOld(pixel(probe.readFrame(c.getHandle()), 32, 18)), 'still the outgoing scene');
  let d = c.diagnostics();
  assert.equal(d.transitionPending, true);
  assert.equal(d.lastCompletedTransactionId, 0);
  // Committed frames keep showing the accepted scene, composed for token 1.
  const committed = probe.readFrame(c.getCommittedHandle());
  assert.ok(isOld(pixel(committed, 32, 18)));
  assert.equal(c.frameToken(committed.generation), 1);
  assert.equal(d.committedGeneration, committed.generation);
  assert.equal(c.acceptTransition(3, null), false, 'another token begins nothing');

  // acceptTransition with the frame reserved for the token begins it.
  const r = c.reserve(2, (await frameFor(c, 2)).generation);
  assert.throws(() => c.acceptTransition(2, c.getHandle()), { message: 'PROGRAM_READY_PIXELS_MISMATCH' });
  assert.equal(c.acceptTransition(2, r), true);
  assert.equal(c.acceptTransition(2, r), false, 'already begun');
  c.releaseReservation(r);
  await waitFor('the transition to end', () => c.diagnostics().lastCompletedTransactionId === 21);
  d = c.diagnostics();
  assert.equal(d.transitionActive, false);
  assert.ok(isNew(pixel(probe.readFrame(c.getHandle()), 32, 18)));
  await waitFor('committed frames of the new scene',
    () => isNew(pixel(probe.readFrame(c.getCommittedHandle()), 32, 18)));
  assert.ok(first.generation > 0);

  // begin() alone does the same for the next deferred transition.
  const green = solidSource(0, 255, 0);
  c.start(green.handle(), null, W, H, 60,
    { frameToken: 3, transitionId: 'wipe-left', durationMs: 200, transactionId: 22, deferTransition: true });
  await frameFor(c, 3);
  await sleep(100);
  assert.ok(isNew(pixel(probe.readFrame(c.getHandle()), 32, 18)), 'still blue before begin');
  c.begin();
  await waitFor('the wipe to end', () => c.diagnostics().lastCompletedTransactionId === 22);
  assert.deepEqual(pixel(probe.readFrame(c.getHandle()), 32, 18), [0, 255, 0]);
  c.stop();
});

test('transaction ids: waiting for a source, re-arming and arming on the next source', async () => {
  const c = compositorModule.createInstance();
  const a = solidSource(255, 0, 0);
  const b = solidSource(0, 0, 255);
  c.start(a.handle(), null, W, H, 60);
  const armed = c.start(b.handle(), null, W, H, 60,
    { transitionId: 'wipe-left', durationMs: 400, transactionId: 7, deferTransition: true });
  assert.equal(armed.transitionArmed, true);
  assert.equal(c.diagnostics().lastArmedTransactionId, 7);
  const repeat = c.start(b.handle(), null, W, H, 60, { transitionId: 'wipe-left', durationMs: 400, transactionId: 7,
    deferTransition: true });
  assert.equal(repeat.transitionArmed, true);
  assert.equal(repeat.transitionWaitingForSource, false);
  const wait = c.start(b.handle(), null, W, H, 60, { transitionId: 'dissolve', durationMs: 400, transactionId: 8,
    transform: { rotate: 90 } });
  assert.equal(wait.transitionWaitingForSource, true);
  assert.equal(wait.configurationChanged, false);
  const next = c.start(a.handle(), null, W, H, 60, { transitionId: 'dissolve', durationMs: 400, transactionId: 8 });
  assert.equal(next.transitionArmed, true);
  assert.equal(c.diagnostics().activeTransactionId, 8);
  const cut = c.start(b.handle(), null, W, H, 60, { transitionId: 'dissolve', durationMs: -10, transactionId: 9 });
  assert.equal(cut.transitionArmed, false);
  assert.equal(c.diagnostics().transitionActive, false);
  c.stop();
});
