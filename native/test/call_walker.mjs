// Walks one plug-in's exports and the objects it hands out, calling each
// function with bad arguments and repeating and reordering the valid calls
// its fixture gives. A crash or abort ends the process; every other fault
// (a thrown value that is not an Error with a code or message, a code that
// changes between two equal calls, a promise where the fixture lists none or
// none for a valid call where it lists one, a promise that never settles, an
// export or method the fixture does not list) is collected in `failures`.
import { setTimeout as sleep } from 'node:timers/promises';
import { isMainThread } from 'node:worker_threads';

const longString = 'x'.repeat(100_000);

// The bad values, each sent alone and in each of six positions at once.
export const badValues = [
  ['undefined', undefined],
  ['null', null],
  ['an object', {}],
  ['an array', []],
  ['a function', () => {}],
  ['a string of 100,000 characters', longString],
  ['a Symbol', Symbol('bad')],
  ['a BigInt', 10n],
  ['an empty Buffer', Buffer.alloc(0)],
  ['a negative number', -1],
  ['NaN', NaN],
  ['1e308', 1e308],
];

const settleMs = 10_000;

function isHandedOut(value) {
  if (value === null || (typeof value !== 'object' && typeof value !== 'function')) return false;
  return !(Array.isArray(value) || ArrayBuffer.isView(value) || value instanceof Promise);
}

function functionNames(holder) {
  return Object.keys(holder).filter((k) => typeof holder[k] === 'function').sort();
}

export class CallWalker {
  constructor(fixture, context) {
    this.fixture = fixture;
    this.context = context;
    this.calls = 0;
    this.failures = [];
    this.pending = [];
  }

  fail(where, what) {
    this.failures.push(`${where}: ${what}`);
  }

  // The thrown value's code: `code` when it has one, else the message, which
  // is the code in the plug-ins whose errors carry none.
  codeOf(where, error) {
    if (!(error instanceof Error)) {
      this.fail(where, `threw ${typeof error} ${String(error)}, not an Error`);
      return undefined;
    }
    const code = error.code ?? error.message;
    if ((typeof code !== 'string' && typeof code !== 'number') || code === '')
      this.fail(where, `threw a ${error.name} with neither code nor message`);
    return `${error.name}:${code}`;
  }

  // One call, now; a promise it answers is settled later by settle().
  invoke(where, fn, self, args, entry, valid = false) {
    this.calls++;
    if (process.env.QRB_WALK_TRACE) process.stderr.write(`${where} ${args.length}\n`);
    let value;
    try {
      value = fn.apply(self, args);
    } catch (error) {
      return { code: this.codeOf(where, error) };
    }
    if (value instanceof Promise && !entry?.promise) this.fail(where, 'answered a promise the fixture does not list');
    if (valid && entry?.promise && !(value instanceof Promise))
      this.fail(where, `answered ${typeof value} ${String(value)}, not the promise the fixture lists`);
    if (value instanceof Promise) this.pending.push({ where, promise: value, entry });
    else this.inspect(where, value, entry);
    return { value };
  }

  // Waits for every promise made since the last settle.
  async settle() {
    const pending = this.pending.splice(0);
    await Promise.all(pending.map(async ({ where, promise, entry }) => {
      let timer;
      const late = new Promise((resolve) => { timer = setTimeout(resolve, settleMs, late); });
      try {
        const outcome = await Promise.race([promise, late]);
        if (outcome === late) this.fail(where, `promise unsettled after ${settleMs} ms`);
        else this.inspect(where, outcome, entry);
      } catch (error) {
        this.codeOf(`${where} (rejection)`, error);
      } finally {
        clearTimeout(timer);
      }
    }));
  }

  // A value with methods must be of the kind the fixture lists, with the same methods.
  inspect(where, value, entry) {
    if (!isHandedOut(value)) return;
    const methods = functionNames(value);
    if (methods.length === 0) return;
    const kind = entry?.returns && this.fixture.objects?.[entry.returns];
    if (!kind) {
      this.fail(where, `hands out an object with methods ${methods.join(', ')} that the fixture does not list`);
      return;
    }
    const listed = Object.keys(kind.methods).sort();
    if (methods.join() !== listed.join())
      this.fail(where, `hands out ${entry.returns} with methods ${methods.join(', ')}, the fixture lists ${listed.join(', ')}`);
  }

  validArgs(entry) {
    return entry.valid ? entry.valid(this.context) : [];
  }

  // Every function of `holder` must be listed in `entries` and every listed one present.
  checkListed(where, holder, entries) {
    const present = functionNames(holder);
    for (const name of present) if (!(name in entries)) this.fail(`${where}.${name}`, 'not listed in the fixture table');
    for (const name of Object.keys(entries)) if (!present.includes(name)) this.fail(`${where}.${name}`, 'listed but missing');
    return present.filter((name) => name in entries);
  }

  async badCalls(where, holder, entries) {
    for (const name of this.checkListed(where, holder, entries)) {
      const entry = entries[name];
      const fn = holder[name];
      const sets = [['no arguments', []]];
      for (const [label, value] of badValues) sets.push([label, [value]], [`${label} six times`, Array(6).fill(value)]);
      sets.push(['extra arguments', [...this.validArgs(entry), 'extra', {}, 7]]);
      for (const [label, args] of sets) {
        const call = `${where}.${name} with ${label}`;
        const first = this.invoke(call, fn, holder, args, entry);
        if (first.code === undefined) continue;
        const again = this.invoke(call, fn, holder, args, entry);
        if (again.code !== first.code) this.fail(call, `the same call threw ${first.code}, then ${again.code ?? 'nothing'}`);
      }
      await this.settle();
    }
  }

  // Each valid call twice and fifteen times in one tick.
  async repeats(where, holder, entries) {
    for (const name of Object.keys(entries)) {
      const entry = entries[name];
      if (typeof holder[name] !== 'function') continue;
      for (const times of [2, 15]) {
        for (let i = 0; i < times; i++)
          this.invoke(`${where}.${name} x${times}`, holder[name], holder, this.validArgs(entry), entry, true);
        await this.settle();
      }
    }
  }

  callNamed(where, holder, entries, name) {
    this.invoke(`${where}.${name}`, holder[name], holder, this.validArgs(entries[name]), entries[name], true);
  }

  // stop before start, start twice, every stop twice without waiting (a stop
  // while one is pending), dispose twice, then every method after dispose.
  async lifecycle(where, holder, entries, life) {
    if (!life) return;
    const stops = life.stop ?? [];
    for (const name of stops) this.callNamed(`${where} before start`, holder, entries, name);
    await this.settle();
    for (const name of life.start ?? []) {
      this.callNamed(`${where} start twice`, holder, entries, name);
      this.callNamed(`${where} start twice`, holder, entries, name);
    }
    await this.settle();
    for (let i = 0; i < 2; i++) for (const name of stops) this.callNamed(`${where} stop while stopping`, holder, entries, name);
    await this.settle();
    if (!life.dispose) return;
    this.callNamed(`${where} dispose twice`, holder, entries, life.dispose);
    this.callNamed(`${where} dispose twice`, holder, entries, life.dispose);
    for (const name of Object.keys(entries)) if (typeof holder[name] === 'function') this.callNamed(`${where} after dispose`, holder, entries, name);
    await this.settle();
  }

  async walkHolder(where, holder, entries, life) {
    await this.badCalls(where, holder, entries);
    await this.repeats(where, holder, entries);
    await this.lifecycle(where, holder, entries, life);
  }

  async walk(plugin) {
    const { fixture } = this;
    // The objects are made first, before the walk of the exports changes the plug-in's state.
    const objects = [];
    for (const [kind, object] of Object.entries(fixture.objects ?? {})) {
      const entry = fixture.exports[object.from];
      const instance = this.invoke(`${fixture.name}.${object.from}`, plugin[object.from], plugin, this.validArgs(entry), entry, true).value;
      if (isHandedOut(instance)) objects.push([kind, object, instance]);
      else if (!(object.mainThreadOnly && !isMainThread)) this.fail(`${fixture.name} ${kind}`, 'its fixture made no object');
    }
    await this.walkHolder(fixture.name, plugin, fixture.exports, fixture.lifecycle);
    for (const [kind, object, instance] of objects)
      await this.walkHolder(`${fixture.name} ${kind}`, instance, object.methods, object.lifecycle);
    // Deliveries and finalisers of what the walk made run before the report.
    await sleep(50);
    return { calls: this.calls, failures: this.failures };
  }
}
