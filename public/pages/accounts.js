// The accounts page: one card per shop of the current mode, the card that adds a shop through
// the marketplace login window or a pasted cookie header, and the login progress that the core
// pushes while that window is open (the banner above every page of the main window).
import { mount } from '../vendor/components.js';
import { html, raw } from '../app/html.js';
import { defineActions } from '../app/dispatch.js';
import {
  account, api, chooseAccount, closeModal, confirm, data, features, frame, hooks, isStale, modal,
  reload, state, storeMode, toast, visibleAccounts,
} from '../app/frame.js';
import { definePage, slots } from '../app/page-table.js';
import { badge, btn, date, icon, MARKETPLACE_WEB_DOMAIN } from '../app/view.js';

const SHOP_COLOURS = new Set(['mint', 'peach', 'lavender', 'yellow']);
const BANNER_PHASES = new Set(['waiting', 'saving', 'verifying', 'error', 'timeout']);
// The phases in which the banner offers to give the login up: while the core waits for the
// seller, and after an attempt that failed or ran out of time (a save or check under way ends on
// its own within seconds).
const CANCEL_PHASES = new Set(['waiting', 'error', 'timeout']);
// The phases the core keeps an attempt in once it has ended; given up, such a banner goes from
// this window (a waiting one ends "cancelled" in the core and goes with that status).
const KEPT_PHASES = new Set(['error', 'timeout']);

const countOf = (kind, id) => (Array.isArray(data[kind]) ? data[kind] : []).filter((r) => r && r.accountId === id).length;
const textOf = (value) => (typeof value === 'string' ? value : '');

function lastVerified(shop) {
  if (shop.mode === 'demo') return '演示数据';
  if (shop.status === 'unverified') return '尚未验证';
  return date(shop.updatedAt);
}

function shopCard(shop) {
  const name = textOf(shop.name);
  const colour = SHOP_COLOURS.has(shop.color) ? shop.color : 'mint';
  const id = textOf(shop.id);
  const uid = shop.mode === 'demo' ? '本地演示账号' : `UID ${id.startsWith('live-') ? id.slice(5) : id}`;
  const metric = (n, label) => html`<div><div class="metric-value">${String(n)}</div><div class="metric-label">${label}</div></div>`;
  const rental = features.rental ? features.rental.accountControl(shop) : raw('');
  return html`<div class="card account-card"><div class="card-head"><span class="avatar large ${colour}">${[...name][0] || ''}</span>${badge(shop.status)}</div>
<div class="name">${name}</div><div class="uid">${uid}</div>
<div class="metrics">${metric(countOf('sessions', shop.id), '缓存会话')}${metric(countOf('orders', shop.id), '缓存订单')}${metric(countOf('items', shop.id), '缓存商品')}</div>
<div class="sync-time">最近验证：${lastVerified(shop)}</div>
<div class="card-buttons">${btn('verify', '验证登录', 'refresh', { 'data-id': id })}${btn('official', '官方窗口', 'link', { 'data-id': id })}</div>
${rental}
<div class="links"><button class="text-btn" data-action="rename" data-id="${id}">修改名称</button><button class="text-btn danger" data-action="remove-account" data-id="${id}">移除账号</button></div></div>`;
}

function accountsPage() {
  const shops = visibleAccounts();
  return html`<div class="section-head"><h2>${state.mode === 'demo' ? '体验店铺' : '我的闲鱼账号'}</h2><span class="stat-note">${String(shops.length)} 个账号 · 独立登录凭据</span></div>
<div class="account-grid">${shops.map(shopCard)}<button class="add-card" data-action="add-account"><span class="add-icon">${icon('plus')}</span><span class="title">添加一个闲鱼账号</span><span class="text">在独立窗口登录</span><span class="text">或导入已有登录凭据</span></button></div>
<div class="privacy-card">${icon('shield')}<div><div class="title">本机登录，云端备份</div><div class="text">登录凭据只留在本机。登录栗舍后，真实店铺的店铺资料、会话、聊天消息、草稿、快捷回复、客户备注、回复规则、聊天设置、订单、商品和租赁数据会自动备份到云端；演示数据不上传。</div></div></div>`;
}

// ---- login progress ------------------------------------------------------------------------

export function loginBanner() {
  const { phase, message, revision } = frame.loginState;
  if (!BANNER_PHASES.has(phase) || (KEPT_PHASES.has(phase) && revision === frame.closedLogin)) return raw('');
  const failed = phase === 'error' || phase === 'timeout';
  const cancel = CANCEL_PHASES.has(phase)
    ? html`<button class="text-btn login-cancel" data-action="login-cancel">取消登录</button>`
    : raw('');
  return html`<div class="login-banner${phase === 'error' ? ' login-error' : ''}"><div class="login-progress-message">${message}</div><div class="login-banner-actions">${failed
    ? btn('login-begin', '继续自动检测', 'refresh')
    : html`<div class="progress-note">扫码后自动保存</div>`}${cancel}</div></div>`;
}

function showLoginBanner() {
  const region = document.getElementById('login-status-region');
  if (region) mount(region, loginBanner());
}

// Takes a login status of the core (the answer of login_begin or login_status, or a login-status
// event). An answer and an event of one change can arrive in either order, so only a higher
// revision counts; a completed attempt moves the window once, however often it is re-sent.
export async function handleLoginStatus(status) {
  if (!status || typeof status !== 'object') return;
  const revision = Number(status.revision);
  if (!Number.isFinite(revision) || revision <= frame.loginState.revision) return;
  const next = {
    phase: textOf(status.phase),
    attempt: textOf(status.attempt),
    revision,
    message: textOf(status.message),
  };
  frame.loginState = next;
  for (const el of document.querySelectorAll('.login-progress-message')) el.textContent = next.message;
  showLoginBanner();
  if (next.phase !== 'complete' || next.attempt === frame.handledLogin) return;
  frame.handledLogin = next.attempt;
  if (document.getElementById('login-progress')) closeModal();
  state.mode = 'live';
  storeMode('live');
  state.account = 'all';
  state.page = 'accounts';
  try {
    await reload();
  } catch (error) {
    if (isStale(error)) return;
    throw error;
  }
  toast(next.message);
}

// ---- dialogs -------------------------------------------------------------------------------

function loginDialog() {
  const message = frame.loginState.message || '扫码后自动检测，无需再点击确认';
  modal('添加闲鱼账号', html`<div class="login-intro"><span class="intro-icon">${icon('store')}</span><div><div class="title">在闲鱼官方页面完成登录</div><div class="text">打开独立登录窗口，扫码或使用账号登录。</div><div class="text">扫码并在手机确认后，客户端会自动识别并保存。</div></div></div>
<label class="field">店铺备注（可选）<input id="login-name" placeholder="例如：我的数码小店"></label>
<div class="login-choices">${btn('login-begin', '打开登录窗口', 'link', {}, 'primary')}</div>
<p id="login-progress" class="login-progress-message" role="status">${message}</p>
<div class="login-divider"></div><button class="text-btn" data-action="cookie-form">已有 Cookie？手动导入</button>`);
}

function importDialog() {
  modal('导入已有登录凭据', html`<p class="hint">从已登录的 ${MARKETPLACE_WEB_DOMAIN} 复制 Cookie 请求头，或粘贴 Cookie JSON 数组。凭据只保存在本机。</p>
<label class="field">账号备注<input id="import-name" placeholder="我的闲鱼店铺"></label>
<label class="field">Cookie<textarea id="import-cookie" rows="6" spellcheck="false" autocomplete="off" placeholder="unb=…; cookie2=…; _m_h5_tk=…"></textarea></label>`,
  html`${btn('close-modal', '取消')}${btn('import-account', '导入账号', '', {}, 'primary')}`);
}

const fieldValue = (id) => {
  const el = document.getElementById(id);
  return el && typeof el.value === 'string' ? el.value : '';
};
const shopOf = (el) => el.getAttribute('data-id') || '';

defineActions({
  'add-account': async () => loginDialog(),
  'login-begin': async () => {
    const status = await api('login_begin', { name: fieldValue('login-name') });
    await handleLoginStatus(status);
    toast('已开始自动检测，扫码后会自动保存账号');
  },
  // The core closes the login window; a detection still waiting ends "cancelled", whose status
  // takes the banner away. An attempt that already failed or timed out stays so in the core, and
  // its banner goes from this window.
  'login-cancel': async () => {
    await handleLoginStatus(await api('login_cancel'));
    if (KEPT_PHASES.has(frame.loginState.phase)) {
      frame.closedLogin = frame.loginState.revision;
      showLoginBanner();
    }
  },
  'cookie-form': async () => importDialog(),
  'import-account': async () => {
    await api('account_import', { name: fieldValue('import-name'), cookies: fieldValue('import-cookie') });
    closeModal();
    state.mode = 'live';
    storeMode('live');
    state.account = 'all';
    state.page = 'accounts';
    await reload();
    toast('已保存到本机，请验证登录');
  },
  verify: async (el) => {
    const demo = state.mode === 'demo';
    await api('sync_profile', { accountId: shopOf(el) });
    await reload();
    toast(demo ? '演示账号无需登录验证' : '登录验证成功');
  },
  rename: async (el) => {
    const id = shopOf(el);
    const shop = account(id);
    modal('修改店铺名称', html`<label class="field">店铺名称<input id="new-name" value="${shop ? textOf(shop.name) : ''}"></label>`,
      btn('save-name', '保存', '', { 'data-id': id }, 'primary'));
  },
  'save-name': async (el) => {
    await api('account_rename', { accountId: shopOf(el), name: fieldValue('new-name') });
    closeModal();
    await reload();
  },
  'remove-account': async (el) => {
    const id = shopOf(el);
    const shop = account(id);
    confirm('移除账号', `将移除“${shop ? textOf(shop.name) : id}”的本机缓存和本地登录凭据，不会删除闲鱼上的店铺或交易。`, async () => {
      await api('account_remove', { accountId: id });
      await reload();
      toast('已移除账号');
    });
  },
  official: async (el) => chooseAccount((id) => api('official_open', { accountId: id }), shopOf(el)),
});

definePage('accounts', accountsPage);
slots.loginBanner = loginBanner;
hooks.loginStatus = handleLoginStatus;
