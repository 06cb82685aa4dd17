// The whole chat desk: its regions in their order (shop tabs, list, conversation pane with its
// composer, tool rail, side panel) for a full drawing, and the redraw that has each region bring
// itself up to date, or swaps the whole pane when the selected conversation changed. What each
// region draws and keeps (rows, the reader's place, the editor) is its own module's.
import { mount } from '../vendor/components.js';
import { isDetached, render, state } from '../app/frame.js';
import { html } from '../app/html.js';
import { composingIn, whenComposed } from '../app/typing.js';
import { composerUpdate, composerView, updateSendControls } from './composer.js';
import { desk, deskMode, model, prepared } from './desk.js';
import { listUpdate, listView, stripDrawn, stripView, updateNavBadge } from './list.js';
import { paneOpened, paneUpdate, paneView } from './pane.js';
import { panelUpdate, panelView, railView } from './side-panel.js';

const cardClass = () => `inbox${desk.panel ? ' panel-open' : ''}`;

function paneContent(m) {
  return m.selected ? html`${paneView(m)}${composerView(m)}` : paneView(m);
}

export function deskView() {
  if (isDetached()) state.mode = deskMode();
  const m = model();
  return html`<div class="${cardClass()}" id="inbox" data-session-key="${state.session}">${stripView()}${listView(m)}<section class="conversation" id="desk-pane">${paneContent(m)}</section>${railView()}${panelView(m.selected)}</div>`;
}

export function redrawRegions() {
  const inbox = document.getElementById('inbox');
  if (!inbox || state.page !== 'chat') {
    render();
    return;
  }
  // Nothing is redrawn under an open input-method composition; the redraw waits for its end.
  if (composingIn(inbox)) {
    whenComposed(redrawRegions);
    return;
  }
  if (isDetached()) state.mode = deskMode();
  const steps = prepared(() => {
    const m = model();
    const all = [listUpdate(m), panelUpdate(m.selected)];
    if (state.session === inbox.getAttribute('data-session-key')) return [...all, paneUpdate(m), composerUpdate(m)];
    const pane = paneContent(m);
    return [...all, () => {
      mount(document.getElementById('desk-pane'), pane);
      inbox.setAttribute('data-session-key', state.session);
      paneOpened(m);
      updateSendControls();
    }];
  });
  if (!steps) {
    // The desk acts on the conversation it shows: one that could not be drawn is not selected.
    state.session = inbox.getAttribute('data-session-key') || '';
    return;
  }
  if (inbox.className !== cardClass()) inbox.className = cardClass();
  for (const step of steps) step();
  updateNavBadge();
}

// After a full drawing of the page.
export function afterMount() {
  if (!document.getElementById('inbox')) return;
  stripDrawn();
  paneOpened(model());
  updateSendControls();
  updateNavBadge();
}
