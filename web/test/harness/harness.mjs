// Browser harness for the page tests. Pages load from the asset server (tests/web/), which serves
// the asset table the build embedded, with the real content-security policy on every response.
// Every other request is answered here (marketplace CDN pictures, from a local PNG) or aborted
// and reported, and Chromium runs with its own networking off: nothing leaves the machine.
//
// Each window gets a scripted bridge shaped like the shell's: __STALLHAND__.invoke('request',
// {action, payload}) resolves to the JSON answer or rejects with the core's error text;
// listen(event, callback) resolves to an unlisten function and calls back with {event, payload};
// window.label; window.onCloseRequested(handler). A trap fails the test on any
// securitypolicyviolation, page error, console error or request that would leave the machine.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

import { loadScenario } from './recorded.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const webDir = path.resolve(here, '..', '..');
const sourceDir = path.resolve(webDir, '..');
const PICTURE = readFileSync(path.join(here, '..', 'fixtures', 'picture.png'));

// The marketplace's image CDN domains and their subdomains, over https.
const CDN_DOMAINS = ['alicdn.com', 'taobaocdn.com'];

// Files the shell page refers to that later work adds. Until the
// build embeds one, the harness answers it with an empty sheet; once it is embedded, its entry
// here fails the test so that it is taken out.
const NOT_YET_BUILT = new Map([]);

export const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--font-render-hinting=none',
];

function isCdnPicture(url) {
  if (url.protocol !== 'https:') return false;
  return CDN_DOMAINS.some((d) => url.hostname === d || url.hostname.endsWith(`.${d}`));
}

// Starts the asset server tool and answers its origin ("http://127.0.0.1:PORT").
async function startAssetServer() {
  const tool = process.env.STALLHAND_ASSET_SERVER;
  if (!tool) throw new Error('STALLHAND_ASSET_SERVER names no asset server (run the tests through CTest)');
  const child = spawn(tool, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const origin = await new Promise((resolve, reject) => {
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`asset server exited with ${code}`)));
    lines.once('line', (line) => resolve(line.trim()));
  });
  return { origin, stop: () => child.stdin.end() };
}

export async function startHarness() {
  const server = await startAssetServer();
  const browser = await chromium.launch({
    executablePath: process.env.STALLHAND_CHROMIUM || '/usr/bin/chromium',
    args: CHROMIUM_FLAGS,
  });
  return new Harness(browser, server);
}

class Harness {
  constructor(browser, server) {
    this.browser = browser;
    this.server = server;
    this.origin = server.origin;
  }

  // A set of windows that share storage, as the application's windows do.
  async newContext({ viewport = { width: 1380, height: 900 }, reducedMotion, forcedColors } = {}) {
    const context = await this.browser.newContext({ viewport, reducedMotion, forcedColors, locale: 'zh-CN' });
    const windows = new Windows(this, context);
    await windows.setUp();
    return windows;
  }

  async close() {
    await this.browser.close();
    this.server.stop();
  }
}

// One held answer: the call waits until `release()`; `called` resolves when it has arrived.
class Hold {
  constructor(action) {
    this.action = action;
    this.called = new Promise((resolve) => {
      this.arrived = resolve;
    });
    this.released = new Promise((resolve) => {
      this.release = resolve;
    });
  }
}

class Windows {
  constructor(harness, context) {
    this.harness = harness;
    this.context = context;
    this.clock = context.clock;
    this.pages = new Map(); // label -> page
    this.calls = []; // {label, action, payload}
    this.failures = [];
    this.pictures = []; // CDN pictures answered from the local PNG
    this.answers = new Map(); // action -> value | (payload, call) => value; thrown text = error
    this.holds = [];
    // Whether answers reach the page frozen, objects and arrays all the way down: a page that
    // changes what the core answered fails with a page error.
    this.frozenAnswers = false;
  }

  async setUp() {
    const { origin } = this.harness;
    await this.context.route('**/*', (route) => {
      const url = new URL(route.request().url());
      if (url.origin === origin && NOT_YET_BUILT.has(url.pathname)) return this.notYetBuilt(route, url.pathname);
      if (url.origin === origin) return route.continue();
      if (isCdnPicture(url)) {
        this.pictures.push(url.href);
        return route.fulfill({ status: 200, contentType: 'image/png', body: PICTURE });
      }
      this.failures.push(`request leaving the machine: ${url.href}`);
      return route.abort('blockedbyclient');
    });
    await this.context.exposeBinding('__harnessInvoke', (source, message) => this.invoke(source.page, message));
    await this.context.exposeBinding('__harnessReport', (source, report) => {
      this.failures.push(`${this.labelOf(source.page)}: ${report}`);
    });
  }

  async notYetBuilt(route, pathname) {
    const response = await route.fetch();
    if (response.status() !== 404) {
      this.failures.push(`${pathname} is embedded now: take it out of the harness's NOT_YET_BUILT`);
      return route.fulfill({ response });
    }
    return route.fulfill({ status: 200, contentType: NOT_YET_BUILT.get(pathname), body: '' });
  }

  labelOf(page) {
    for (const [label, p] of this.pages) if (p === page) return label;
    return '?';
  }

  // Answers `action` with a value, or with what a function of (payload, call) returns; a
  // function that throws a string makes the call fail with that text.
  answer(action, value) {
    this.answers.set(action, value);
  }

  // Answers each action of a scenario as the core answered it when recorded (or with its
  // provisional answer): successive calls of one action take its steps in order, the last again.
  useScenario(name) {
    const byAction = new Map();
    for (const step of loadScenario(name)) {
      if (!byAction.has(step.action)) byAction.set(step.action, []);
      byAction.get(step.action).push(step);
    }
    for (const [action, steps] of byAction) {
      let next = 0;
      this.answers.set(action, () => {
        const step = steps[Math.min(next, steps.length - 1)];
        next += 1;
        if ('error' in step) throw step.error;
        return step.answer;
      });
    }
  }

  // Makes `action` fail with the core's error text.
  fail(action, text) {
    this.answers.set(action, () => {
      throw text;
    });
  }

  // Holds the next call of `action` until the returned hold is released.
  hold(action) {
    const hold = new Hold(action);
    this.holds.push(hold);
    return hold;
  }

  async invoke(page, { command, args }) {
    const label = this.labelOf(page);
    if (command !== 'request') return { error: `未知命令：${command}` };
    const action = args && typeof args.action === 'string' ? args.action : '';
    const payload = args ? args.payload : undefined;
    const call = { label, action, payload };
    this.calls.push(call);
    const index = this.holds.findIndex((h) => h.action === action);
    if (index >= 0) {
      const [hold] = this.holds.splice(index, 1);
      hold.arrived(call);
      await hold.released;
    }
    if (!this.answers.has(action)) {
      this.failures.push(`${label}: no answer scripted for ${action}`);
      return { error: '未知操作' };
    }
    const answer = this.answers.get(action);
    try {
      const value = typeof answer === 'function' ? await answer(payload, call) : answer;
      return { value: value === undefined ? { ok: true } : value, frozen: this.frozenAnswers };
    } catch (error) {
      return { error: typeof error === 'string' ? error : String(error && error.message) };
    }
  }

  // Opens a window with the shell page. `withoutMainModule` serves the shell page without its
  // main module, for tests of the parts the main module builds on.
  async open(label = 'main', { path: pagePath = '/index.html', withoutMainModule = false } = {}) {
    const page = await this.context.newPage();
    this.pages.set(label, page);
    page.on('pageerror', (error) => this.failures.push(`${label}: page error: ${error.message}`));
    page.on('console', (message) => {
      if (message.type() === 'error') this.failures.push(`${label}: console error: ${message.text()} (${message.location().url})`);
    });
    page.on('close', () => {
      if (this.pages.get(label) === page) this.pages.delete(label);
    });
    await page.addInitScript(installBridge, label);
    const url = this.harness.origin + pagePath;
    if (withoutMainModule) {
      await page.route(url, async (route) => {
        const response = await route.fetch();
        const body = (await response.text()).replace(/<script type="module" src="roof\/app\.js"><\/script>\n?/, '');
        await route.fulfill({ response, body });
      });
    }
    await page.goto(url);
    return page;
  }

  // Sends an event to one window (`to`: its label) or to all.
  async emit(event, payload, { to } = {}) {
    const targets = to ? [this.pages.get(to)].filter(Boolean) : [...this.pages.values()];
    await Promise.all(targets.map((page) => page.evaluate(([e, p]) => window.__harnessDispatch(e, p), [event, payload])));
  }

  // Presses the window's close button: runs the page's close handlers; the window closes unless
  // one of them prevented it. Answers whether it closed.
  async requestClose(label) {
    const page = this.pages.get(label);
    const proceed = await page.evaluate(() => window.__harnessCloseRequested());
    if (proceed) await page.close();
    return proceed;
  }

  // Throws when the trap caught anything.
  check() {
    if (this.failures.length) {
      const text = this.failures.join('\n');
      this.failures = [];
      throw new Error(`harness trap:\n${text}`);
    }
  }

  async close() {
    await this.context.close();
  }
}

// Runs in every window before its own scripts (not subject to the page policy).
function installBridge(label) {
  const listeners = new Map();
  const closeHandlers = [];
  const report = (text) => window.__harnessReport(text);

  document.addEventListener('securitypolicyviolation', (event) => {
    report(`policy violation: ${event.violatedDirective} blocked ${event.blockedURI || 'inline'}` +
      (event.sample ? ` (${event.sample})` : ''));
  });

  const freeze = (value) => {
    if (value === null || typeof value !== 'object' || Object.isFrozen(value)) return value;
    for (const inner of Object.values(value)) freeze(inner);
    return Object.freeze(value);
  };

  function invoke(command, args) {
    return window.__harnessInvoke({ command: String(command), args: args === undefined ? {} : args }).then((reply) => {
      if ('error' in reply) throw reply.error;
      return reply.frozen ? freeze(reply.value) : reply.value;
    });
  }

  function listen(event, callback) {
    const name = String(event);
    const entry = (payload) => callback({ event: name, payload });
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(entry);
    return Promise.resolve(() => listeners.get(name).delete(entry));
  }

  function onCloseRequested(handler) {
    closeHandlers.push(handler);
    return Promise.resolve(() => {
      const i = closeHandlers.indexOf(handler);
      if (i >= 0) closeHandlers.splice(i, 1);
    });
  }

  const fixed = (value) => ({ value, enumerable: false, configurable: false, writable: false });
  Object.defineProperty(window, '__STALLHAND__', fixed(Object.freeze({
    invoke,
    listen,
    window: Object.freeze({ label, onCloseRequested }),
  })));
  Object.defineProperty(window, '__harnessDispatch', fixed((event, payload) => {
    for (const entry of Array.from(listeners.get(event) || [])) {
      try {
        entry(payload);
      } catch (error) {
        setTimeout(() => {
          throw error;
        });
      }
    }
  }));
  Object.defineProperty(window, '__harnessCloseRequested', fixed(async () => {
    let prevented = false;
    const event = {
      preventDefault() {
        prevented = true;
      },
      get defaultPrevented() {
        return prevented;
      },
    };
    for (const handler of closeHandlers.slice()) await handler(event);
    return !prevented;
  }));
}

// Loads modules of the interface into a window, as the page's own scripts would.
export async function importModules(page, ...modules) {
  await page.evaluate(async (paths) => {
    window.modules = window.modules || {};
    for (const p of paths) window.modules[p] = await import(new URL(p, location.href).href);
  }, modules);
}

export { sourceDir, webDir };
