// When the chat desk's refresh cycles run. At most one cycle runs at a time; a refresh asked for
// while one runs is not lost: the strongest of the requests made meanwhile (a full one over a
// messages-only one, a forced one over an unforced one) runs once right after, and whoever asked
// for it waits for that cycle's outcome. Automatic requests (the timer, the window becoming
// visible) are simply dropped while a cycle runs, as the next tick asks again.

// Merges two requests into one that does at least what each would have done.
export function strongest(a, b) {
  if (!a) return { sessions: b.sessions !== false, force: b.force === true };
  return { sessions: a.sessions || b.sessions !== false, force: a.force || b.force === true };
}

// `runCycle(options)` runs one cycle and resolves to its error text ("" when it succeeded).
export function createRefreshScheduler(runCycle) {
  let running = false;
  let owed = null; // {options, done: Promise, resolve}

  async function drain(options) {
    running = true;
    let result = '';
    try {
      result = await runCycle(options);
    } finally {
      running = false;
    }
    return result;
  }

  async function next() {
    while (owed && !running) {
      const { options, resolve } = owed;
      owed = null;
      let result = '';
      try {
        result = await drain(options);
      } catch (error) {
        result = error instanceof Error ? error.message : String(error);
      }
      resolve(result);
    }
  }

  return {
    get running() {
      return running;
    },
    // Resolves to the error text of the cycle that served the request ("" also when none ran).
    async request(options = {}, { automatic = false } = {}) {
      if (running) {
        if (automatic) return '';
        if (!owed) {
          let resolve;
          const done = new Promise((r) => {
            resolve = r;
          });
          owed = { options: strongest(null, options), done, resolve };
        } else {
          owed.options = strongest(owed.options, options);
        }
        return owed.done;
      }
      let result;
      try {
        result = await drain(strongest(null, options));
      } finally {
        // A request made during the cycle runs now; its askers wait on their own promise.
        Promise.resolve().then(next);
      }
      return result;
    },
    // Forgets a request that is owed (a product user change): its askers get "".
    drop() {
      if (owed) owed.resolve('');
      owed = null;
    },
  };
}
