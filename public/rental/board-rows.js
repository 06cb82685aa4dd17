// The booking board's device rows: one device's row (its label and its track of bars) and the
// rows of a page kept from one drawing to the next. A row is built again only when something it
// shows is another record than when it was drawn (the device, its bookings, their orders, its
// shop) or the window around it moved (the days, today, the shops in view, its place first), so
// a reload after one booking's save builds the rows of that booking's devices, not the page.
import { html } from '../app/html.js';
import { key } from './books.js';
import {
  addDays, daysBetween, deviceLabels, rentalActive, rentalOverdue, rentalStateLabel, scheduleLanes,
} from './model.js';

const text = (value) => (value == null ? '' : String(value));

// `books`: the rental lookups (books.js); `btn`, `storeTag`: the frame's helpers; `account`: the
// shop record of an id.
export function createBoardRows({ books, btn, storeTag, account }) {
  const shopName = (id) => {
    const shop = account(id);
    return shop && shop.name ? text(shop.name) : text(id);
  };

  // What a device's row shows, as the records and values it is made of, in a fixed order.
  // `around`: {begin, days, today, line, allShops} of the drawing.
  function inputsOf(device, rowIndex, around) {
    const bookings = books.bookingsOfDevice(device.accountId, device.id);
    const inputs = [around.begin, around.days, around.today, around.line, around.allShops, rowIndex === 0, device, bookings.length];
    for (const b of bookings) inputs.push(b, books.orderOf(b.accountId, b.orderId));
    if (around.allShops) inputs.push(account(device.accountId));
    return inputs;
  }

  // One device's row: its label and its track of bars.
  function row(device, rowIndex, around) {
    const { begin, today, line, allShops } = around;
    const placed = scheduleLanes(books.bookingsOfDevice(device.accountId, device.id), begin, around.days, today);
    const lanes = placed.reduce((n, p) => Math.max(n, p.lane + 1), 1);
    const known = Object.hasOwn(deviceLabels, text(device.status));
    const status = known ? deviceLabels[device.status] : text(device.status);
    const meta = `${text(device.serialNumber)} · ${status}`;
    const metaTitle = allShops ? `${meta} · ${shopName(device.accountId)}` : meta;
    const idle = device.status === 'ready' || !known ? '此时间范围暂无排期' : status;
    return html`<div class="rental-row">
<div class="rental-label"><div class="rental-device-name" title="${text(device.name)}">${text(device.name)}</div><small title="${metaTitle}">${meta}${allShops ? storeTag(device.accountId) : ''}</small>${btn('rental-device', '编辑', '', { 'data-account': device.accountId, 'data-id': device.id }, 'small')}</div>
<div class="rental-track" data-lanes="${lanes}">${line == null ? '' : html`<span class="rental-today-line${rowIndex === 0 ? ' first' : ''}" data-left="${line}"></span>`}${placed.length ? placed.map((p) => bar(p, begin, today)) : html`<span class="rental-idle">${idle}</span>`}</div>
</div>`;
  }

  function bar({ booking, range, lane }, begin, today) {
    const overdue = rentalOverdue(booking, today);
    let look = 'ended';
    if (overdue) look = 'overdue';
    else if (rentalActive(booking)) look = 'plain';
    const order = books.orderOf(booking.accountId, booking.orderId);
    const buyer = order ? text(order.buyer) : '';
    const label = rentalStateLabel(booking, today);
    const shown = `${order ? buyer : text(booking.orderId)} · ${label}`;
    const tip = `${buyer || '买家'} · ${text(booking.orderId)} · ${label}；发出 ${text(booking.shipOutDate)}，租期 ${text(booking.rentalStartDate)} 至 ${text(booking.rentalEndDate)}，回库 ${text(booking.returnToWarehouseDate)}。点击查看关联订单`;
    // The use period inside the bar, as far as the bar shows it.
    const first = addDays(begin, range.left);
    const width = range.right - range.left + 1;
    const innerLeft = Math.max(0, daysBetween(first, booking.rentalStartDate));
    const innerRight = Math.min(range.right - range.left, daysBetween(first, booking.rentalEndDate));
    const use = Number.isFinite(innerLeft) && Number.isFinite(innerRight) && innerRight >= innerLeft
      ? html`<span class="rental-use" data-left="${(innerLeft / width) * 100}" data-width="${((innerRight - innerLeft + 1) / width) * 100}"></span>`
      : '';
    return html`<button type="button" class="rental-bar ${look}" data-action="rental-detail" data-account="${booking.accountId}" data-id="${booking.orderId}" data-from="${range.left}" data-to="${range.right}" data-lane="${lane}" title="${tip}" aria-label="${tip}">${use}<span class="rental-bar-text">${shown}</span></button>`;
  }

  // The markup of the rows of `devices` (a page of them, in order) and what each was made of:
  // {rows: [markup text], kept: Map key -> {inputs, markup}}. `before`: the `kept` of the drawing
  // on screen, or null to build every row; a row whose inputs are the same as then is taken as
  // it was.
  function rows(devices, around, before = null) {
    const kept = new Map();
    const out = devices.map((device, i) => {
      const k = key(device.accountId, device.id);
      const inputs = inputsOf(device, i, around);
      const was = before ? before.get(k) : undefined;
      const markup = was && sameInputs(was.inputs, inputs) ? was.markup : String(row(device, i, around));
      kept.set(k, { inputs, markup });
      return markup;
    });
    return { rows: out, kept };
  }

  return { rows, shopName };
}

function sameInputs(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (!Object.is(a[i], b[i])) return false;
  return true;
}
