// The booking editor of the rental module: the order picker behind "关联订单", the booking dialog,
// the detail drawer of a booking, the read-only history of a finished one, the advance conflict
// notice, and the save, cancel and return of a booking. The core checks every save again; what
// the editor computes beforehand is only shown.
import { closeDrawer, mount, showDrawer } from '../vendor/components.js';
import { html, raw } from '../app/html.js';
import {
  addDays, rentalActive, rentalAway, rentalConflicts, rentalFinished, rentalLabels, rentalOverdue,
  rentalStatusAllowed, RENTAL_STATUSES, todayShanghai,
} from './model.js';

export const RENTAL_MODE_OFF = '请先开启此店铺的租赁模式';
export const RECORD_CHANGED = '关联记录已变化，请刷新排期';
const ORDER_MISSING = '请先同步或查询闲鱼订单';
const NO_ORDERS = '暂无未关联的可用订单，请先在订单管理中同步或查询';
const CLOSED_ORDER = '交易关闭';
const ACTIVE_BEFORE_AWAY = new Set(['pending', 'reserved', 'paid']);
const DATE_FIELDS = [
  ['rental-ship', 'shipOutDate'],
  ['rental-start', 'rentalStartDate'],
  ['rental-end', 'rentalEndDate'],
  ['rental-back', 'returnToWarehouseDate'],
];
// The editor's text fields and the booking's keys they hold (the devices are read apart).
const TEXT_FIELDS = [['rental-status', 'status'], ['rental-note', 'note'], ...DATE_FIELDS];
// The fields whose change refreshes the conflict notice.
export const WATCHED_FIELDS = new Set(['rental-device-ids', 'rental-status', ...DATE_FIELDS.map(([id]) => id)]);

// Written in Asia/Shanghai wherever it is shown, so that the drawer and the history agree with
// the days of the booking, whatever the machine's own zone.
const closedFormat = new Intl.DateTimeFormat('zh-CN', {
  timeZone: 'Asia/Shanghai', year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', hour12: false,
});
const moneyFormat = new Intl.NumberFormat('zh-CN', { minimumFractionDigits: 2, maximumFractionDigits: 2 });

function closedAtText(ms) {
  const n = Number(ms);
  if (ms == null || ms === '' || !Number.isFinite(n)) return '';
  const when = new Date(n);
  return Number.isNaN(when.getTime()) ? '' : closedFormat.format(when);
}

const clone = (value) => JSON.parse(JSON.stringify(value));

const parsed = (text) => {
  const template = document.createElement('template');
  template.innerHTML = text;
  return template.content;
};

// Parts of the drawer whose children are parts of their own.
const PART_HOLDERS = ['rental-drawer-section', 'rental-fields', 'rental-dates'];

// The control of a field of the editor.
const CONTROLS = 'select, input, textarea';
const controlOf = (label) => {
  const controls = label.localName === 'label' && label.classList.contains('field') ? label.querySelectorAll(CONTROLS) : [];
  return controls.length === 1 && controls[0].id ? controls[0] : null;
};

// A field's markup without what a redraw sets in place: its value (the chosen options of a
// select) and whether it is locked.
function fieldShape(label) {
  const copy = label.cloneNode(true);
  const control = controlOf(copy);
  control.removeAttribute('disabled');
  control.removeAttribute('value');
  if (control.localName === 'textarea') control.textContent = '';
  for (const option of control.querySelectorAll('option')) option.removeAttribute('selected');
  return copy.outerHTML;
}

// Sets the shown field's control (`live`) to the value and lock of the control of the markup, as
// drawing it anew would (the value as its attribute too); the devices of a select of several
// choices are chosen after (`chooseDevices`).
function setControl(live, control) {
  if (live.disabled !== control.hasAttribute('disabled')) live.disabled = control.hasAttribute('disabled');
  if (control.localName === 'select' && control.multiple) return;
  if (live.getAttribute('value') !== control.value) live.setAttribute('value', control.value);
  if (live.value !== control.value) live.value = control.value;
}

// Brings the converted children of `shown` from the markup `before` (parsed, as they were drawn)
// to the markup `after`, part by part: an unchanged part is kept, a changed one is converted and
// put in its place, and a field whose value or lock alone changed is kept with its value and lock
// set (a list of several choices has its devices chosen after). False when the parts do not line
// up: then nothing is to be trusted and the caller draws the whole.
function updateParts(shown, before, after) {
  const was = [...before.childNodes];
  const now = [...after.childNodes];
  const there = [...shown.childNodes];
  if (was.length !== now.length || there.length !== was.length) return false;
  for (let i = 0; i < now.length; i += 1) {
    const [a, b, node] = [was[i], now[i], there[i]];
    if (a.nodeType !== b.nodeType || (a.nodeType === Node.ELEMENT_NODE && a.localName !== b.localName)) return false;
    if (a.nodeType !== Node.ELEMENT_NODE) {
      if (a.nodeValue !== b.nodeValue) node.nodeValue = b.nodeValue;
      continue;
    }
    if (a.outerHTML === b.outerHTML) continue;
    if (PART_HOLDERS.some((c) => b.classList.contains(c)) && a.className === b.className) {
      if (!updateParts(node, a, b)) return false;
      continue;
    }
    const control = controlOf(b);
    if (control && controlOf(a)?.id === control.id && fieldShape(a) === fieldShape(b)) {
      const live = node.nodeType === Node.ELEMENT_NODE ? node.querySelector(`#${control.id}`) : null;
      if (!live) return false;
      setControl(live, control);
      continue;
    }
    const fresh = document.createElement('div');
    mount(fresh, raw(b.outerHTML));
    node.replaceWith(...fresh.childNodes);
  }
  return true;
}

// `shared`: the rental module's context, lookups and board (see board.js).
export function createBookingEditor(shared) {
  const { ctx, text, records, bookingOf, deviceOf, orderOf, enabled, chooseShop, bookingBadge, deviceIdsOf } = shared;
  const { btn, storeTag } = ctx;

  let editing = null;
  let editingInDrawer = false;
  let pickerAccount = '';
  // The booking the open drawer shows (its shop, order and whether it is editable) and the
  // markup of its body and footer as drawn.
  let inDrawer = null;

  const drawerElement = () => document.querySelector('#drawer wa-drawer');
  const drawerOpen = () => Boolean(drawerElement()?.open);
  const editorRoot = () => (editingInDrawer ? drawerElement() : document.querySelector('#modal wa-dialog'));

  function newBooking(order) {
    const today = todayShanghai();
    return {
      accountId: order.accountId,
      orderId: order.id,
      deviceIds: [],
      shipOutDate: today,
      rentalStartDate: addDays(today, 1),
      rentalEndDate: addDays(today, 3),
      returnToWarehouseDate: addDays(today, 4),
      status: 'reserved',
      version: 0,
      note: '',
    };
  }

  const deviceText = (accountId, id) => {
    const d = deviceOf(accountId, id);
    return d ? `${text(d.name)} · ${text(d.serialNumber)}` : text(id);
  };

  // ---- the form ----------------------------------------------------------------------------

  function fields(stored) {
    const shopDevices = records('rentalDevices').filter((d) => d.accountId === editing.accountId);
    const chosen = new Set(deviceIdsOf(editing));
    const offered = shopDevices.filter((d) => d.status === 'ready' || chosen.has(d.id));
    const storedStatus = stored ? stored.status : null;
    const away = Boolean(stored) && rentalAway(stored);
    const returned = Boolean(stored) && stored.status === 'returned';
    const dateField = (id, key, label, locked) => html`<label class="field">${label}<input type="date" id="${id}" value="${text(editing[key])}"${locked ? html` disabled` : ''}></label>`;
    return html`<div class="rental-fields">
${offered.length ? '' : html`<p class="rental-warning">此店铺尚无可排期设备，请先添加设备。</p>`}
<label class="field">选择具体设备（可多选）<select id="rental-device-ids" multiple${away || returned ? html` disabled` : ''}>${offered.map((d) => html`<option value="${d.id}"${chosen.has(d.id) ? html` selected` : ''}>${text(d.name)} · ${text(d.serialNumber)}</option>`)}</select></label>
<div class="rental-dates">${dateField('rental-ship', 'shipOutDate', '计划发出', away)}${dateField('rental-start', 'rentalStartDate', '租期开始', away)}${dateField('rental-end', 'rentalEndDate', '租期结束', returned)}${dateField('rental-back', 'returnToWarehouseDate', '预计回库', returned)}</div>
<label class="field">租赁状态<select id="rental-status">${RENTAL_STATUSES.map((s) => html`<option value="${s}"${s === editing.status ? html` selected` : ''}${rentalStatusAllowed(storedStatus, s) ? '' : html` disabled`}>${rentalLabels[s]}</option>`)}<option value="overdue" disabled>逾期未回库（按日期自动判断）</option></select></label>
<label class="field">租赁备注<textarea id="rental-note" rows="2">${text(editing.note)}</textarea></label>
<p class="rental-notice" id="rental-notice" role="status"></p>
<p class="rental-hint">物流占用也参与冲突检查。确认发出仅记录本地交接状态；续租需同时调整止租与回库日期。</p>
</div>`;
  }

  function buttons(stored, inDrawer) {
    let finish = '';
    if (stored && ACTIVE_BEFORE_AWAY.has(stored.status)) finish = btn('rental-cancel', '取消预约');
    else if (stored && rentalAway(stored)) finish = btn('rental-return', '确认回库');
    return html`${inDrawer ? btn('rental-drawer-close', '关闭') : btn('close-modal', '取消')}${finish}${btn('rental-save', '保存排期', '', {}, 'primary')}`;
  }

  // The kit's select carries one chosen value through the markup; the rest are set once shown.
  // A list that shows them already (kept when the drawer is shown again) is left alone: setting
  // it again has the kit go over every device of the shop.
  async function chooseDevices(root) {
    const select = root?.querySelector('#rental-device-ids');
    if (!select) return;
    await select.updateComplete;
    const chosen = deviceIdsOf(editing).map(String);
    const shown = Array.isArray(select.value) ? select.value : [];
    if (shown.length === chosen.length && shown.every((id, i) => id === chosen[i])) return;
    if (select.isConnected) select.value = chosen;
  }

  // The editor's fields as the form has them, by the booking's keys.
  function readForm(root) {
    const field = (id) => root.querySelector(`#${id}`);
    const value = (id) => {
      const v = field(id)?.value;
      return typeof v === 'string' ? v : '';
    };
    const chosen = field('rental-device-ids')?.value;
    let deviceIds = [];
    if (Array.isArray(chosen)) deviceIds = chosen.map(String);
    else if (typeof chosen === 'string' && chosen) deviceIds = [chosen];
    const form = { deviceIds };
    for (const [id, key] of TEXT_FIELDS) form[key] = value(id);
    return form;
  }

  function writeNotice(root, message, warning) {
    const line = root?.isConnected ? root.querySelector('#rental-notice') : null;
    if (!line) return;
    line.textContent = message;
    line.classList.toggle('rental-warning', warning);
    // A clash or a refusal is what the seller must see before saving; in a tall editor the line
    // sits below the visible part, so it is scrolled into view.
    if (warning) line.scrollIntoView({ block: 'nearest' });
  }

  function refreshNotice() {
    const root = editorRoot();
    if (!editing || !root || !root.querySelector('#rental-notice')) return;
    const proposal = { ...editing, ...readForm(root) };
    if (proposal.status === 'cancelled') {
      writeNotice(root, '保存后取消预约并释放设备占用。', false);
    } else if (rentalFinished(proposal.status)) {
      writeNotice(root, '保存表示设备已实际回库，将释放占用并保留租赁历史。', false);
    } else {
      const found = rentalConflicts(records('rentals'), proposal, todayShanghai());
      if (found.length) {
        writeNotice(root, `排期冲突：${found.map((r) => `${text(r.orderId)}（${text(r.shipOutDate)} 至 ${text(r.returnToWarehouseDate)}）`).join('、')}`, true);
      } else {
        writeNotice(root, '设备占用包含发出与回库当天；保存时会再次检查。', false);
      }
    }
  }

  // ---- order picker --------------------------------------------------------------------------

  function pickable(accountId) {
    const seller = accountId.startsWith('live-') ? accountId.slice('live-'.length) : accountId;
    return records('orders').filter((o) => o.accountId === accountId && o.status !== CLOSED_ORDER
      && !bookingOf(accountId, o.id) && (!o.sellerId || o.sellerId === seller));
  }

  async function picker(accountId) {
    if (!enabled(accountId)) throw new Error(RENTAL_MODE_OFF);
    const orders = pickable(accountId);
    if (!orders.length) {
      ctx.toast(NO_ORDERS, true);
      return;
    }
    pickerAccount = accountId;
    ctx.modal('选择闲鱼订单', html`<label class="field">已缓存订单<select id="rental-order-pick">${orders.map((o, i) => html`<option value="${o.id}"${i === 0 ? html` selected` : ''}>${text(o.buyer) || '买家'} · ${text(o.title) || '订单'} · ${text(o.id)}</option>`)}</select></label>`,
      html`${btn('close-modal', '取消')}${btn('rental-pick', '选择设备和日期', '', { 'data-account': accountId }, 'primary')}`);
  }

  // ---- booking dialog and history --------------------------------------------------------------

  function history(booking, order) {
    const today = todayShanghai();
    const devices = deviceIdsOf(booking).map((id) => {
      const d = deviceOf(booking.accountId, id);
      return d ? text(d.serialNumber) : text(id);
    }).join('、');
    const closed = closedAtText(booking.closedAt);
    ctx.modal('租赁历史', html`<div class="rental-history"><p>订单 ${text(booking.orderId)} · ${text(order.buyer)}</p>${bookingBadge(booking, today)}<p>${devices}</p><p>使用 ${text(booking.rentalStartDate)} → ${text(booking.rentalEndDate)}<br>计划占用 ${text(booking.shipOutDate)} → ${text(booking.returnToWarehouseDate)}</p>${closed ? html`<p>结束于 ${closed}</p>` : ''}<p class="rental-note-text">${text(booking.note)}</p></div>`,
      html`${btn('order-detail', '查看闲鱼订单', '', { 'data-account': booking.accountId, 'data-id': booking.orderId })}${btn('close-modal', '关闭')}`);
  }

  async function dialog(accountId, orderId) {
    if (!enabled(accountId)) throw new Error(RENTAL_MODE_OFF);
    const order = orderOf(accountId, orderId);
    if (!order) throw new Error(ORDER_MISSING);
    const stored = bookingOf(accountId, orderId);
    if (stored && !rentalActive(stored) && stored.status !== 'returned') {
      history(stored, order);
      return;
    }
    editing = stored ? clone(stored) : newBooking(order);
    editingInDrawer = false;
    const box = html`<div class="rental-order-box"><strong>${text(order.title) || '闲鱼订单'}</strong><small>${text(order.buyer)} · ${text(order.id)}</small>${storeTag(accountId)}</div>`;
    const shown = ctx.modal(stored ? '管理租赁 / 续租' : '关联设备与租期', html`${box}${fields(stored)}`, buttons(stored, false));
    await chooseDevices(shown);
  }

  // ---- detail drawer -------------------------------------------------------------------------

  function orderFacts(order) {
    const amount = Number.isFinite(order.amountFen) ? `¥${moneyFormat.format(order.amountFen / 100)}` : '待同步';
    const pairs = [
      ['订单号', text(order.id)], ['订单金额', amount], ['买家', text(order.buyer)],
      ['交易状态', text(order.status)], ['物流公司', text(order.logisticsCompany)], ['物流单号', text(order.trackingNo)],
    ];
    return html`<section class="rental-drawer-section"><h4>订单信息</h4><dl class="rental-facts">${pairs.map(([label, value]) => html`<div><dt>${label}</dt><dd>${value || '—'}</dd></div>`)}</dl></section>`;
  }

  function readOnly(booking) {
    const devices = deviceIdsOf(booking).map((id) => {
      const d = deviceOf(booking.accountId, id);
      return html`<li>${d ? text(d.name) || '设备' : '设备'} <small>${d ? text(d.serialNumber) || text(id) : text(id)}</small></li>`;
    });
    const milestones = [
      ['计划发出', booking.shipOutDate], ['租期开始', booking.rentalStartDate],
      ['租期结束', booking.rentalEndDate], ['预计回库', booking.returnToWarehouseDate],
    ];
    const closed = closedAtText(booking.closedAt);
    return html`<section class="rental-drawer-section"><h4>设备与租期</h4><ul class="rental-device-list">${devices}</ul><div class="rental-milestones">${milestones.map(([label, value]) => html`<div><small>${label}</small><strong>${text(value)}</strong></div>`)}</div>${closed ? html`<p>结束于 ${closed}</p>` : ''}</section>
<section class="rental-drawer-section"><h4>租赁备注</h4><p class="rental-note-text">${text(booking.note) || '暂无备注'}</p></section>
<p class="rental-footnote">订单信息来自本地缓存；租赁交接状态由你记录。</p>`;
  }

  async function detail(accountId, orderId) {
    const booking = bookingOf(accountId, orderId);
    const order = orderOf(accountId, orderId);
    if (!booking || !order) throw new Error(RECORD_CHANGED);
    const today = todayShanghai();
    const editable = rentalActive(booking) || booking.status === 'returned';
    const head = html`<div class="rental-drawer-head">${bookingBadge(booking, today)}${storeTag(accountId)}<h3>${text(order.title) || '闲鱼订单'}</h3><p>${text(order.buyer) || '买家待确认'} · ${text(order.status) || '状态待同步'}</p></div>${rentalOverdue(booking, today) ? html`<p class="rental-warning">设备已逾期未回库，仍占用后续档期。收到全部设备后请确认回库。</p>` : ''}`;
    if (editable) {
      editing = clone(booking);
      editingInDrawer = true;
    } else if (editingInDrawer) {
      editing = null;
    }
    const body = editable
      ? html`${head}${orderFacts(order)}<section class="rental-drawer-section"><h4>编辑设备与租期</h4>${fields(booking)}</section>`
      : html`${head}${orderFacts(order)}${readOnly(booking)}`;
    const title = editable ? '订单与租赁排期' : '租赁历史';
    const footer = editable ? buttons(booking, true) : btn('rental-drawer-close', '关闭');
    const shows = `${accountId}\u0000${orderId}\u0000${editable}`;
    let drawer = drawerElement();
    // The same booking shown again (after a save): only the parts that changed are drawn, and
    // the device list, which holds every device of the shop, stays.
    const again = drawerOpen() && drawer.classList.contains('rental-drawer') && inDrawer && inDrawer.shows === shows
      && updateParts(drawer.querySelector('.drawer-body'), parsed(inDrawer.body), parsed(String(body)))
      && updateParts(drawer.querySelector('.drawer-footer'), parsed(inDrawer.footer), parsed(String(footer)));
    if (again) {
      drawer.label = title;
      writeNotice(drawer, '', false);
    } else {
      drawer = showDrawer({ title, body, footer });
    }
    inDrawer = { shows, body: String(body), footer: String(footer) };
    if (!drawer.classList.contains('rental-drawer')) drawer.classList.add('rental-drawer');
    if (editable) await chooseDevices(drawer);
  }

  // ---- save, cancel, return ----------------------------------------------------------------------

  // Writes `values` (some of the form's keys) into the editor's fields.
  async function writeForm(root, values) {
    const field = (id) => root.querySelector(`#${id}`);
    for (const [id, k] of TEXT_FIELDS) {
      if (Object.hasOwn(values, k) && field(id)) field(id).value = values[k];
    }
    const select = field('rental-device-ids');
    if (Object.hasOwn(values, 'deviceIds') && select) {
      await select.updateComplete;
      if (select.isConnected) select.value = values.deviceIds;
    }
  }

  // Shows the saved booking again in the open drawer, with what the seller typed into it since
  // the save was asked (`sent`: the form as saved) kept in its fields.
  async function showAgain(booking, sent) {
    const now = readForm(drawerElement());
    const typed = {};
    for (const [k, v] of Object.entries(now)) if (JSON.stringify(v) !== JSON.stringify(sent[k])) typed[k] = v;
    await detail(booking.accountId, booking.orderId);
    if (Object.keys(typed).length && drawerOpen()) await writeForm(drawerElement(), typed);
  }

  // After the save: the board's rows the save touched (the reload), the drawer shown again with
  // only its changed parts, the notice. Put in one task: under software compositing every frame
  // costs a whole drawing of the window, so three frames cost more than one and hold no shorter.
  async function save() {
    const root = editorRoot();
    if (!editing || !root) return;
    const inDrawer = editingInDrawer;
    const opened = editing;
    const sent = readForm(root);
    const booking = { ...clone(editing), ...sent };
    try {
      await ctx.api('rental_save', booking);
    } catch (error) {
      writeNotice(root, error?.message ?? String(error), true);
      throw error;
    }
    if (!inDrawer) {
      shared.moveBegin(booking.shipOutDate);
      ctx.closeModal();
    }
    await ctx.reload();
    if (inDrawer && drawerOpen() && editing === opened) await showAgain(booking, sent);
    ctx.toast('租赁排期已保存');
  }

  function finish(status) {
    if (!editing) return;
    let booking;
    if (editingInDrawer && drawerOpen()) {
      booking = { ...clone(editing), ...readForm(drawerElement()) };
    } else {
      const stored = bookingOf(editing.accountId, editing.orderId);
      if (!stored) throw new Error(RECORD_CHANGED);
      booking = clone(stored);
    }
    const cancel = status === 'cancelled';
    ctx.confirm(
      cancel ? '取消设备预约' : '确认设备已回库',
      cancel ? '将取消该订单的全部设备预约，并释放占用。' : '请确认该订单的全部设备已实际收到并完成检查。确认后释放占用，保留历史记录。',
      async () => {
        await ctx.api('rental_save', { ...booking, status });
        await ctx.reload();
        if (drawerOpen()) await detail(booking.accountId, booking.orderId);
        ctx.toast(cancel ? '预约已取消' : '已确认回库');
      },
    );
  }

  // ---- actions -----------------------------------------------------------------------------------

  // A button of an editor that is no longer the open one (a drawer left open beneath a newer
  // dialog) must not act on the other editor's booking.
  function sameEditor(el) {
    if (el instanceof Element && el.isConnected && Boolean(el.closest('#drawer')) !== editingInDrawer) {
      throw new Error(RECORD_CHANGED);
    }
  }

  async function action(name, el) {
    const accountId = text(el?.dataset?.account);
    const id = text(el?.dataset?.id);
    if (name === 'rental-save' || name === 'rental-cancel' || name === 'rental-return') sameEditor(el);
    switch (name) {
      case 'rental-order':
        if (bookingOf(accountId, id)) return detail(accountId, id);
        return dialog(accountId, id);
      case 'rental-detail': return detail(accountId, id);
      case 'rental-new': return chooseShop((shop) => picker(shop), accountId);
      case 'rental-pick': {
        const select = document.querySelector('#modal #rental-order-pick');
        const orderId = text(select?.value);
        const shop = accountId || pickerAccount;
        if (!orderId) return undefined;
        return dialog(shop, orderId);
      }
      case 'rental-save': return save();
      case 'rental-cancel': return finish('cancelled');
      case 'rental-return': return finish('returned');
      case 'rental-drawer-close':
        closeDrawer();
        return undefined;
      default: return false;
    }
  }

  return { action, refreshNotice, get editing() { return editing; } };
}
