// The chat desk's tool rail and side panel, drawn and patched by themselves: the quick replies
// (with their search and group), the shop's items, the related orders, the customer and the staff
// tabs, and the actions of the panel and its dialogs.
import { mount } from '../vendor/components.js';
import {
  account, api, closeModal, epoch, modal, productVisual, reload, render, setData, state, toast,
} from '../app/frame.js';
import { html } from '../app/html.js';
import { btn, date, empty, icon, MARKETPLACE_WEB_DOMAIN, money } from '../app/view.js';
import { playTone } from './cycle.js';
import {
  chatSettings, desk, messagesOf, metaOf, modeShops, quickRows, records, regionCalls, relatedOrders,
  requestRedraw, ruleMatchesOf, selectedSession, staffEntries, str,
} from './desk.js';
import { avatar, drawn, swap } from './small-views.js';

const TABS = [['staff', '客服'], ['quick', '快捷回复'], ['items', '商品'], ['orders', '订单'], ['customer', '客户']];
const RAIL = [['quick', '回复', 'chat'], ['items', '商品', 'bag'], ['orders', '订单', 'box'], ['customer', '客户', 'store'], ['staff', '客服', 'shield']];
export const CUSTOMER_NOTE_HINT = '按店铺和联系人隔离；真实店铺的客户资料会随云备份上传。';
// The marketplace's public item page.
export const MARKETPLACE_ITEM_PAGE = `https://${MARKETPLACE_WEB_DOMAIN}/item`;
// ---- rail and side panel ----------------------------------------------------------------------

function railMarkup() {
  return html`${RAIL.map(([tab, label, iconName]) => {
    const active = desk.panel && desk.tab === tab;
    return html`<button class="rail-btn${active ? ' active' : ''}" data-desk-launch="${tab}" title="${label}" aria-label="${label}侧栏" aria-expanded="${active ? 'true' : 'false'}">${icon(iconName)}<span>${label}</span></button>`;
  })}`;
}

function quickRowsView(s) {
  const rows = quickRows(s.accountId).filter((r) => (desk.group === '全部' || (r.group || '未分组') === desk.group)
    && (!desk.query || r.name.includes(desk.query) || r.text.includes(desk.query) || r.shortcut.includes(desk.query)));
  if (!rows.length) return html`<p class="panel-hint">添加常用回复后，输入 / 即可快速调用。</p>`;
  return html`${rows.map((r) => html`<div class="reply-card"><div class="reply-name">${r.name}</div><div class="reply-group">${r.group || '未分组'}${r.shortcut ? ` · /${r.shortcut}` : ''}</div><div class="reply-text">${r.text}</div><div class="reply-buttons"><button class="small" data-suggest="${r.text}">插入回复</button>${r.rule ? html`<span class="panel-note">来自回复规则</span>` : btn('desk-quick-edit', '编辑', '', { 'data-id': r.id }, 'small')}</div></div>`)}`;
}

function quickTab(s) {
  const rows = quickRows(s.accountId);
  const groups = ['全部'];
  for (const r of rows) if (!groups.includes(r.group || '未分组')) groups.push(r.group || '未分组');
  if (!groups.includes(desk.group)) desk.group = '全部';
  const matches = ruleMatchesOf(s);
  const banner = matches.length
    ? html`<div class="match-banner"><div>匹配到 ${String(matches.length)} 条回复</div><div class="panel-note">根据对方最近一条消息</div>${matches.slice(0, 3).map((r) => html`<button class="small" data-suggest="${str(r.reply)}">${str(r.name)}</button>`)}</div>`
    : '';
  return html`<div class="panel-head-row"><h3>常用回复</h3>${btn('desk-quick-new', '新增', '', {}, 'small')}</div><input id="desk-quick-search" value="${desk.query}" placeholder="搜索标题、内容或快捷码" aria-label="搜索快捷回复"><select id="desk-group" aria-label="快捷回复分组">${groups.map((g) => html`<option value="${g}" ${g === desk.group ? 'selected' : ''}>${g}</option>`)}</select>${banner}<div id="desk-quick-rows">${quickRowsView(s)}</div>${btn('desk-rules', '管理关键词规则', '', {}, 'small')}`;
}

function itemsTab(s) {
  const own = records('items').filter((i) => i.accountId === s.accountId);
  const first = own.filter((i) => str(s.itemId) !== '' && i.id === s.itemId);
  const items = [...first, ...own.filter((i) => !first.includes(i))];
  return html`<div class="panel-head-row"><h3>店铺商品</h3>${btn('sync-items', '同步', '', { 'data-account': s.accountId }, 'small')}</div><p class="panel-hint">点击商品可插入标题、价格和商品链接。</p>${items.length
    ? items.map((i) => html`<div class="panel-item">${productVisual(i)}<div class="panel-item-text"><div class="title">${str(i.title)}</div><div class="price">${money(i.priceFen)}</div></div>${btn('desk-item-insert', '推荐商品', '', { 'data-id': i.id }, 'small')}</div>`)
    : html`<p class="panel-hint">暂未同步商品</p>`}`;
}

function ordersTab(s) {
  const orders = relatedOrders(s);
  return html`<div class="panel-head-row"><h3>关联订单</h3>${btn('desk-orders-sync', '刷新', '', {}, 'small')}</div><div class="order-lookup"><input id="desk-order-id" placeholder="输入订单号查询" aria-label="输入订单号查询">${btn('desk-order-query', '查询', '', {}, 'small')}</div>${orders.length
    ? orders.map((o) => html`<div class="panel-order"><div class="panel-order-head"><span>${str(o.status)}</span><span class="money">${money(o.amountFen)}</span></div><div class="title">${str(o.title)}</div><div class="panel-note">订单号 ${str(o.id)}</div>${o.trackingNo ? html`<div class="panel-note">${str(o.logisticsCompany)} ${str(o.trackingNo)}</div>` : ''}${btn('order-detail', '详情与操作', '', { 'data-account': o.accountId, 'data-id': o.id }, 'small')}</div>`)
    : html`<p class="panel-hint">暂未缓存此联系人的订单。可刷新关联订单或输入订单号查询。</p>`}`;
}

function customerTab(s) {
  const orders = relatedOrders(s);
  const total = orders.reduce((sum, o) => sum + (Number.isFinite(o.amountFen) ? o.amountFen : 0), 0);
  const c = records('customers').find((x) => x.accountId === s.accountId && str(x.id) !== '' && x.id === s.buyerId) || {};
  const done = metaOf(s)?.done === true;
  return html`<div class="customer-head">${avatar(s.avatarUrl, s.buyer)}<div><div class="title">${s.buyer || '联系人'}</div><div class="panel-note">UID ${str(s.buyerId)}</div></div></div><div class="customer-figures"><div><div class="figure">${String(orders.length)}</div><div class="panel-note">已缓存订单</div></div><div><div class="figure">${money(total)}</div><div class="panel-note">已缓存成交金额</div></div></div><label class="field">备注名<input id="customer-name" value="${str(c.name)}" placeholder="便于识别的称呼"></label><label class="field">标签<input id="customer-tags" value="${str(c.tags)}" placeholder="例如：老客户，租赁"></label><label class="field">客户备注<textarea id="customer-note" rows="5" placeholder="记录沟通偏好或跟进事项">${str(c.note)}</textarea></label>${btn('desk-customer-save', '保存客户资料', '', {}, 'primary')}<p class="panel-hint">${CUSTOMER_NOTE_HINT}</p>${btn('desk-done', done ? '恢复待处理' : '标记已处理', '', {}, 'small')}`;
}

function staffTab(s) {
  const shop = account(s.accountId) || {};
  const list = records('staff').find((x) => x.accountId === s.accountId || x.id === s.accountId);
  const entries = list ? staffEntries(list.data) : [];
  const line = shop.status === 'online' ? '账号已连接' : shop.mode === 'demo' ? '演示账号' : '需要验证登录';
  const nameOf = (e) => ['customName', 'customerName', 'userNick', 'nick'].map((k) => e[k]).find((v) => v !== undefined && v !== null);
  return html`<div class="panel-head-row"><h3>客服接待</h3>${btn('desk-staff-sync', '刷新', '', {}, 'small')}</div><div class="staff-card">${avatar(shop.avatarUrl, shop.name)}<div><div class="title">${str(shop.name)}</div><div class="panel-note">${line}</div></div></div>${entries.map((e) => html`<div class="staff-card">${avatar('', str(nameOf(e)))}<div><div class="title">${str(nameOf(e))}</div><div class="panel-note">${str(e.liveStatus ?? e.status)}</div></div></div>`)}<p class="panel-hint">${list && !entries.length ? '当前账号未返回其他客服。' : '刷新可读取闲鱼开放给当前账号的客服列表。'}</p><div class="staff-rules"><h3>关键词回复</h3><p class="panel-hint">匹配对方消息，生成可编辑的回复建议。</p>${btn('desk-match', '匹配最近消息', '', {}, 'small')}${btn('desk-rules', '配置规则', '', {}, 'small')}</div>`;
}

function panelMarkup(s) {
  const body = !s
    ? empty('选择会话', '选择联系人后查看关联资料')
    : { quick: quickTab, items: itemsTab, orders: ordersTab, customer: customerTab, staff: staffTab }[desk.tab](s);
  return html`<div class="panel-heading"><span>会话工具</span>${btn('desk-toggle', '', 'close', { 'aria-label': '收起侧栏', title: '收起侧栏' }, 'icon-btn')}</div><div class="panel-tabs">${TABS.map(([tab, label]) => html`<button class="panel-tab${desk.tab === tab ? ' active' : ''}" data-desk-tab="${tab}">${label}</button>`)}</div><div class="panel-body" id="desk-panel-body">${body}</div>`;
}
export function railView() {
  return html`<nav class="desk-rail" id="desk-rail" aria-label="会话工具">${drawn('desk-rail', railMarkup())}</nav>`;
}

// A closed side panel is not built: what it showed stays until it opens again.
export function panelView(s) {
  return html`<aside class="desk-panel" id="desk-panel" ${desk.panel ? '' : 'hidden'}>${drawn('desk-panel', desk.panel ? panelMarkup(s) : undefined) ?? ''}</aside>`;
}

function focusInsidePanelField() {
  const panel = document.getElementById('desk-panel');
  const active = document.activeElement;
  return Boolean(panel && active && panel.contains(active) && /^(WA-INPUT|WA-TEXTAREA|INPUT|TEXTAREA)$/.test(active.tagName));
}

// What brings the rail and the panel on screen up to date; the panel stays as it is while the
// focus is in one of its text fields.
export function panelUpdate(s) {
  const rail = railMarkup();
  const body = desk.panel ? panelMarkup(s) : undefined;
  return () => {
    swap('desk-rail', rail);
    if (body !== undefined && !focusInsidePanelField()) swap('desk-panel', body);
    const panel = document.getElementById('desk-panel');
    if (panel && panel.hidden === desk.panel) panel.hidden = !desk.panel;
  };
}

// A rail button closes the panel open on its tab, else opens the panel on it; a tab opens it.
export function launch(tab) {
  if (desk.panel && desk.tab === tab) {
    desk.panel = false;
  } else {
    desk.panel = true;
    desk.tab = tab;
  }
  requestRedraw();
}

export function showTab(tab) {
  desk.panel = true;
  desk.tab = tab;
  requestRedraw();
}

// Typing in the quick-reply search redraws only the rows of the quick tab.
export function quickSearchInput(field) {
  desk.query = String(field.value ?? '');
  const s = selectedSession();
  const holder = document.getElementById('desk-quick-rows');
  if (s && holder) mount(holder, quickRowsView(s));
}

export function groupChanged(field) {
  desk.group = String(field.value ?? '全部');
  requestRedraw();
}

// The history dialog's filter hides the rows whose text does not hold it.
export function historyFilterInput(field) {
  const needle = String(field.value ?? '').toLowerCase();
  for (const row of document.querySelectorAll('#modal .history-row')) {
    row.hidden = !(row.getAttribute('data-text') || '').includes(needle);
  }
}

// ---- side panel actions -----------------------------------------------------------------------

function needSession() {
  const s = selectedSession();
  if (!s) throw new Error('请先选择会话');
  return s;
}

function fieldValue(id) {
  const el = document.getElementById(id);
  return el ? String(el.value ?? '') : '';
}

function settingsShop() {
  const s = selectedSession();
  if (s) return account(s.accountId);
  if (state.account !== 'all') return account(state.account);
  return modeShops()[0] || null;
}

let settingsFor = '';

function quickDialog(s, id) {
  const existing = id ? records('quickReplies').find((q) => q.accountId === s.accountId && q.id === id) : null;
  const q = existing || {};
  modal(existing ? '编辑快捷回复' : '新增快捷回复', html`<input type="hidden" id="quick-id" value="${existing ? str(q.id) : ''}"><label class="field">标题<input id="quick-name" value="${str(q.name)}" placeholder="例如：发货时间"></label><label class="field">分组<input id="quick-group" value="${str(q.group)}" placeholder="例如：售前咨询"></label><label class="field">快捷码<input id="quick-shortcut" value="${str(q.shortcut)}" placeholder="输入 / 后可以用快捷码查找"></label><label class="field">回复内容<textarea id="quick-text" rows="5">${str(q.text)}</textarea></label>`,
    html`${existing ? btn('desk-quick-remove', '删除', '', { 'data-id': str(q.id) }) : ''}${btn('close-modal', '取消')}${btn('desk-quick-save', '保存', '', {}, 'primary')}`);
}

export const panelActions = {
  'desk-toggle': async () => {
    desk.panel = !desk.panel;
    requestRedraw();
  },
  'desk-quick': async () => {
    desk.panel = true;
    desk.tab = 'quick';
    requestRedraw();
  },
  'desk-match': async () => {
    const s = needSession();
    const matches = ruleMatchesOf(s);
    desk.panel = true;
    desk.tab = 'quick';
    requestRedraw();
    toast(matches.length ? `匹配到 ${matches.length} 条回复，请选择插入` : '没有匹配的规则，可先配置关键词回复');
  },
  'desk-rules': async () => {
    state.page = 'rules';
    state.search = '';
    render();
  },
  'desk-quick-new': async () => quickDialog(needSession(), ''),
  'desk-quick-edit': async (el) => quickDialog(needSession(), el.getAttribute('data-id') || ''),
  'desk-quick-save': async () => {
    const s = needSession();
    await api('quick_save', {
      accountId: s.accountId, id: fieldValue('quick-id'), name: fieldValue('quick-name'), group: fieldValue('quick-group'),
      shortcut: fieldValue('quick-shortcut'), text: fieldValue('quick-text'),
    });
    closeModal();
    await reload();
  },
  'desk-quick-remove': async (el) => {
    const s = needSession();
    await api('quick_remove', { accountId: s.accountId, id: el.getAttribute('data-id') || '' });
    closeModal();
    await reload();
  },
  'desk-item-insert': async (el) => {
    const s = needSession();
    const item = records('items').find((i) => i.accountId === s.accountId && i.id === el.getAttribute('data-id'));
    if (!item) return;
    regionCalls.insertText(`${str(item.title)}\n${money(item.priceFen)}\n${MARKETPLACE_ITEM_PAGE}?id=${encodeURIComponent(str(item.id))}`, true);
  },
  'desk-orders-sync': async () => {
    const s = needSession();
    const answer = await api('sync_chat_orders', { accountId: s.accountId, sessionId: s.id });
    await reload();
    toast(answer && answer.notice ? answer.notice : '订单已更新');
  },
  'desk-order-query': async () => {
    const s = needSession();
    await api('query_order', { accountId: s.accountId, orderId: fieldValue('desk-order-id'), sessionId: s.id });
    await reload();
  },
  'desk-customer-save': async () => {
    const s = needSession();
    await api('customer_save', {
      accountId: s.accountId, sessionId: s.id, name: fieldValue('customer-name'), tags: fieldValue('customer-tags'), note: fieldValue('customer-note'),
    });
    // The fields keep what was typed: the snapshot is replaced without drawing.
    const asked = epoch();
    const snapshot = await api('snapshot');
    if (asked === epoch() && snapshot && typeof snapshot === 'object') setData(snapshot);
    toast('客户资料已保存');
  },
  'desk-done': async () => {
    const s = needSession();
    const meta = metaOf(s);
    await api('session_meta_save', { accountId: s.accountId, sessionId: s.id, pinned: meta?.pinned === true, done: !(meta?.done === true) });
    await reload();
    toast('处理状态已保存');
  },
  'desk-staff-sync': async () => {
    const s = needSession();
    await api('sync_staff', { accountId: s.accountId });
    await reload();
  },
  'desk-settings': async () => {
    const shop = settingsShop();
    if (!shop) throw new Error('请先添加账号');
    settingsFor = shop.id;
    const c = chatSettings(shop.id);
    modal('聊天设置', html`<label class="field">输入时自动联想快捷回复<select id="settings-suggest"><option value="on" ${c.suggest ? 'selected' : ''}>开启</option><option value="off" ${c.suggest ? '' : 'selected'}>关闭（仍可输入 / 唤起）</option></select></label><label class="field">新消息提示音<select id="settings-sound"><option value="off" ${c.sound ? '' : 'selected'}>关闭</option><option value="on" ${c.sound ? 'selected' : ''}>开启</option></select></label><p class="panel-hint">按当前店铺保存；关键词建议需要人工确认发送。</p>`,
      btn('desk-settings-save', '保存', '', {}, 'primary'));
  },
  'desk-settings-save': async () => {
    const sound = fieldValue('settings-sound') === 'on';
    await api('chat_settings_save', { accountId: settingsFor, suggest: fieldValue('settings-suggest') === 'on', sound });
    if (sound) playTone();
    closeModal();
    await reload();
  },
  'desk-history': async () => {
    const s = needSession();
    const rows = messagesOf(s, true);
    modal('查找聊天记录', html`<input id="history-filter" aria-label="搜索聊天记录" placeholder="输入文字筛选已同步记录"><div class="history-rows">${rows.map((m) => html`<div class="history-row" data-text="${str(m.text).toLowerCase()}"><span class="history-time">${date(m.time)}</span><span class="history-who">${m.mine === true ? '我' : s.buyer || '联系人'}</span><span class="history-text">${str(m.text)}</span></div>`)}</div>`);
  },
};
