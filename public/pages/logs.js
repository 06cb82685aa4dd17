// The logs page: the operations the core recorded, as the snapshot carries them (the newest 100
// over all shops, newest first), limited to the shops in view.
import { html } from '../app/html.js';
import { list, storeTag } from '../app/frame.js';
import { definePage } from '../app/page-table.js';
import { badge, date, empty } from '../app/view.js';

function logsPage() {
  const entries = list('logs');
  const table = html`<table class="log-table"><thead><tr><th>时间</th><th>店铺</th><th>操作</th><th>结果</th><th>说明</th></tr></thead><tbody>${entries.map((e) =>
    html`<tr><td>${date(e.time)}</td><td>${storeTag(e.accountId)}</td><td>${e.action}</td><td>${badge(e.status)}</td><td class="log-detail">${e.detail}</td></tr>`)}</tbody></table>`;
  return html`<div class="card"><div class="card-head"><h2>最近操作</h2><span class="stat-note">最多保留展示最近 100 条</span></div>${entries.length
    ? table
    : empty('还没有操作记录', '同步数据、生成草稿或执行操作后，会记录在这里。')}</div>`;
}

definePage('logs', logsPage);
