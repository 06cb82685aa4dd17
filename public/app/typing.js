// Typing as the frame keeps it across redraws. Three things:
// - compositions of an input method, the one tracker of them for every window and page (the chat
//   desk's fields included): the field a composition is open in, and work that waits for its end
//   (a redraw that falls due meanwhile runs once it has ended, so the field is neither rebuilt
//   nor read half-composed);
// - the focused field: a redraw that rebuilds it gives the new field the focus, the caret and the
//   selection, and the text it held;
// - text typed into a field that its page has not applied yet (a search that applies on its
//   button, a page number): a redraw puts it back, until the page applies or resets the field
//   (`forgetTyped`) or another page is drawn (`forgetAllTyped`).
// The page search field (`search`) is applied as it is typed and needs no keeping; the chat desk
// keeps the text and caret of its own fields.

// The field (the kit element, as the document sees it) a composition is open in, or null.
let composing = null;
// Work owed at the end of the composition, each run once.
const owed = new Set();

// The field of an event's target: the kit element around a native control.
const fieldOf = (target) => (target instanceof Element ? target : null);

export function composingIn(root) {
  return Boolean(composing && composing.isConnected && root && root.contains(composing));
}

export function isComposing(field) {
  return Boolean(composing && composing === field);
}

// Runs `fn` once the open composition has ended.
export function whenComposed(fn) {
  owed.add(fn);
}

function settleOwed() {
  const work = [...owed];
  owed.clear();
  for (const fn of work) fn();
}

// ---- unapplied text ------------------------------------------------------------------------

// Field id → the text typed into it that its page has not applied.
const typed = new Map();

const SEARCH_ID = 'search';
// Fields a seller types text into; a select's choice is applied as it is made.
const TEXT_FIELDS = new Set(['wa-input', 'wa-textarea', 'wa-number-input', 'input', 'textarea']);
const isTextField = (el) => Boolean(el && TEXT_FIELDS.has(el.localName));
const keptField = (field) => Boolean(isTextField(field) && field.id && field.id !== SEARCH_ID
  && field.closest('#app') && !field.closest('#inbox'));

export function forgetTyped(...ids) {
  for (const id of ids) typed.delete(id);
}

export function forgetAllTyped() {
  typed.clear();
}

function noteTyped(field) {
  if (keptField(field) && typeof field.value === 'string') typed.set(field.id, field.value);
}

// The composition's bounds are taken in the capture phase, before any page reacts.
document.addEventListener('compositionstart', (event) => {
  composing = fieldOf(event.target);
}, true);

document.addEventListener('compositionend', (event) => {
  const field = fieldOf(event.target);
  if (composing === field) composing = null;
  // After the page's own listeners have seen the end of the composition.
  setTimeout(settleOwed, 0);
}, true);

// A kit field takes its value from its control as the event passes it, so the text is read when
// the event has reached the document.
document.addEventListener('compositionend', (event) => noteTyped(fieldOf(event.target)));

document.addEventListener('input', (event) => {
  if (event.isComposing || isComposing(fieldOf(event.target))) return;
  noteTyped(fieldOf(event.target));
});

// ---- the focused field ---------------------------------------------------------------------

// The native control inside a kit field (where the caret lives), or the element itself.
const nativeOf = (el) => el.input || el.textarea || el;

function selectionOf(el) {
  try {
    const native = nativeOf(el);
    if (typeof native.selectionStart !== 'number') return null;
    return { start: native.selectionStart, end: native.selectionEnd, direction: native.selectionDirection || 'none' };
  } catch {
    return null;
  }
}

// Before `root`'s content is replaced: what to give back afterwards. Returns the function that
// gives it back to the new content.
export function keepTyping(root) {
  const active = document.activeElement;
  let focus = null;
  if (root && active && active !== document.body && active.id && root.contains(active)) {
    const text = isTextField(active) && typeof active.value === 'string' ? active.value : null;
    focus = { id: active.id, value: text, selection: selectionOf(active) };
  }
  return () => {
    if (!root) return;
    for (const [id, value] of typed) {
      const field = root.querySelector(`#${CSS.escape(id)}`);
      if (field && field.value !== value) field.value = value;
    }
    if (!focus) return;
    const field = root.querySelector(`#${CSS.escape(focus.id)}`);
    if (!field) return;
    if (focus.value !== null && typeof field.value === 'string' && field.value !== focus.value) field.value = focus.value;
    const give = () => {
      if (!field.isConnected) return;
      field.focus();
      const { selection } = focus;
      if (!selection) return;
      try {
        nativeOf(field).setSelectionRange(selection.start, selection.end, selection.direction);
      } catch {
        // A field whose kind keeps no selection.
      }
    };
    // A kit field takes the focus once it has rendered its control.
    if (field.updateComplete) field.updateComplete.then(give);
    else give();
  };
}
