// The sync conflicts dialog of the account panel: every record that changed both here and in
// the cloud, both copies side by side, and per record the choice of the copy to keep.
import { html } from '../app/html.js';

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

  async function load() {
    syncInfo = (await api('app_sync_info', {})) || {};
    return syncInfo;
  }

  function block(conflict, index) {
    const attributes = { 'data-index': index };
    return html`<div class="sync-conflict"><strong>${heading(conflict)}</strong><div class="sync-versions"><div><div>本机</div><pre>${copyText(conflict.local)}</pre></div><div><div>云端</div><pre>${copyText(conflict.cloud)}</pre></div></div><div class="sync-conflict-actions">${button('product-sync-local', '保留本机', '', attributes)}${button('product-sync-cloud', '使用云端', '', attributes)}</div></div>`;
  }

  async function open() {
    await load();
    const list = conflicts();
    modal(
      '处理同步冲突',
      list.length ? html`${list.map(block)}` : html`<p>没有待处理的冲突</p>`,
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
