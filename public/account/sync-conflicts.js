// The sync conflicts dialog of the account panel: every record that changed both here and in
// the cloud, both copies side by side, and per record the choice of the copy to keep; and the
// records the backup leaves on this machine (`setAside`), with the reason, so that a change the
// cloud never gets is not kept from the seller.
import { html } from '../app/html.js';

// The core lists at most this many records of either list.
const LISTED = 100;

// What each synced kind is called where a record is named.
const KIND_LABELS = {
  accounts: '店铺',
  items: '商品',
  orders: '订单',
  rentalSettings: '租赁设置',
  rentalDevices: '设备',
  rentals: '租赁单',
  sessions: '会话',
  messages: '消息',
  rules: '自动回复规则',
  drafts: '草稿',
  quickReplies: '快捷回复',
  customers: '客户资料',
  chatSettings: '聊天设置',
  sessionMeta: '会话标记',
};

// Why a record stays here, by the side the backup set it aside on: "local", a record whose ids
// the cloud cannot take; "cloud", a record whose cloud version this machine refused, so that
// the change made here waits until the cloud holds a version it can read.
const SIDE_NOTES = {
  local: '编号不符合云端要求，这条记录不会上传',
  cloud: '云端保存的版本本机无法读取，本机的修改暂不上传；云端版本更新后会重新核对',
};

// A record's heading: its name on either side, else the local title, else its id.
function heading(conflict) {
  const local = conflict.local && typeof conflict.local === 'object' ? conflict.local : {};
  const cloud = conflict.cloud && typeof conflict.cloud === 'object' ? conflict.cloud : {};
  for (const candidate of [local.name, cloud.name, local.title, conflict.id]) {
    if (candidate != null && candidate !== '') return String(candidate);
  }
  return '';
}

// A copy as indented JSON; a missing side reads null.
const copyText = (copy) => JSON.stringify(copy === undefined ? null : copy, null, 2);

// `api`, `button` (the frame's `btn`) and `modal` come from the frame.
export function createSyncConflicts({ api, button, modal }) {
  let syncInfo = {};

  const conflicts = () => (Array.isArray(syncInfo.conflicts) ? syncInfo.conflicts : []);
  const setAside = () => (Array.isArray(syncInfo.setAside) ? syncInfo.setAside : []);

  // "N 条记录仅保存在本机"; a list cut at the core's limit says so.
  const localOnlyCount = (list) => (list.length >= LISTED ? `至少 ${LISTED} 条` : `${list.length} 条`);
  const reasons = (list) => [...new Set(list.map((entry) => String(entry.reason || '')).filter(Boolean))];

  async function load() {
    syncInfo = (await api('app_sync_info', {})) || {};
    return syncInfo;
  }

  function block(conflict, index) {
    const attributes = { 'data-index': index };
    return html`<div class="sync-conflict"><strong>${heading(conflict)}</strong><div class="sync-versions"><div><div>本机</div><pre>${copyText(conflict.local)}</pre></div><div><div>云端</div><pre>${copyText(conflict.cloud)}</pre></div></div><div class="sync-conflict-actions">${button('product-sync-local', '保留本机', '', attributes)}${button('product-sync-cloud', '使用云端', '', attributes)}</div></div>`;
  }

  function localOnlyRow(entry) {
    const kind = String(entry.kind || '');
    const shop = kind === 'accounts' ? '' : String(entry.accountId || '');
    const label = Object.hasOwn(KIND_LABELS, kind) ? KIND_LABELS[kind] : kind;
    const note = Object.hasOwn(SIDE_NOTES, entry.side) ? SIDE_NOTES[entry.side] : '';
    return html`<li><strong>${label} ${String(entry.id || '')}</strong>${shop ? html`<span class="sync-local-shop">${shop}</span>` : ''}<span class="sync-local-reason">${String(entry.reason || '')}</span><span class="sync-local-note">${note}</span></li>`;
  }

  function localOnlyList() {
    const list = setAside();
    if (!list.length) return html``;
    return html`<section class="sync-local-only"><h3>${localOnlyCount(list)}记录仅保存在本机</h3><ul>${list.map(localOnlyRow)}</ul></section>`;
  }

  async function open() {
    await load();
    const list = conflicts();
    modal(
      '处理同步冲突',
      html`${list.length ? list.map(block) : html`<p>没有待处理的冲突</p>`}${localOnlyList()}`,
      button('product-account', '返回我的账号'),
    );
  }

  async function resolve(element, choice) {
    const conflict = conflicts()[Number(element && element.getAttribute('data-index'))];
    if (!conflict) return;
    await api('app_sync_resolve', { kind: conflict.kind, accountId: conflict.accountId, id: conflict.id, choice });
    await open();
  }

  return {
    // Fetches the list for the account panel; a failure is the caller's.
    load,
    syncInfo: () => syncInfo,
    // The account panel's tool button, only while a conflict waits.
    toolButton: () => (conflicts().length ? button('product-sync', '处理同步冲突') : html``),
    // The account panel's line on records the backup leaves here, with their reasons and the
    // way to the list; nothing while there are none.
    localOnlyNote() {
      const list = setAside();
      if (!list.length) return html``;
      return html`<div class="sync-local-only-note" role="status"><p>${localOnlyCount(list)}记录仅保存在本机，未备份到云端：${reasons(list).join('；')}</p>${button('product-sync', '查看记录')}</div>`;
    },
    open,
    async action(name, element) {
      if (name === 'product-sync') await open();
      else if (name === 'product-sync-local') await resolve(element, 'local');
      else if (name === 'product-sync-cloud') await resolve(element, 'cloud');
      else return false;
      return true;
    },
  };
}
