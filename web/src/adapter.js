// The component adapter: pages write plain HTML (native buttons, selects, inputs, text areas,
// `title` attributes) through the `html` template, and the adapter turns it into live kit
// elements, shows dialogs, drawers and toasts in the shell page's outlets, and runs one shared
// tooltip. Markup is accepted only as results of `html`/`raw`, so nothing a page forgot to escape
// can reach the document.
import { escapeHtml, html, isMarkup, raw } from '../../public/app/html.js';

export const uiLibrary = Object.freeze({ name: 'Web Awesome', version: '3.14.0' });

function markupText(value, where) {
  if (!isMarkup(value)) {
    throw new TypeError(`${where} takes markup made by html\`\`, not ${typeof value}`);
  }
  return String(value);
}

// ---- conversion ----------------------------------------------------------------------------

function directLabelText(label) {
  if (!label) return '';
  const pieces = [];
  for (const node of label.childNodes) {
    if (node.nodeType === Node.TEXT_NODE) pieces.push(node.textContent);
  }
  return pieces.join('').trim();
}

function accessibleName(native) {
  if (native.hasAttribute('aria-label') || native.hasAttribute('label')) return null;
  const fromLabel = directLabelText(native.closest('label'));
  if (fromLabel) return fromLabel;
  const placeholder = native.getAttribute('placeholder');
  return placeholder === null ? '输入' : placeholder;
}

function kindOf(native) {
  const tag = native.localName;
  if (tag === 'button' && native.classList.contains('toggle')) return 'wa-switch';
  if (tag === 'input' && (native.getAttribute('type') || '').toLowerCase() === 'number') {
    return 'wa-number-input';
  }
  return `wa-${tag}`;
}

function convertControl(native) {
  const doc = native.ownerDocument;
  const kind = kindOf(native);
  const fromButton = native.localName === 'button';
  const element = doc.createElement(kind);
  for (const { name, value } of Array.from(native.attributes)) {
    if (name === 'type' && kind !== 'wa-input') continue;
    element.setAttribute(name, value);
  }
  element.setAttribute('size', 'small');
  if (!fromButton) {
    element.classList.add('ui-field');
    const name = accessibleName(native);
    if (name !== null) element.setAttribute('aria-label', name);
  }

  if (kind === 'wa-switch') {
    const on = native.classList.contains('on');
    element.classList.remove('toggle', 'on');
    if (element.classList.length === 0) element.removeAttribute('class');
    if (on) element.setAttribute('checked', '');
    else element.removeAttribute('checked');
    if (!element.hasAttribute('aria-label') && !element.hasAttribute('label')) {
      element.setAttribute('aria-label', '启用或停用规则');
    }
  } else if (kind === 'wa-select') {
    for (const option of Array.from(native.options)) {
      const item = doc.createElement('wa-option');
      item.setAttribute('value', option.value);
      item.textContent = option.text;
      if (option.disabled) item.setAttribute('disabled', '');
      element.append(item);
    }
    element.setAttribute('value', native.value);
    element.defaultValue = native.value;
    // Every chosen value of a select of several is shown, none folded into a count.
    if (native.multiple) element.setAttribute('max-options-visible', '0');
  } else if (kind === 'wa-textarea') {
    element.setAttribute('value', native.value);
    element.setAttribute('resize', 'none');
  } else if (kind === 'wa-input' || kind === 'wa-number-input') {
    element.setAttribute('value', native.value);
  } else if (kind === 'wa-button') {
    element.setAttribute('appearance', 'plain');
    element.append(...native.childNodes);
  }
  native.replaceWith(element);
}

// A hidden input carries a value and is never drawn; a kit field would draw an empty box.
const isHiddenInput = (native) => native.localName === 'input' && (native.getAttribute('type') || '').toLowerCase() === 'hidden';

function convert(root) {
  for (const native of Array.from(root.querySelectorAll('button, select, input, textarea'))) {
    if (!isHiddenInput(native)) convertControl(native);
  }
  for (const element of Array.from(root.querySelectorAll('[title]'))) {
    element.setAttribute('data-ui-tooltip', element.getAttribute('title'));
    element.removeAttribute('title');
  }
}

// Renders markup into `target`, replacing its children. The markup is parsed into an inert
// template first: nothing in it loads or runs until it is converted and in the page.
export function mount(target, markup) {
  const text = markupText(markup, 'mount');
  const template = document.createElement('template');
  template.innerHTML = text;
  convert(template.content);
  keepToast(target);
  target.replaceChildren(template.content);
}

// The markup of a native button; `mount` turns it into a kit button. `icon` is markup of our
// own; `attributes` is a map of names to values, escaped here.
export function button({ action, label, icon = raw(''), attributes = {}, className = '' }) {
  markupText(icon, 'button icon');
  const extra = [];
  for (const [name, value] of Object.entries(attributes || {})) {
    if (!/^[a-z][a-z0-9-]*$/i.test(name) || /^on/i.test(name)) {
      throw new TypeError(`button: not an attribute name: ${JSON.stringify(name)}`);
    }
    if (value === false || value == null) continue;
    extra.push(value === true ? ` ${name}` : ` ${name}="${escapeHtml(value)}"`);
  }
  return raw(
    `<button type="button" class="btn ${escapeHtml(className)}" data-action="${escapeHtml(action)}"` +
      `${extra.join('')}>${String(icon)}${escapeHtml(label)}</button>`,
  );
}

// ---- dialogs and drawers -------------------------------------------------------------------

function isEmptyMarkup(value) {
  return value == null || (isMarkup(value) && String(value).trim() === '');
}

function emptyOutletAfterHide(element, outlet) {
  element.addEventListener('wa-after-hide', (event) => {
    if (event.target !== element) return;
    if (!element.isConnected || element.open) return;
    keepToast(outlet);
    outlet.replaceChildren();
  });
}

const FIELD_SELECTOR = 'wa-input, wa-textarea, wa-select, wa-number-input';

// A field that can take the focus: drawn and not disabled.
const focusable = (field) => !field.disabled && !field.hasAttribute('disabled') && field.getClientRects().length > 0;

export function showDialog({ title, body, footer, target = document.querySelector('#modal') }) {
  if (!target) throw new Error('Missing UI dialog outlet');
  markupText(body, 'showDialog body');
  const footerMarkup = isEmptyMarkup(footer)
    ? button({ action: 'close-modal', label: '知道了', className: 'primary' })
    : footer;
  markupText(footerMarkup, 'showDialog footer');
  mount(
    target,
    html`<wa-dialog class="app-dialog" label="${title}" open><div class="modal-body">${body}</div><div class="modal-footer" slot="footer">${footerMarkup}</div></wa-dialog>`,
  );
  const dialog = target.querySelector('wa-dialog');
  emptyOutletAfterHide(dialog, target);
  // A dialog that is open when it enters the page is shown by its first render; a toast on
  // screen comes above it, and its first field that can take the focus takes it once that
  // field has rendered too.
  dialog.updateComplete.then(async () => {
    shown(dialog);
    const fields = Array.from(dialog.querySelectorAll(FIELD_SELECTOR));
    await Promise.all(fields.map((field) => field.updateComplete));
    const field = fields.find(focusable);
    if (field && dialog.isConnected && dialog.open) field.focus();
  });
  return dialog;
}

export function closeDialog(target = document.querySelector('#modal')) {
  if (!target) return;
  keepToast(target);
  target.replaceChildren();
}

function drawerOutlet() {
  let outlet = document.querySelector('#drawer');
  if (!outlet) {
    outlet = document.createElement('div');
    outlet.id = 'drawer';
    document.body.append(outlet);
  }
  return outlet;
}

export function showDrawer({ title, body, footer = raw('') }) {
  markupText(body, 'showDrawer body');
  markupText(footer, 'showDrawer footer');
  const outlet = drawerOutlet();
  const open = outlet.querySelector('wa-drawer');
  if (open && open.open) {
    open.label = title == null ? '' : String(title);
    mount(open.querySelector('.drawer-body'), body);
    mount(open.querySelector('.drawer-footer'), footer);
    return open;
  }
  mount(
    outlet,
    html`<wa-drawer class="app-drawer" label="${title}" placement="end" open><div class="drawer-body">${body}</div><div class="drawer-footer" slot="footer">${footer}</div></wa-drawer>`,
  );
  const drawer = outlet.querySelector('wa-drawer');
  emptyOutletAfterHide(drawer, outlet);
  drawer.updateComplete.then(() => shown(drawer));
  return drawer;
}

export function closeDrawer() {
  const drawer = document.querySelector('#drawer wa-drawer');
  if (drawer) drawer.open = false;
}

// ---- the list of a select of several choices -------------------------------------------------

// Such a list stays open after a pick, so the click that closes it lands wherever the seller
// looks next, and it must land outside the list. The list opens below its field and is no taller
// than the room from the field down to the end of its dialog's or drawer's body (or of the
// window), so it never covers the heading or what stands above the field, nor the footer's
// buttons; the kit turns a list upwards only when it does not fit below. With less room than a
// few choices need, the body is scrolled first to make some.
const LIST_GAP = 8;
const LIST_LEAST = 160;

// The element whose bottom ends the list's room: the scrolling body of the dialog or drawer
// the field is in, or none (the window).
function listFloor(select) {
  const modal = select.closest('wa-dialog, wa-drawer');
  return partOf(modal, 'body');
}

function roomBelow(select, floor) {
  const bottom = floor ? floor.getBoundingClientRect().bottom : window.innerHeight;
  return Math.floor(bottom - select.getBoundingClientRect().bottom - LIST_GAP);
}

function fitList(select) {
  const floor = listFloor(select);
  let room = roomBelow(select, floor);
  if (room < LIST_LEAST && floor) {
    floor.scrollTop += LIST_LEAST - room;
    room = roomBelow(select, floor);
  }
  select.style.setProperty('--list-room', `${Math.max(0, room)}px`);
}

// Fitted before the kit places the list (its show event comes first), and again as the body
// scrolls under an open list.
const openLists = new Set();
const multiSelect = (target) => target instanceof Element && target.localName === 'wa-select' && target.multiple;
document.addEventListener('wa-show', (event) => {
  if (!multiSelect(event.target)) return;
  openLists.add(event.target);
  fitList(event.target);
});
document.addEventListener('wa-hide', (event) => openLists.delete(event.target));
document.addEventListener('scroll', () => {
  for (const select of openLists) {
    if (select.isConnected && select.open) fitList(select);
    else openLists.delete(select);
  }
}, true);

// ---- toasts --------------------------------------------------------------------------------

// A dialog or drawer shown modally makes the rest of the page inert and draws its backdrop over
// it, so a toast must be drawn in the top layer, and from inside the modal on top, to be read.
// The outlet keeps its place in the shell page while no modal is open; while one is, it is
// lent to the modal shown last and given back before that modal leaves the page. The toast
// never takes the pointer (the sheet says so), and over a modal it is drawn where it hides none
// of the modal's buttons (placeToast).
const toastOutlet = document.querySelector('#toast');
const toastHome = toastOutlet ? toastOutlet.parentNode : null;
let toastTimer = null;
// Modals (kit dialogs and drawers) in the order they were shown.
const modals = [];

// Room kept between the toast and a modal's panel or the window's edge, and the narrowest strip
// beside a panel that still holds a readable toast.
const TOAST_GAP = 16;
const TOAST_NARROWEST = 240;

// The kit's panel of a dialog or drawer, and its footer.
const partOf = (modal, name) => (modal && modal.shadowRoot ? modal.shadowRoot.querySelector(`[part~="${name}"]`) : null);

const overlaps = (a, b) => a.left < b.right + TOAST_GAP && b.left < a.right + TOAST_GAP
  && a.top < b.bottom + TOAST_GAP && b.top < a.bottom + TOAST_GAP;

// The panel whose size places the toast: a panel whose content changes size moves it along.
let placedOver = null;
const panelWatch = typeof ResizeObserver === 'function' ? new ResizeObserver(() => placeToast()) : null;

function watchPanel(panel) {
  if (!panelWatch || panel === placedOver) return;
  panelWatch.disconnect();
  placedOver = panel;
  if (panel) panelWatch.observe(panel);
}

// Places a shown toast: in the sheet's place while no modal holds it, or while that place leaves
// the modal's panel clear; else in the wider strip beside the panel, else above the panel, and
// as the last resort over the panel's body just above its footer, which keeps the footer's
// buttons and the header's close button in view.
function placeToast(target = toastOutlet) {
  if (!target || target !== toastOutlet) return;
  const style = target.style;
  style.left = '';
  style.bottom = '';
  style.maxWidth = '';
  const modal = target.parentNode === toastHome ? null : topModal();
  const panel = partOf(modal, 'dialog');
  watchPanel(panel);
  if (!panel || !target.classList.contains('visible')) return;
  const p = panel.getBoundingClientRect();
  const width = window.innerWidth;
  const height = window.innerHeight;
  // The sheet's place: `left` is the toast's centre, `bottom` its distance from the bottom edge
  // (the layout box: the show transition's shift does not count).
  const own = getComputedStyle(target);
  const bottom = parseFloat(own.bottom) || 0;
  const centre = parseFloat(own.left) || 0;
  const w = target.offsetWidth;
  const h = target.offsetHeight;
  if (!overlaps({ left: centre - w / 2, right: centre + w / 2, top: height - bottom - h, bottom: height - bottom }, p)) return;
  const place = (middle, fromBottom, maxWidth) => {
    style.left = `${Math.round(middle)}px`;
    style.bottom = `${Math.round(fromBottom)}px`;
    style.maxWidth = `${Math.floor(maxWidth)}px`;
  };
  const beside = p.left >= width - p.right ? { from: 0, to: p.left } : { from: p.right, to: width };
  const strip = beside.to - beside.from - 2 * TOAST_GAP;
  if (strip >= TOAST_NARROWEST) {
    place((beside.from + beside.to) / 2, bottom, Math.min(650, strip));
    return;
  }
  const across = Math.min(650, width - 2 * TOAST_GAP);
  place(width / 2, height - p.top + TOAST_GAP, across);
  if (target.offsetHeight + 2 * TOAST_GAP <= p.top) return;
  const footer = partOf(modal, 'footer');
  const above = footer ? footer.getBoundingClientRect().top : p.bottom;
  place(p.left + p.width / 2, height - above + TOAST_GAP / 2, Math.max(0, p.width - 2 * TOAST_GAP));
}

window.addEventListener('resize', () => placeToast());

function shown(modal) {
  const at = modals.indexOf(modal);
  if (at >= 0) modals.splice(at, 1);
  modals.push(modal);
  if (toastOutlet && toastOutlet.classList.contains('visible')) raiseToast(toastOutlet);
}

function topModal() {
  for (let i = modals.length - 1; i >= 0; i -= 1) {
    const modal = modals[i];
    if (modal.isConnected && modal.open) return modal;
    modals.splice(i, 1);
  }
  return null;
}

function raiseToast(target) {
  if (target !== toastOutlet) return;
  const host = topModal() || toastHome;
  if (!host) return;
  if (typeof target.showPopover !== 'function') {
    if (target.parentNode !== host) host.append(target);
  } else {
    if (!target.hasAttribute('popover')) target.setAttribute('popover', 'manual');
    // Shown again, so it is the newest entry of the top layer.
    if (target.matches(':popover-open')) target.hidePopover();
    if (target.parentNode !== host) host.append(target);
    target.showPopover();
  }
  placeToast(target);
}

// Before `container` loses its children: a toast lent to a modal inside it goes home, still
// shown when it was.
function keepToast(container) {
  if (!toastOutlet || !toastHome || toastOutlet.parentNode === toastHome) return;
  if (container === toastOutlet || !container.contains(toastOutlet)) return;
  for (let i = modals.length - 1; i >= 0; i -= 1) {
    if (container.contains(modals[i])) modals.splice(i, 1);
  }
  toastHome.append(toastOutlet);
  if (toastOutlet.classList.contains('visible')) raiseToast(toastOutlet);
}

export function notify(message, { error = false, duration = 5000, target = document.querySelector('#toast') } = {}) {
  if (!target) return;
  clearTimeout(toastTimer);
  target.setAttribute('role', error ? 'alert' : 'status');
  target.className = error ? 'visible error' : 'visible';
  target.textContent = message == null ? '' : String(message);
  raiseToast(target);
  toastTimer = setTimeout(() => {
    target.className = '';
  }, duration);
}

// ---- the shared tooltip --------------------------------------------------------------------

const tooltip = document.createElement('wa-tooltip');
tooltip.id = 'shared-ui-tooltip';
tooltip.className = 'app-tooltip';
tooltip.setAttribute('trigger', 'manual');
tooltip.setAttribute('placement', 'bottom');
tooltip.setAttribute('without-arrow', '');
document.body.append(tooltip);

let current = null;
let showTimer = null;

function describedBy(element, add) {
  const ids = (element.getAttribute('aria-describedby') || '').split(/\s+/).filter(Boolean);
  const rest = ids.filter((id) => id !== tooltip.id);
  if (add) rest.push(tooltip.id);
  if (rest.length) element.setAttribute('aria-describedby', rest.join(' '));
  else element.removeAttribute('aria-describedby');
}

function hideTooltip() {
  clearTimeout(showTimer);
  showTimer = null;
  tooltip.open = false;
  if (current) describedBy(current, false);
  current = null;
}

function insideDisabled(element) {
  return Boolean(element.closest('[disabled]'));
}

function schedule(element) {
  if (!element) return;
  const text = element.getAttribute('data-ui-tooltip');
  if (!text || insideDisabled(element) || element === current) return;
  hideTooltip();
  current = element;
  showTimer = setTimeout(() => {
    showTimer = null;
    if (!element.isConnected || element !== current) {
      hideTooltip();
      return;
    }
    tooltip.textContent = element.getAttribute('data-ui-tooltip') || '';
    tooltip.anchor = element;
    describedBy(element, true);
    tooltip.open = true;
  }, 400);
}

function tooltipHost(node) {
  return node instanceof Element ? node.closest('[data-ui-tooltip]') : null;
}

document.addEventListener('pointerover', (event) => schedule(tooltipHost(event.target)));
document.addEventListener('focusin', (event) => schedule(tooltipHost(event.target)));
document.addEventListener('pointerout', (event) => {
  const into = event.relatedTarget;
  if (current && into instanceof Node && current.contains(into)) return;
  hideTooltip();
});
document.addEventListener('focusout', hideTooltip);
document.addEventListener('pointerdown', hideTooltip);
document.addEventListener('scroll', hideTooltip, true);
document.addEventListener('keydown', (event) => {
  if (event.key === 'Escape') hideTooltip();
});
