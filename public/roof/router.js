// The page router: the whole window of a signed-in user (sidebar, top bar, page heading, demo
// banner, login-progress region, the page's view, footer), drawn from the page table
// (app/page-table.js). It stands above every page: the frame's `render` draws through it.
import { mount } from '../vendor/components.js';
import { html, raw } from '../app/html.js';
import {
  connected, drawWindowWith, features, isDetached, isMainWindow, isSingleChat, list, readMarks, render,
  state, toast, visibleAccounts,
} from '../app/frame.js';
import { brandPicture, btn, icon } from '../app/view.js';
import { composingIn, forgetAllTyped, keepTyping, whenComposed } from '../app/typing.js';
import { pageOf, pages, slots } from '../app/page-table.js';
import { SHOW_COMMUNITY } from '../forum/community-switch.js';
import { fitFigures } from './home.js';

function rentalOn() {
  const rental = features.rental;
  return Boolean(rental) && visibleAccounts().some((a) => rental.enabled(a.id));
}

function offered(page) {
  if (!page.view) return false;
  if (page.id === 'community') return SHOW_COMMUNITY;
  if (page.id === 'devices' || page.id === 'rental') return rentalOn();
  return true;
}

function offeredPages() {
  return pages.filter(offered);
}

// The page actually drawn for the requested one.
function settle(id) {
  let target = id;
  if (target === 'community' && !SHOW_COMMUNITY) target = 'home';
  if ((target === 'rental' || target === 'devices') && !rentalOn()) target = 'accounts';
  const page = pageOf(target);
  return page && offered(page) ? target : 'home';
}

// Mode and shop scope of the last full drawing of the chat page, or empty.
let chatMemory = '';

export function forgetChatDrawing() {
  chatMemory = '';
}

// ---- the window ----------------------------------------------------------------------------

const BODY_CLASSES = ['chat-page', 'devices-page', 'rental-page', 'detached-window', 'single-chat'];

// The current page's view alone (the search field rebuilds only this).
function pageView() {
  const page = pageOf(state.page);
  return page && page.view ? page.view() : raw('');
}

// The navigation shows each page's label beside its icon, except on the chat desk, whose narrow
// sidebar shows the icons alone: only there does an entry carry its label as a tooltip. Anywhere
// else the tooltip would repeat the label it stands under and cover the next entry.
function navigation(current) {
  const unread = readMarks.unreadOf(list('sessions'));
  const iconsAlone = current === 'chat';
  return offeredPages().map((p) => html`<button class="nav-item${p.id === current ? ' active' : ''}" data-page="${p.id}" aria-label="${p.label}"${iconsAlone ? html` title="${p.label}"` : ''}>${icon(p.icon)}<span>${p.label}</span>${p.id === 'chat' && unread > 0 ? html`<span class="nav-count">${String(unread)}</span>` : ''}</button>`);
}

// The whole window; `view` in place of the page's own view when given.
function windowMarkup(page, view = null) {
  const demo = state.mode === 'demo';
  const shops = visibleAccounts();
  const main = isMainWindow();
  return html`<aside class="sidebar"><div class="brand"><span class="brand-mark">${brandPicture()}</span><div><div class="brand-name">栗舍</div><div class="brand-slogan">让小生意，更轻松</div></div></div><div class="nav-label">我的工作空间</div><nav class="nav">${navigation(page.id)}</nav></aside>
<div class="main"><header class="topbar"><div class="crumbs">我的工作空间<span class="separator">/</span><span class="current">${page.label}</span></div><div class="topbar-actions"><div class="mode-switch"><button data-mode="demo" class="${demo ? 'selected' : ''}">演示空间</button><button data-mode="live" class="${demo ? '' : 'selected'}">我的账号</button></div>${main && features.updateNotice ? features.updateNotice.entry() : ''}${main ? features.productAuth.entry() : ''}</div></header>
<section class="content"><div class="page-head"><div><div class="eyebrow">${demo ? 'DEMO WORKSPACE' : 'MY WORKSPACE'}</div><h1>${page.label}</h1><p class="page-desc">${page.subtitle}</p></div><div class="page-actions">${page.id === 'accounts'
    ? btn('add-account', '添加账号', 'plus', {}, 'primary')
    : btn('refresh', '刷新本地数据', 'refresh')}<select id="account-filter" aria-label="店铺筛选"><option value="all">全部店铺</option>${shops.map((a) => html`<option value="${a.id}" ${a.id === state.account ? 'selected' : ''}>${a.name}</option>`)}</select></div></div>
${demo ? html`<div class="demo-banner"><span>正在体验演示空间 · 数据为本地示例，所有操作不会影响真实店铺。</span><button class="text-btn" data-action="switch-live">添加我的账号 ${icon('arrow')}</button></div>` : ''}
<div id="login-status-region">${slots.loginBanner()}</div>
<div id="view">${view ?? (page.view ? page.view() : '')}</div>
<footer class="footer"><span>栗舍 · 你的经营伙伴</span><span>${demo ? '演示空间' : '真实账号空间'} · 业务数据自动同步</span></footer></section></div>`;
}

// The page drawn last into the window, or empty: a redraw of the same page keeps the place and
// what is typed, another page starts at the top.
let drawnPage = '';

// A redraw of the same page replaces only the regions of the window whose markup changed: the
// sidebar, the top bar, each part of the page's content and each top-level part of the page's
// view. What a reload did not change on screen is left as it is (and costs no drawing). The pages
// that lay themselves out after mounting (the chat desk, the rental pages) are drawn whole.
const CONTAINERS = new Set(['main', 'content', 'view']);
const WHOLE_PAGES = new Set(['chat', 'rental', 'devices']);
// The markup of each region drawn last, as converted before it was put in the window.
let drawnRegions = null;
// The window's markup around the rental board drawn last (its view left out), or null.
let drawnAroundBoard = null;

const containerOf = (node) => {
  if (node.nodeType !== Node.ELEMENT_NODE) return '';
  if (node.id === 'view') return 'view';
  if (node.localName === 'div' && node.classList.contains('main')) return 'main';
  if (node.localName === 'section' && node.classList.contains('content')) return 'content';
  return '';
};

// The regions under `root`, in document order, each with the path of containers it lies in.
function regionsOf(root) {
  const out = [];
  const walk = (parent, path) => {
    for (const node of parent.childNodes) {
      const container = containerOf(node);
      if (CONTAINERS.has(container)) walk(node, `${path}/${container}`);
      else out.push({ node, path, text: node.nodeType === Node.ELEMENT_NODE ? node.outerHTML : `#${node.nodeValue}` });
    }
  };
  walk(root, '');
  return out;
}

// Puts the regions of `fresh` (converted, not yet in the window) that differ from those drawn
// last into `app`; false when the window's shape changed, so that it must be drawn whole.
function replaceChangedRegions(app, fresh) {
  const next = regionsOf(fresh);
  const shown = regionsOf(app);
  const last = drawnRegions;
  if (!last || last.length !== next.length || shown.length !== next.length) return { regions: next, done: false };
  for (let i = 0; i < next.length; i += 1) {
    if (last[i].path !== next[i].path || shown[i].path !== next[i].path) return { regions: next, done: false };
  }
  const changed = [];
  next.forEach((r, i) => {
    if (r.text !== last[i].text) changed.push([shown[i].node, r.node]);
  });
  if (changed.length > 0) {
    const giveBack = keepTyping(app);
    for (const [old, replacement] of changed) old.replaceWith(replacement);
    giveBack();
  }
  return { regions: next, done: true, replaced: changed.length };
}

function signedOutScreen() {
  document.body.classList.remove(...BODY_CLASSES);
  chatMemory = '';
  drawnPage = '';
  drawnRegions = null;
  drawnAroundBoard = null;
  forgetAllTyped();
  mount(document.querySelector('#app'), features.productAuth.screen());
}

// Draws the window for the current state (the frame's `render`). Markup is built whole before
// anything is replaced, so a record of unexpected shape leaves the previous view on screen and
// says so.
function drawWindow() {
  if (!connected()) {
    signedOutScreen();
    return;
  }
  const app = document.querySelector('#app');
  // Nothing is rebuilt under an open composition of an input method; the redraw waits for it.
  if (composingIn(app)) {
    whenComposed(render);
    return;
  }
  state.page = settle(isDetached() ? 'chat' : state.page);
  const page = pageOf(state.page);
  const desk = features.desk;
  const scope = `${state.mode}|${state.account}`;
  if (page.id === 'chat' && desk && desk.onScreen() && chatMemory === scope) {
    desk.redrawRegions();
    return;
  }
  let markup;
  let around = null;
  try {
    // The booking board brings itself up to date (the rows that changed) while what is around it
    // stays as drawn; else the page is drawn whole.
    if (page.id === 'rental') {
      around = String(windowMarkup(page, raw('')));
      if (page.id === drawnPage && around === drawnAroundBoard && features.rental && features.rental.redraw()) return;
    }
    markup = windowMarkup(page);
  } catch {
    toast('页面显示失败，已保留当前内容', true);
    return;
  }
  drawnAroundBoard = around;
  chatMemory = page.id === 'chat' ? scope : '';
  const body = document.body.classList;
  body.toggle('chat-page', page.id === 'chat');
  body.toggle('devices-page', page.id === 'devices');
  body.toggle('rental-page', page.id === 'rental');
  body.toggle('detached-window', isDetached());
  body.toggle('single-chat', isSingleChat());
  const samePage = page.id === drawnPage;
  drawnPage = page.id;
  if (!WHOLE_PAGES.has(page.id)) {
    // Converted off the page (nothing in it is upgraded or drawn), then put in by regions.
    const fresh = document.createElement('div');
    mount(fresh, markup);
    const { regions, done, replaced } = samePage ? replaceChangedRegions(app, fresh)
      : { regions: regionsOf(fresh), done: false, replaced: 0 };
    drawnRegions = regions;
    if (!done) {
      const giveBack = samePage ? keepTyping(app) : null;
      if (!samePage) forgetAllTyped();
      app.replaceChildren(...fresh.childNodes);
      if (giveBack) giveBack();
      else window.scrollTo(0, 0);
    }
    if (page.id === 'home' && (!done || replaced > 0)) fitFigures();
    return;
  }
  drawnRegions = null;
  // The chat desk keeps its own fields.
  const giveBack = samePage && page.id !== 'chat' ? keepTyping(app) : null;
  if (!samePage) forgetAllTyped();
  mount(app, markup);
  if (giveBack) giveBack();
  else if (!samePage) window.scrollTo(0, 0);
  if ((page.id === 'rental' || page.id === 'devices') && features.rental) features.rental.layout();
  if (page.id === 'chat' && desk) desk.afterMount();
}

// Redraws what follows the page search: the page's rows alone when it draws them apart, else
// its whole view (keeping the focused field).
export function renderRows() {
  const page = pageOf(state.page);
  const holder = document.getElementById('page-rows');
  const view = document.querySelector('#view');
  if (!view || !page || page.id !== drawnPage) {
    render();
    return;
  }
  if (composingIn(view)) {
    whenComposed(renderRows);
    return;
  }
  const rowsOnly = Boolean(page.rows && holder && view.contains(holder));
  let markup;
  try {
    markup = rowsOnly ? page.rows() : pageView();
  } catch {
    toast('页面显示失败，已保留当前内容', true);
    return;
  }
  // What is on screen is no longer what the regions drawn last say: the next redraw draws whole.
  drawnRegions = null;
  if (rowsOnly) {
    mount(holder, markup);
    return;
  }
  const giveBack = keepTyping(view);
  mount(view, markup);
  giveBack();
}


drawWindowWith(drawWindow);
