// The rules page: the shop's keyword reply rules as cards, their form, the switch that turns a
// rule on or off, the run that writes reply drafts (nothing is sent) and the dialog that tests
// one made-up buyer message against a shop's rules.
import { mount } from '../vendor/components.js';
import { html } from '../app/html.js';
import { defineActions } from '../app/dispatch.js';
import {
  accountSelect, api, chooseAccount, closeModal, confirm, data, list, modal, reload, state,
  storeTag, toast, visibleAccounts,
} from '../app/frame.js';
import { definePage } from '../app/page-table.js';
import { btn, empty, icon } from '../app/view.js';

export const MATCH_MODES = [
  ['any', '包含任意关键词'],
  ['all', '包含全部关键词'],
  ['exact', '整句精确匹配'],
];

// The keyword field as the list the core takes: split at ASCII and full-width commas, each piece
// trimmed, empty pieces dropped.
export function splitKeywords(text) {
  return String(text ?? '').split(/[,，]/).map((k) => k.trim()).filter((k) => k !== '');
}

const textOf = (value) => (typeof value === 'string' ? value : '');
const keywordsOf = (rule) => (Array.isArray(rule.keywords) ? rule.keywords.filter((k) => typeof k === 'string') : []);

function ruleOf(shopId, id) {
  return (Array.isArray(data.rules) ? data.rules : []).find((r) => r && r.accountId === shopId && r.id === id);
}

function ruleCard(rule) {
  const ids = { 'data-id': rule.id, 'data-account': rule.accountId };
  const on = rule.enabled === true;
  const name = textOf(rule.name);
  return html`<div class="card rule-card"><div class="card-head"><span class="rule-symbol">${icon('spark')}</span><button class="toggle${on ? ' on' : ''}" data-action="toggle-rule" data-id="${rule.id}" data-account="${rule.accountId}" aria-label="${on ? '停用' : '启用'} ${name}"></button></div>
<div class="title">${name}</div>${storeTag(rule.accountId)}
<div class="rule-keywords">${keywordsOf(rule).map((k) => html`<span>${k}</span>`)}</div>
<blockquote>${rule.reply}</blockquote>
<div class="rule-foot"><span>仅生成草稿</span><div class="buttons">${btn('edit-rule', '编辑', '', ids, 'small')}${btn('remove-rule', '删除', '', ids, 'small')}</div></div></div>`;
}

function rulesPage() {
  const rules = list('rules');
  return html`<div class="toolbar"><span class="stat-note">关键词匹配 → 生成本地草稿 → 人工确认发送</span><div class="toolbar-buttons">${btn('test-rules', '试一条消息', 'chat')}${btn('run-rules', '生成回复草稿', 'spark')}${btn('new-rule', '新建规则', 'plus', {}, 'primary')}</div></div>
${rules.length
    ? html`<div class="rule-grid">${rules.map(ruleCard)}</div>`
    : html`<div class="card">${empty('还没有回复规则', '为常见的发货、议价问题准备一份好用的回复。', btn('new-rule', '新建规则', '', {}, 'primary'))}</div>`}
<p class="page-note">规则仅在点击“生成回复草稿”时运行。已有草稿不会被覆盖，同一条消息不会重复生成。</p>`;
}

// The shop a dialog starts on: the shop in scope, else the first shop of the mode.
function startingShop() {
  return state.account !== 'all' ? state.account : (visibleAccounts()[0] || {}).id;
}

function ruleForm(rule) {
  if (visibleAccounts().length === 0) {
    toast('请先添加账号', true);
    return;
  }
  const mode = rule && MATCH_MODES.some(([value]) => value === rule.matchMode) ? rule.matchMode : 'any';
  const priority = rule && rule.priority != null ? String(rule.priority) : '0';
  const enabled = !rule || rule.enabled !== false;
  modal(rule ? '编辑回复规则' : '新建回复规则', html`${accountSelect(rule ? rule.accountId : startingShop(), Boolean(rule))}
<label class="field">规则名称<input id="rule-name" maxlength="40" placeholder="例如：发货时间说明" value="${rule ? textOf(rule.name) : ''}"></label>
<label class="field">关键词<span class="hint">用中文或英文逗号分隔，命中任意一个即可</span><input id="rule-keywords" placeholder="发货，多久，什么时候" value="${rule ? keywordsOf(rule).join('，') : ''}"></label>
<label class="field">匹配方式<select id="rule-mode">${MATCH_MODES.map(([value, label]) => html`<option value="${value}" ${value === mode ? 'selected' : ''}>${label}</option>`)}</select></label>
<label class="field">优先级（0–100，越大越优先）<input id="rule-priority" type="number" min="0" max="100" value="${priority}"></label>
<label class="field">回复内容<textarea id="rule-reply" rows="4" placeholder="写下一条自然、清楚的回复">${rule ? textOf(rule.reply) : ''}</textarea></label>`,
  html`${btn('close-modal', '取消')}${btn('save-rule', '保存规则', '', { 'data-id': rule ? rule.id : '', 'data-enabled': enabled ? 'true' : 'false' }, 'primary')}`);
}

function testDialog() {
  if (visibleAccounts().length === 0) {
    toast('请先添加账号', true);
    return;
  }
  modal('试一条买家消息', html`${accountSelect(startingShop())}
<label class="field">消息内容<textarea id="test-text" rows="3" placeholder="例如：你好，今天可以发货吗？"></textarea></label>
<div id="rule-test-results"></div>`,
  btn('match-rules', '查看匹配结果', 'spark', {}, 'primary'));
}

const fieldValue = (id) => {
  const el = document.getElementById(id);
  return el && el.value != null ? String(el.value) : '';
};

// The number in the priority field; an empty field is 0 (the core holds it between 0 and 100).
function priorityValue() {
  const text = fieldValue('rule-priority').trim();
  const n = Number(text);
  return text === '' || !Number.isFinite(n) ? 0 : n;
}

defineActions({
  'new-rule': async () => ruleForm(null),
  'edit-rule': async (el) => {
    const rule = ruleOf(el.getAttribute('data-account') || '', el.getAttribute('data-id') || '');
    if (rule) ruleForm(rule);
  },
  'save-rule': async (el) => {
    await api('rule_save', {
      id: el.getAttribute('data-id') || '',
      accountId: fieldValue('form-account'),
      name: fieldValue('rule-name'),
      keywords: splitKeywords(fieldValue('rule-keywords')),
      reply: fieldValue('rule-reply'),
      matchMode: fieldValue('rule-mode'),
      priority: priorityValue(),
      enabled: el.getAttribute('data-enabled') === 'true',
    });
    closeModal();
    await reload();
    toast('回复规则已保存');
  },
  'toggle-rule': async (el) => {
    const rule = ruleOf(el.getAttribute('data-account') || '', el.getAttribute('data-id') || '');
    if (!rule) return;
    await api('rule_save', { ...rule, enabled: rule.enabled !== true });
    await reload();
  },
  'remove-rule': async (el) => {
    const accountId = el.getAttribute('data-account') || '';
    const id = el.getAttribute('data-id') || '';
    confirm('删除回复规则', '已生成的草稿会保留，之后不会再匹配此规则。', async () => {
      await api('rule_remove', { accountId, id });
      await reload();
    });
  },
  'run-rules': async () => chooseAccount(async (shopId) => {
    const answer = await api('rule_run', { accountId: shopId });
    await reload();
    const count = answer && typeof answer === 'object' ? answer.count : 0;
    toast(`生成 ${String(count ?? 0)} 条回复草稿，尚未发送`);
  }),
  'test-rules': async () => testDialog(),
  'match-rules': async () => {
    const answer = await api('rule_test', { accountId: fieldValue('form-account'), text: fieldValue('test-text') });
    const matches = answer && Array.isArray(answer.matches) ? answer.matches.filter((r) => r && typeof r === 'object') : [];
    const holder = document.getElementById('rule-test-results');
    if (!holder) return;
    mount(holder, matches.length
      ? html`${matches.map((r) => html`<div class="rule-test-result"><div class="title">${r.name}</div><div class="text">${r.reply}</div></div>`)}`
      : html`<p class="empty-text">没有匹配规则，可调整关键词后再试。</p>`);
  },
});

definePage('rules', rulesPage);
