// The rental module: the booking board ("设备排期"), the rental-mode switch of the shop cards and
// the rental block and button of the orders pages; the booking editor, the devices page and the
// device import live beside it and share its lookups. Made once by the frame with its helpers; it
// stores nothing itself but through the core.
import { mount } from '../vendor/components.js';
import { html, raw } from '../app/html.js';
import { paginate, pageControls } from '../app/pagination.js';
import { filterWith } from '../app/derived.js';
import { keptWith } from '../app/kept.js';
import { forgetTyped } from '../app/typing.js';
import { createBoardRows } from './board-rows.js';
import { BREAK, createBooks, key } from './books.js';
import { createBookingEditor, WATCHED_FIELDS } from './editor.js';
import { createDevicesPage } from './devices.js';
import { createDeviceImport } from './import.js';
import {
  addDays, isDateText, rentalActive, rentalOverdue, rentalStateLabel, todayPosition, todayShanghai,
} from './model.js';

export const BOARD_DAYS = 14;
// The window's last day must stay within the year 9999.
const FIRST_BEGIN = '2000-01-01';
const LAST_BEGIN = '9999-12-18';
const WEEKDAYS = ['周日', '周一', '周二', '周三', '周四', '周五', '周六'];

const records = (snapshot, kind) => (snapshot && Array.isArray(snapshot[kind]) ? snapshot[kind].filter(Boolean) : []);
const text = (value) => (value == null ? '' : String(value));
const deviceIdsOf = (booking) => (Array.isArray(booking.deviceIds) ? booking.deviceIds : []);

// The shops whose rental mode is on, of the array of rental settings.
const enabledShops = (settings) => new Set(settings.filter((s) => s && s.enabled === true).map((s) => s.accountId));
// The records of a list whose shop is one of `on`.
const rentalOn = filterWith((r, on) => on.has(r.accountId));
// The devices of a list whose search texts (`texts`, one for one) hold `q`. A search taken from a
// record (the devices page's) may hold a line break: each text is then tested alone.
function devicesHolding(devices, texts, q) {
  const holds = q.includes(BREAK) ? (t) => t.all.some((one) => one.includes(q)) : (t) => t.joined.includes(q);
  return devices.filter((d, i) => holds(texts[i]));
}

export function createRentalUI(ctx) {
  const { btn, storeTag, empty, account, visibleAccounts, list } = ctx;
  const snapshot = () => ctx.data();
  const view = () => ctx.state();

  // ---- indexes ---------------------------------------------------------------------------------

  // Built on first use for the array of records they came from, and gone with it (kept.js): a
  // reload keeps the array of a kind it did not change, and so what was worked out from it; a
  // lookup never answers from older records.
  const NONE = [];
  const kindArray = (kind) => {
    const snap = snapshot();
    return snap && typeof snap === 'object' && Array.isArray(snap[kind]) ? snap[kind] : NONE;
  };

  // The lookups, a device's bookings and the counts, over every record of their kinds and brought
  // up to date by what a reload changed.
  const books = createBooks(ctx.kindIn);
  const { bookingOf, deviceOf, orderOf } = books;
  const rowMaker = createBoardRows({ books, btn, storeTag, account });

  // The shops whose rental mode is on.
  const enabledSet = () => keptWith(kindArray('rentalSettings'), enabledShops, null);
  const enabled = (accountId) => enabledSet().has(accountId);

  // Records of the shops in view (the frame's list) whose rental mode is on, carried over a change
  // by the records that changed.
  const inView = (kind) => rentalOn(list(kind), enabledSet());

  function shopsInView() {
    const selected = view().account;
    return visibleAccounts().filter((a) => enabled(a.id) && (selected === 'all' || a.id === selected));
  }

  const { shopName } = rowMaker;

  function bookingBadge(booking, today) {
    let tone = 'gray';
    if (rentalOverdue(booking, today)) tone = 'red';
    else if (rentalActive(booking)) tone = 'amber';
    return html`<span class="badge ${tone}">${rentalStateLabel(booking, today)}</span>`;
  }

  // ---- board ---------------------------------------------------------------------------------

  const board = { begin: addDays(todayShanghai(), -3), deviceQuery: '', devicePage: 1, scope: '' };

  const scopeOf = () => `${view().mode}\u0000${view().account}`;

  // What the search looks in for each device in view (books.js): its name and serial number, and
  // for each booking in view that lists it, the booking's order id, its order's buyer and, for
  // each of its devices, the device's name and serial number; lower-cased once, joined by line
  // breaks, which a typed search never holds, so that a search tests one text a device. Kept with
  // the devices and bookings in view and carried over a change of the bookings.
  const searchTexts = (devices) => books.searchTexts(devices, inView('rentals'));

  // The devices the search lists: those whose name or serial number holds it, and those of the
  // bookings whose texts hold it. The last answer is kept with the devices.
  function listedDevices(devices) {
    const q = board.deviceQuery.toLowerCase();
    if (!q) return devices;
    return keptWith(devices, devicesHolding, null, searchTexts(devices), q);
  }

  function page() {
    const scope = scopeOf();
    if (scope !== board.scope) {
      board.scope = scope;
      board.devicePage = 1;
    }
    if (shopsInView().length === 0) {
      return html`<section class="card rental-empty">${empty('开启你的租赁工作台', '进入账号管理，为需要出租设备的店铺开启租赁模式。关闭后设备和历史排期仍会保留。', btn('go-accounts', '管理账号', '', {}, 'primary'))}</section>`;
    }
    const today = todayShanghai();
    const devices = inView('rentalDevices');
    const counts = countsMarkup(devices, today);
    drawn.board += 1;
    drawn.counts = String(counts);
    const last = addDays(board.begin, BOARD_DAYS - 1);
    return html`<section class="rental-board" data-drawn="${drawn.board}">
<div class="rental-summary"><div class="rental-counts">${counts}</div><div class="rental-summary-actions">${btn('rental-device-new', '添加设备')}${btn('rental-new', '关联订单', '', {}, 'primary')}</div></div>
<div class="card rental-board-card"><div class="rental-tools">${btn('rental-prev', '‹', '', { title: '前 14 天', 'aria-label': '前 14 天' }, 'small')}${btn('rental-today', '今天', '', {}, 'small')}${btn('rental-next', '›', '', { title: '后 14 天', 'aria-label': '后 14 天' }, 'small')}<label class="rental-date-field">排期起始日<input type="date" id="rental-calendar-date" value="${board.begin}" min="${FIRST_BEGIN}" max="${LAST_BEGIN}"></label><span class="rental-range">${board.begin} — ${last}</span><label class="rental-search">搜索设备或订单<input id="rental-device-query" value="${board.deviceQuery}" placeholder="设备、编号、买家或订单"></label>${btn('rental-search', '搜索', '', {}, 'small')}${legend()}</div>
<div id="board-rows">${boardRows(devices, today)}</div></div>
</section>`;
  }

  // The four counts of the shops in view.
  function countsMarkup(devices, today) {
    const figures = books.counts(shopsInView().map((a) => a.id), today);
    const counts = [
      ['设备', devices.length],
      ['进行中', figures.active],
      ['今日回库', figures.back],
      ['逾期', figures.overdue],
    ];
    return html`${counts.map(([label, n]) => html`<div class="rental-count"><span>${label}</span><strong>${n}</strong></div>`)}`;
  }

  // What the board drew last, so that a reload, a search or a turn of the page redraws only the
  // rows it changed: `board`, the number the board's markup carries (a markup that never reached
  // the screen is not taken for what is there); the counts; and the window (shops and days), the
  // search and page the rows were drawn for, with each device's key, its row's markup and what
  // the row was made of (`kept`, board-rows.js; no keys: an empty state was drawn).
  const drawn = { board: 0, counts: '', windowFor: '', rowsFor: '', keys: null, rows: [], kept: null, pager: '' };
  const windowOf = (today) => [scopeOf(), board.begin, today].join('\u0000');
  const rowsFor = (today) => [windowOf(today), board.deviceQuery, board.devicePage].join('\u0000');

  // The rows in view: the devices listed (the search), the page of them, and each row's markup
  // with what it was made of. `before`: what the rows on screen were made of, so that a row made
  // of the same is taken as drawn; none builds every row.
  function rowsInView(devices, today, before = null) {
    const listed = listedDevices(devices);
    const slice = paginate(listed, board.devicePage);
    board.devicePage = slice.page;
    const around = {
      begin: board.begin, days: BOARD_DAYS, today, line: todayPosition(board.begin, BOARD_DAYS, today),
      allShops: view().account === 'all',
    };
    const { rows, kept } = listed.length ? rowMaker.rows(slice.rows, around, before) : { rows: [], kept: new Map() };
    return { listed, slice, rows, kept };
  }

  // The device rows and their pager: all that the search and the paging change.
  function boardRows(devices, today) {
    const { listed, slice, rows, kept } = rowsInView(devices, today);
    const pager = pageControls(slice, 'rental-devices', btn, '台设备');
    drawn.windowFor = windowOf(today);
    drawn.rowsFor = rowsFor(today);
    drawn.keys = rows.length ? slice.rows.map((d) => key(d.accountId, d.id)) : null;
    drawn.rows = rows;
    drawn.kept = kept;
    drawn.pager = String(pager);
    let grid;
    if (devices.length === 0) {
      grid = empty('先添加第一台设备', '同型号的多台设备使用不同编号，分别安排租期。', btn('rental-device-new', '添加设备', '', {}, 'primary'));
    } else if (listed.length === 0) {
      grid = empty('没有匹配的设备', '试试其他设备编号、买家或订单号。');
    } else {
      grid = html`<div class="rental-grid">${dayHeader(today)}${rows.map(raw)}</div>`;
    }
    return html`<div class="rental-grid-scroll">${grid}</div>
${pager}`;
  }

  // Redraws the rows alone when the board is on screen for the same shops; else the page.
  function redrawRows() {
    const holder = document.getElementById('board-rows');
    if (!holder || view().page !== 'rental' || board.scope !== scopeOf() || shopsInView().length === 0) {
      ctx.render();
      return;
    }
    const devices = inView('rentalDevices');
    const today = todayShanghai();
    if (patchRows(holder, devices, today)) return;
    mount(holder, boardRows(devices, today));
    layout();
  }

  // After a search or a turn of the page, in place of drawing the rows again: the rows drawn with
  // the same markup stay as they are, the others are built, and the pager is replaced when it
  // changed; so a search that lists the same page leaves the board (and where its grid is
  // scrolled) as it was. When the rows changed, the grid shows them from the top, as a new list.
  // False when the grid on screen is not the one drawn last for this window of days, or the
  // search lists no device: then the rows are drawn whole.
  function patchRows(holder, devices, today) {
    const section = holder.closest('.rental-board');
    const grid = holder.querySelector(':scope > .rental-grid-scroll > .rental-grid');
    const pagerEl = holder.querySelector(':scope > .list-pagination');
    if (!section || !grid || !pagerEl || section.dataset.drawn !== String(drawn.board) || drawn.keys === null) return false;
    if (drawn.windowFor !== windowOf(today)) return false;
    const shown = [...grid.querySelectorAll(':scope > .rental-row:not(.rental-head)')];
    if (shown.length !== drawn.keys.length) return false;
    const { listed, slice, rows, kept } = rowsInView(devices, today, drawn.kept);
    if (listed.length === 0) return false;
    const keys = slice.rows.map((d) => key(d.accountId, d.id));
    const before = new Map(drawn.keys.map((k, i) => [k, { el: shown[i], markup: drawn.rows[i] }]));
    const reused = keys.map((k, i) => {
      const was = before.get(k);
      if (!was || was.markup !== rows[i]) return null;
      before.delete(k);
      return was.el;
    });
    const building = rows.filter((_, i) => !reused[i]);
    const made = document.createElement('div');
    if (building.length) mount(made, html`${building.map(raw)}`);
    if (made.children.length !== building.length) return false;
    const fresh = [...made.children];
    const pager = pageControls(slice, 'rental-devices', btn, '台设备');
    let moved = before.size > 0 || fresh.length > 0;
    for (const { el } of before.values()) el.remove();
    let next = grid.querySelector(':scope > .rental-head').nextElementSibling;
    let built = 0;
    for (let i = 0; i < keys.length; i += 1) {
      const el = reused[i] || fresh[built++];
      if (el === next) {
        next = next.nextElementSibling;
      } else {
        grid.insertBefore(el, next);
        moved = true;
      }
    }
    for (const el of fresh) applyNumbers(el);
    if (String(pager) !== drawn.pager) {
      patchPager(pagerEl, pager);
      drawn.pager = String(pager);
    }
    if (moved) grid.parentElement.scrollTop = 0;
    drawn.rowsFor = rowsFor(today);
    drawn.keys = keys;
    drawn.rows = rows;
    drawn.kept = kept;
    return true;
  }

  // Brings the pager on screen (`el`, drawn from `drawn.pager`) to `markup`: only its parts whose
  // markup changed are replaced (the counts' texts, a button that is enabled or disabled now), so
  // the buttons that stay keep their elements.
  function patchPager(el, markup) {
    const made = (m) => {
      const box = document.createElement('div');
      mount(box, m);
      return box.childNodes.length === 1 ? box.firstElementChild : null;
    };
    const was = made(raw(drawn.pager));
    const now = made(markup);
    const parts = now ? [...now.childNodes] : [];
    if (!was || !now || was.outerHTML.slice(0, was.outerHTML.indexOf('>')) !== now.outerHTML.slice(0, now.outerHTML.indexOf('>'))
      || was.childNodes.length !== parts.length || el.childNodes.length !== parts.length) {
      if (now) el.replaceWith(now);
      return;
    }
    const live = [...el.childNodes];
    const textOnly = (a, b) => a.nodeType === Node.ELEMENT_NODE && b.nodeType === Node.ELEMENT_NODE
      && a.childElementCount === 0 && b.childElementCount === 0 && a.cloneNode(false).outerHTML === b.cloneNode(false).outerHTML;
    parts.forEach((part, i) => {
      const before = was.childNodes[i];
      if (part.nodeType === Node.ELEMENT_NODE ? part.outerHTML === before.outerHTML : part.nodeValue === before.nodeValue) return;
      // A plain element whose text alone changed keeps its element.
      if (textOnly(part, before) && textOnly(live[i], before)) live[i].textContent = part.textContent;
      else live[i].replaceWith(part);
    });
  }

  // After a reload, in place of drawing the page again: brings the board on screen up to the
  // snapshot by replacing the counts and the rows whose markup changed, and nothing else. False
  // when it cannot (another window, shops, search, page or day; devices come or go; the board on
  // screen is not the one drawn last): then the page is drawn whole.
  function redraw() {
    const section = document.querySelector('#view > .rental-board');
    const grid = section ? section.querySelector('#board-rows .rental-grid') : null;
    if (!grid || view().page !== 'rental' || section.dataset.drawn !== String(drawn.board) || drawn.keys === null) return false;
    if (board.scope !== scopeOf() || shopsInView().length === 0) return false;
    const today = todayShanghai();
    if (drawn.rowsFor !== rowsFor(today)) return false;
    const devices = inView('rentalDevices');
    const { slice, rows, kept } = rowsInView(devices, today, drawn.kept);
    const keys = slice.rows.map((d) => key(d.accountId, d.id));
    const shown = grid.querySelectorAll(':scope > .rental-row:not(.rental-head)');
    if (rows.length === 0 || keys.join('\n') !== drawn.keys.join('\n') || shown.length !== rows.length) return false;
    if (String(pageControls(slice, 'rental-devices', btn, '台设备')) !== drawn.pager) return false;
    const counts = countsMarkup(devices, today);
    if (String(counts) !== drawn.counts) {
      mount(section.querySelector('.rental-counts'), counts);
      drawn.counts = String(counts);
    }
    rows.forEach((markup, i) => {
      if (markup === drawn.rows[i]) return;
      const fresh = document.createElement('div');
      mount(fresh, raw(markup));
      const replacement = fresh.firstElementChild;
      shown[i].replaceWith(replacement);
      applyNumbers(replacement);
    });
    drawn.rows = rows;
    drawn.kept = kept;
    return true;
  }

  function legend() {
    return html`<div class="rental-legend"><span class="legend-ship">物流占用</span><span class="legend-use">使用租期</span><span class="legend-overdue">逾期未回库</span><span class="legend-today">今日</span></div>`;
  }

  function dayHeader(today) {
    const cells = [];
    for (let i = 0; i < BOARD_DAYS; i += 1) {
      const day = addDays(board.begin, i);
      const isToday = day === today;
      const weekday = WEEKDAYS[new Date(`${day}T00:00:00Z`).getUTCDay()];
      cells.push(html`<div class="rental-day${isToday ? ' today' : ''}"><strong>${day.slice(5)}</strong><small>${isToday ? '今天' : weekday}</small></div>`);
    }
    return html`<div class="rental-row rental-head"><div class="rental-label">设备 / 编号</div>${cells}</div>`;
  }

  // Applies the numbers the markup carries: the page's policy allows no style attributes.
  function layout() {
    const root = document.querySelector('#app') || document;
    const top = document.querySelector('.topbar-actions');
    const heading = root.querySelector('.page-head .page-actions');
    if (top && heading && !top.contains(heading)) top.prepend(heading);
    const summary = root.querySelector('.rental-summary');
    const legendBox = root.querySelector('.rental-board-card .rental-legend');
    if (summary && legendBox) summary.insertBefore(legendBox, summary.querySelector('.rental-summary-actions'));
    applyNumbers(root);
  }

  // The sizes and places the markup under `root` carries, as style properties.
  function applyNumbers(root) {
    const number = (value) => {
      const n = Number(value);
      return Number.isFinite(n) ? n : 0;
    };
    for (const track of root.querySelectorAll('.rental-track')) {
      track.style.gridTemplateRows = `repeat(${Math.max(1, number(track.dataset.lanes))}, 28px)`;
    }
    for (const line of root.querySelectorAll('.rental-today-line')) line.style.left = `${number(line.dataset.left)}%`;
    for (const el of root.querySelectorAll('.rental-bar')) {
      el.style.gridColumn = `${number(el.dataset.from) + 1} / ${number(el.dataset.to) + 2}`;
      el.style.gridRow = `${number(el.dataset.lane) + 1}`;
    }
    for (const use of root.querySelectorAll('.rental-use')) {
      use.style.left = `${number(use.dataset.left)}%`;
      use.style.width = `${number(use.dataset.width)}%`;
    }
  }

  // Whether `to` may begin the window; anything else leaves the window where it was.
  function moveBegin(to) {
    if (!isDateText(to) || to < FIRST_BEGIN || to > LAST_BEGIN) return false;
    board.begin = to;
    return true;
  }

  // ---- rental-mode switch ---------------------------------------------------------------------

  function accountControl(shop) {
    const on = enabled(shop.id);
    return html`<div class="rental-mode"><div><strong>租赁模式</strong><small>设备排期 · 关联闲鱼订单</small></div>${on
      ? btn('rental-toggle', '关闭租赁', '', { 'data-account': shop.id }, 'small')
      : btn('rental-toggle', '开启租赁', '', { 'data-account': shop.id }, 'small primary')}</div>`;
  }

  async function toggle(accountId) {
    const save = async (on) => {
      await ctx.api('rental_settings_save', { accountId, enabled: on });
      await ctx.reload();
      ctx.toast(`租赁模式已${enabled(accountId) ? '开启' : '关闭'}`);
    };
    if (!enabled(accountId)) return save(true);
    ctx.confirm('关闭租赁模式', '设备和历史排期会保留；已有租赁仍需继续跟进，可重新开启后管理。', () => save(false));
    return undefined;
  }

  // ---- orders pages ---------------------------------------------------------------------------

  function summary(order) {
    if (!order || !enabled(order.accountId)) return html``;
    const booking = bookingOf(order.accountId, order.id);
    const ids = { 'data-account': order.accountId, 'data-id': order.id };
    if (!booking) {
      return html`<section class="rental-order-summary"><h4>设备租赁</h4><p>为这笔订单选择设备，并安排使用和往返物流时间。</p>${btn('rental-order', '安排租赁', 'clock', ids, 'small')}</section>`;
    }
    const devices = deviceIdsOf(booking).map((id) => {
      const d = deviceOf(order.accountId, id);
      return d ? `${text(d.name)} · ${text(d.serialNumber)}` : text(id);
    }).join('、');
    return html`<section class="rental-order-summary"><h4>设备租赁</h4>${bookingBadge(booking, todayShanghai())}<p>${devices}</p><p>租期 ${text(booking.rentalStartDate)} → ${text(booking.rentalEndDate)}<br>占用 ${text(booking.shipOutDate)} → ${text(booking.returnToWarehouseDate)}</p>${btn('rental-order', '查看租赁排期', 'clock', ids, 'small')}</section>`;
  }

  function orderButton(order) {
    if (!order || !enabled(order.accountId)) return html``;
    const booking = bookingOf(order.accountId, order.id);
    const label = booking ? rentalStateLabel(booking, todayShanghai()) : '安排租赁';
    return btn('rental-order', label, '', { 'data-account': order.accountId, 'data-id': order.id }, 'small');
  }

  // ---- editor, devices page and import -----------------------------------------------------------

  // The frame's shop chooser for the rental actions: asked, it starts on a shop in rental mode.
  const chooseShop = (fn, explicit) => ctx.chooseAccount(fn, explicit, enabled);

  const shared = {
    ctx, text, key, deviceIdsOf, board, moveBegin, enabled, chooseShop, inView, scopeOf, shopName, bookingBadge,
    records: (kind) => records(snapshot(), kind),
    bookingOf, deviceOf, orderOf,
  };
  const editor = createBookingEditor(shared);
  const devices = createDevicesPage(shared);
  const excel = createDeviceImport(shared, { onImported: (accountId) => devices.showShop(accountId) });
  document.addEventListener('keydown', (event) => devices.keydown(event));

  // ---- actions ---------------------------------------------------------------------------------

  async function action(name, el) {
    const accountId = el?.dataset?.account ?? '';
    if (name.startsWith('rental-excel-')) return excel.action(name, el);
    switch (name) {
      case 'rental-toggle': return toggle(accountId);
      case 'rental-prev': moveBegin(addDays(board.begin, -BOARD_DAYS)); break;
      case 'rental-next': moveBegin(addDays(board.begin, BOARD_DAYS)); break;
      case 'rental-today': moveBegin(addDays(todayShanghai(), -3)); break;
      case 'rental-search': {
        const field = document.querySelector('#rental-device-query');
        board.deviceQuery = text(field?.value).trim();
        board.devicePage = 1;
        forgetTyped('rental-device-query');
        // The field shows the query as it was taken.
        if (field) field.value = board.deviceQuery;
        redrawRows();
        return undefined;
      }
      case 'rental-devices-prev': board.devicePage -= 1; redrawRows(); return undefined;
      case 'rental-devices-next': board.devicePage += 1; redrawRows(); return undefined;
      default: {
        const handled = await editor.action(name, el);
        if (handled !== false) return handled;
        return devices.action(name, el);
      }
    }
    ctx.render();
    return undefined;
  }

  function change(event) {
    const target = event?.target;
    if (!(target instanceof Element)) return;
    if (WATCHED_FIELDS.has(target.id)) {
      editor.refreshNotice();
      return;
    }
    if (excel.change(target) || devices.change(target)) return;
    if (target.id !== 'rental-calendar-date') return;
    forgetTyped(target.id);
    if (moveBegin(text(target.value))) ctx.render();
    else target.value = board.begin;
  }

  return {
    page, devicesPage: () => devices.page(), layout, redraw, enabled, accountControl, summary, orderButton, action, change,
  };
}
