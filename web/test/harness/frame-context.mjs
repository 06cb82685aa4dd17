// The helpers a feature module receives from the interface frame, built in the page over the
// component adapter as the frame hands them out: `btn`, `modal`, `closeModal`, `confirm`,
// `toast`, `api`, `state`, `render`, `$`, `esc`, and one click dispatcher with its busy guard
// that shows a failure as an error toast. Feature modules are tested through it.
import { importModules } from './harness.mjs';

// Installs `window.ctx` (the helpers), `window.view` (the view state), `window.handlers` (action
// handlers asked in order; each answers whether it took the name), `window.toasts` (every toast
// shown) and `window.renders` (how often `render` ran; it calls `window.draw` when set).
export async function installFrameContext(page, { mode = 'live', pageName = 'home' } = {}) {
  await importModules(page, './vendor/components.js', './app/html.js');
  await page.evaluate(({ mode: m, pageName: p }) => {
    const ui = window.modules['./vendor/components.js'];
    const { html, escapeHtml } = window.modules['./app/html.js'];
    const view = { page: p, mode: m };
    let busy = false;
    let pendingConfirm = null;
    window.toasts = [];
    window.renders = 0;
    window.handlers = [];
    window.view = view;
    const ctx = {
      $: (selector) => document.querySelector(selector),
      esc: escapeHtml,
      btn: (action, label, icon, attributes = {}, className = '') => ui.button({ action, label, attributes, className }),
      modal: (title, body, buttons) => ui.showDialog({ title, body, footer: buttons }),
      closeModal: () => ui.closeDialog(),
      api: (action, payload = {}) => window.__STALLHAND__.invoke('request', { action, payload }),
      toast: (message, error = false) => {
        window.toasts.push({ message: String(message), error });
        ui.notify(message, { error });
      },
      confirm: (title, description, fn) => {
        pendingConfirm = fn;
        ctx.modal(title, html`<p class="confirm-copy">${description}</p>`,
          html`${ctx.btn('close-modal', '取消')}${ctx.btn('confirm-operation', '确认', '', {}, 'primary')}`);
      },
      render: () => {
        window.renders += 1;
        if (window.draw) window.draw();
      },
      state: () => view,
      isBusy: () => busy,
    };
    document.addEventListener('click', async (event) => {
      const element = event.target instanceof Element ? event.target.closest('[data-action]') : null;
      if (!element || busy) return;
      const name = element.getAttribute('data-action');
      busy = true;
      element.setAttribute('disabled', '');
      try {
        if (name === 'close-modal') {
          ctx.closeModal();
        } else if (name === 'confirm-operation') {
          const fn = pendingConfirm;
          pendingConfirm = null;
          ctx.closeModal();
          if (fn) await fn();
        } else {
          for (const handler of window.handlers) if (await handler(name, element)) break;
        }
      } catch (error) {
        ctx.toast(typeof error === 'string' ? error : String(error && error.message), true);
      } finally {
        busy = false;
        element.removeAttribute('disabled');
      }
    });
    window.ctx = ctx;
  }, { mode, pageName });
}

// Waits until the page's toasts hold `count` entries and answers them.
export async function toastsAfter(page, count) {
  await page.waitForFunction((n) => window.toasts.length >= n, count);
  return page.evaluate(() => window.toasts);
}
