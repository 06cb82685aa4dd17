// The chat desk's composer, drawn and patched by itself: its tools, extras (emoji, picture
// preview, suggestions), editor, feedback and footer, and the send controls' state; typing in the
// editor and its keys, pasting and dropping pictures; sending text and pictures, preparing a
// picture, inserting text.
import { mount } from '../vendor/components.js';
import { account, api, epoch, isStale, reload, state, toast } from '../app/frame.js';
import { html, raw } from '../app/html.js';
import { pictureSize, pictureWithinLimit } from '../app/picture-size.js';
import { isComposing } from '../app/typing.js';
import { btn, icon } from '../app/view.js';
import {
  chatSettings, desk, editorText, messageOf, model, prepared, quickRows, redraw, replyable, returning,
  selectedSession, unsettledSends,
} from './desk.js';
import { conversationKey, isUncertain, quickSuggestions } from './model.js';
import { scrollToLatest } from './messages.js';
import { drawn, swap } from './small-views.js';

const MAX_IMAGE_BYTES = 10 * 1024 * 1024;
const IMAGE_TYPES = ['image/png', 'image/jpeg', 'image/gif', 'image/webp'];
const EMOJI = ['😊', '😄', '👍', '🙏', '❤️', '🎉', '🤝', '👌', '😂', '🥰', '[送花]', '[握手]', '[抱拳]', '[微笑]', '[流泪]', '[赞]'];
function toolsView() {
  return html`${btn('desk-emoji', '', 'emoji', { 'aria-label': '表情', title: '表情' }, 'tool-btn')}${btn('desk-image', '', 'image', { 'aria-label': '发送图片', title: '选择图片' }, 'tool-btn')}${btn('desk-capture', '', 'capture', { 'aria-label': '截图', title: '截图' }, 'tool-btn')}<span class="tool-divider"></span>${btn('desk-quick', '快捷回复', '', {}, 'small')}${btn('desk-match', '匹配回复', '', {}, 'small')}<span class="tool-hint">支持粘贴、拖入图片</span>`;
}

function suggestionsOf(s, key) {
  if (!s || desk.dismissed) return [];
  const text = editorText(key, s);
  if (!text.startsWith('/') && !(chatSettings(s.accountId).suggest && text.trim().length >= 2)) return [];
  return quickSuggestions(quickRows(s.accountId), text);
}

function extrasView(s, key) {
  const parts = [];
  if (desk.emoji) {
    parts.push(html`<div class="emoji-grid">${EMOJI.map((e) => html`<button class="emoji" data-emoji="${e}">${e}</button>`)}</div>`);
  }
  const media = desk.mediaBuffers.get(key);
  if (media) {
    const label = media.pending ? '发送中…' : media.uncertain ? '结果待确认' : '发送图片';
    parts.push(html`<div class="image-preview"><img src="${media.preview}" alt="待发送图片"><div class="preview-text"><div class="preview-name">${media.name}</div><div>发送给 ${s.buyer || '当前联系人'} · ${String(media.width)} × ${String(media.height)}</div><div class="preview-note${media.error ? ' error' : ''}">${media.error || '确认发送后上传图片'}</div></div>${btn('desk-remove-image', '移除', '', {}, 'small')}${btn('desk-send-image', label, '', { disabled: Boolean(media.pending || media.uncertain) }, 'small primary')}</div>`);
  }
  const rows = suggestionsOf(s, key);
  if (rows.length) {
    desk.suggestionIndex = Math.min(desk.suggestionIndex, rows.length - 1);
    parts.push(html`<div class="suggestions" role="listbox" aria-label="快捷回复建议">${rows.map((r, i) => html`<button class="suggestion${i === desk.suggestionIndex ? ' active' : ''}" data-suggest="${r.text}"><span class="suggest-name">${r.name}</span><span class="suggest-text">${r.text}</span></button>`)}<div class="suggest-hint">↑ ↓ 选择 · Tab 插入 · Esc 关闭</div></div>`);
  }
  return html`${parts}`;
}

// The core's text for a send it holds as tried: shown for a text whose send another window or an
// earlier run of the program began and did not settle.
const UNSETTLED_TEXT = '这条消息已尝试发送，请先同步或到官方聊天核对结果，避免重复发送';

// The text attempt that governs the composer of a conversation. A pending or uncertain attempt of
// this window comes first. Otherwise a send of the editor's very text that the core's outbox
// still holds as unsettled (begun in any window, before a restart too) holds the composer as an
// uncertain attempt does: only "已核对，重新发送" sends that text again. Worked out afresh each
// time, so a send that settles meanwhile lets go, and an edit of the text does too.
function attemptOf(key, s) {
  const own = desk.sendAttempts.get(key);
  if (own && (own.pending || own.uncertain)) return own;
  const text = editorText(key, s);
  const held = text.trim() === '' ? null : unsettledSends(s).find((entry) => entry.text === text);
  if (held) return { pending: false, text, requestId: String(held.id), error: UNSETTLED_TEXT, uncertain: true };
  return own || null;
}

function feedbackView(key, s) {
  const attempt = attemptOf(key, s);
  if (!attempt || !attempt.error) return raw('');
  return html`<span class="feedback-text">${attempt.error}</span>${attempt.uncertain ? btn('retry-send', '已核对，重新发送', '', {}, 'small') : ''}`;
}

function sendDisabled(key, s) {
  const attempt = attemptOf(key, s);
  return Boolean(attempt && (attempt.pending || attempt.uncertain)) || editorText(key, s).trim() === '';
}

// The send button's disabled state is not part of the markup: it follows every keystroke
// (`updateSendControls`) without the footer being drawn again.
function footerView(s, shop, key) {
  const demo = shop.mode === 'demo';
  const attempt = attemptOf(key, s);
  const label = attempt && attempt.pending ? '发送中…' : attempt && attempt.uncertain ? '结果待确认' : '发 送';
  return html`<span class="footer-hint">${demo ? '仅在本机演示' : `发送给 ${s.buyer || '当前联系人'}`} · Enter 发送 / Shift + Enter 换行</span>${btn('save-draft', '保存草稿', '', {}, 'draft-btn')}${btn(demo ? 'send-demo' : 'send-live', label, 'send', { 'aria-label': '发送消息' }, 'send-button')}`;
}

function composerParts(s, shop) {
  const key = conversationKey(s);
  if (!replyable(s, shop)) {
    return { whole: html`<div class="composer read-only">${icon('bell')}<div class="read-only-title">此会话仅供查看，不支持回复</div><div class="read-only-text">请选择左侧的联系人发送消息。</div></div>`, editor: false };
  }
  const tools = toolsView();
  const extras = extrasView(s, key);
  const feedback = feedbackView(key, s);
  const footer = footerView(s, shop, key);
  const whole = html`<div class="composer"><div class="composer-tools" id="desk-tools">${tools}</div><div class="composer-extras" id="desk-extras">${extras}</div><textarea id="message-input" class="message-input" aria-label="回复内容" placeholder="输入消息，/ 唤起快捷回复；支持粘贴图片" maxlength="4000">${editorText(key, s)}</textarea><div class="composer-feedback" id="desk-feedback">${feedback}</div><div class="composer-footer" id="desk-footer">${footer}</div></div>`;
  return { whole, editor: true, tools, extras, feedback, footer };
}

const PARTS = [['desk-tools', 'tools'], ['desk-extras', 'extras'], ['desk-feedback', 'feedback'], ['desk-footer', 'footer']];

// Notes what a whole composer was drawn with.
function drawnWhole(c) {
  drawn('desk-composer', c.whole);
  for (const [id, part] of PARTS) drawn(id, c.editor ? c[part] : undefined);
}

// The composer of the selected conversation for a full drawing.
export function composerView(m) {
  const c = composerParts(m.selected, m.shop);
  drawnWhole(c);
  return html`<div class="composer-holder" id="desk-composer">${c.whole}</div>`;
}

// What brings the composer on screen up to date. While the editor stays, its value is set only
// when it differs (so the caret, the selection and an input-method composition survive) and only
// the parts around it whose markup changed are replaced.
export function composerUpdate(m) {
  const s = m.selected;
  if (!s) return () => {};
  const c = composerParts(s, m.shop);
  return () => putComposer(s, c);
}

function putComposer(s, c) {
  const editor = document.getElementById('message-input');
  if (c.editor && editor) {
    const want = editorText(conversationKey(s), s);
    if (editor.value !== want && !isComposing(editor)) editor.value = want;
    drawn('desk-composer', c.whole);
    for (const [id, part] of PARTS) swap(id, c[part]);
    updateSendControls();
  } else if (desk.regions.get('desk-composer') !== String(c.whole)) {
    mount(document.getElementById('desk-composer'), c.whole);
    drawnWhole(c);
    updateSendControls();
  }
}

// The composer's send buttons, looked up inside their parts: a query of the whole document would
// walk every message before it.
const sendButton = () => document.getElementById('desk-footer')?.querySelector('[data-action="send-live"], [data-action="send-demo"]') || null;
const imageButton = () => document.getElementById('desk-extras')?.querySelector('[data-action="desk-send-image"]') || null;

// The send buttons' disabled states for the editor as it is now.
export function updateSendControls() {
  const s = selectedSession();
  if (!s) return;
  const key = conversationKey(s);
  const send = sendButton();
  const want = sendDisabled(key, s);
  if (send && send.disabled !== want) send.disabled = want;
  const media = desk.mediaBuffers.get(key);
  const image = imageButton();
  const imageWant = Boolean(media && (media.pending || media.uncertain));
  if (image && image.disabled !== imageWant) image.disabled = imageWant;
}

export async function focusEditor() {
  const editor = document.getElementById('message-input');
  if (!editor) return;
  await editor.updateComplete;
  if (editor.isConnected) editor.focus({ preventScroll: true });
}

// ---- typing in the editor -----------------------------------------------------------------------

// A keystroke in the editor: the text becomes the compose buffer, a settled attempt for another
// text goes, and only the composer's parts are brought up to date (the rest of the desk stays as
// it is). Answers whether the buffer changed.
export function editorInput(field) {
  const s = selectedSession();
  if (!s) return false;
  const key = conversationKey(s);
  const value = String(field.value ?? '');
  if (desk.composeBuffers.get(key) === value && !desk.dismissed) return false;
  desk.composeBuffers.set(key, value);
  dropChangedAttempt(key, value);
  desk.dismissed = false;
  const inbox = document.getElementById('inbox');
  const m = model();
  if (!inbox || !m.selected || inbox.getAttribute('data-session-key') !== state.session) {
    redraw();
  } else {
    const put = prepared(() => composerUpdate(m));
    if (put) put();
  }
  return true;
}

// ---- composer: sending ------------------------------------------------------------------------

export function uuid4() {
  if (crypto.randomUUID) return crypto.randomUUID();
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = [...b].map((x) => x.toString(16).padStart(2, '0')).join('');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

// The editor's text as typed. While a returning chat's editor may still show text from before
// the return (a redraw held back by an input method), it gives nothing but what was typed since.
function editorValue(key, s) {
  if (returning(key, s) && !desk.composeBuffers.has(key)) return '';
  const editor = document.getElementById('message-input');
  return editor ? String(editor.value ?? '') : '';
}

export async function sendText(retry) {
  const m = model();
  const s = m.selected;
  if (!s) return;
  if (!replyable(s, m.shop)) throw new Error('系统通知不可回复，请选择联系人');
  const key = conversationKey(s);
  const text = editorValue(key, s);
  const previous = attemptOf(key, s);
  if (text.trim() === '' || (previous && previous.pending)) return;
  if (!retry && previous && previous.uncertain) throw new Error('请先核对上一条消息的发送结果');
  const asked = epoch();
  const buffers = desk.composeBuffers;
  const attempts = desk.sendAttempts;
  const attempt = { pending: true, text, requestId: uuid4(), error: '', uncertain: false };
  buffers.set(key, text);
  attempts.set(key, attempt);
  redraw();
  focusEditor();
  try {
    await api('send_text', { accountId: s.accountId, sessionId: s.id, text, requestId: attempt.requestId });
  } catch (error) {
    if (isStale(error) || asked !== epoch()) return;
    const message = messageOf(error);
    attempts.set(key, { pending: false, text, requestId: attempt.requestId, error: message, uncertain: isUncertain(message) });
    try {
      await reload();
    } catch (again) {
      if (isStale(again)) return;
    }
    throw new Error(message);
  }
  if (asked !== epoch()) return;
  if (!buffers.has(key) || buffers.get(key) === text) buffers.set(key, '');
  attempts.delete(key);
  await reload();
  if (state.session === key) scrollToLatest();
  toast('已发送');
}

// The demo send and the draft save: the trimmed text is stored locally and the buffer dropped.
export async function storeTrimmed(action, done) {
  const s = selectedSession();
  if (!s) return;
  const text = editorValue(conversationKey(s), s).trim();
  if (!text) throw new Error('先写一条回复吧');
  await api(action, { accountId: s.accountId, sessionId: s.id, text });
  desk.composeBuffers.delete(conversationKey(s));
  await reload();
  if (action === 'demo_send') scrollToLatest();
  toast(done);
}

export async function sendImage() {
  const m = model();
  const s = m.selected;
  if (!s || !replyable(s, m.shop)) throw new Error('请选择可回复的联系人');
  const key = conversationKey(s);
  const media = desk.mediaBuffers.get(key);
  if (!media || media.pending || media.uncertain) return;
  const asked = epoch();
  media.pending = true;
  media.error = '';
  redraw();
  try {
    if (m.shop.mode === 'demo') {
      await api('demo_image', { accountId: s.accountId, sessionId: s.id, imageUrl: media.preview });
    } else {
      if (!media.uploaded) {
        media.uploaded = await api('upload_image', { accountId: s.accountId, sessionId: s.id, base64: media.base64, width: media.width, height: media.height });
      }
      await api('send_image', { accountId: s.accountId, sessionId: s.id, image: media.uploaded, requestId: uuid4() });
    }
  } catch (error) {
    if (isStale(error) || asked !== epoch()) return;
    const message = messageOf(error);
    media.pending = false;
    media.error = message;
    media.uncertain = isUncertain(message);
    redraw();
    throw new Error(message);
  }
  if (asked !== epoch()) return;
  desk.mediaBuffers.delete(key);
  await reload();
  if (state.session === key) {
    scrollToLatest();
    focusEditor();
  }
  toast('图片已发送');
}

// ---- composer: preparing pictures ---------------------------------------------------------------

const readAs = (file, how) => new Promise((resolve, reject) => {
  const reader = new FileReader();
  reader.onload = () => resolve(reader.result);
  reader.onerror = () => reject(new Error('图片读取失败'));
  if (how === 'url') reader.readAsDataURL(file);
  else reader.readAsArrayBuffer(file.slice(0, 65536));
});

const decode = (url) => new Promise((resolve, reject) => {
  const img = new Image();
  img.onload = () => resolve(img);
  img.onerror = () => reject(new Error('图片格式无法读取'));
  img.src = url;
});

export async function prepareImage(file) {
  const m = model();
  const s = m.selected;
  if (!s || !replyable(s, m.shop)) throw new Error('请选择可回复的联系人');
  const key = conversationKey(s);
  const current = desk.mediaBuffers.get(key);
  if (current && current.pending) throw new Error('正在发送图片，请稍候');
  if (!file || file.size > MAX_IMAGE_BYTES || !IMAGE_TYPES.includes(file.type)) {
    throw new Error('请选择 10 MB 以内的 PNG、JPEG、GIF 或 WebP 图片');
  }
  // The header tells the size before anything is decoded: a small file can unpack into a
  // bitmap far larger than the window can hold.
  let head;
  try {
    head = await readAs(file, 'bytes');
  } catch {
    throw new Error('图片读取失败');
  }
  const declared = pictureSize(new Uint8Array(head));
  if (declared && (!pictureWithinLimit(declared) || declared.width > 20_000 || declared.height > 20_000)) {
    throw new Error('图片尺寸过大');
  }
  let url;
  try {
    url = await readAs(file, 'url');
  } catch {
    throw new Error('图片读取失败');
  }
  const img = await decode(url);
  if (img.naturalWidth === 0 || img.naturalWidth > 20_000 || img.naturalHeight > 20_000) throw new Error('图片尺寸过大');
  const text = String(url);
  desk.mediaBuffers.set(key, {
    name: file.name || '粘贴的图片', preview: text, width: img.naturalWidth, height: img.naturalHeight,
    base64: text.slice(text.indexOf(',') + 1), pending: false, error: '', uncertain: false, uploaded: null,
  });
  if (state.session === key) redraw();
}

export function chooseImage() {
  const input = document.createElement('input');
  input.type = 'file';
  input.accept = IMAGE_TYPES.join(',');
  input.hidden = true;
  const done = () => input.remove();
  input.addEventListener('change', () => {
    const file = input.files && input.files[0];
    done();
    if (file) prepareImage(file).catch((error) => toast(messageOf(error), true));
  });
  input.addEventListener('cancel', done);
  document.body.append(input);
  input.click();
}

export async function capture() {
  const s = selectedSession();
  if (!s || !replyable(s, account(s.accountId))) throw new Error('请选择可回复的联系人');
  const answer = await api('capture_image', {});
  if (!answer || answer.cancelled === true || typeof answer.base64 !== 'string') return;
  const bytes = Uint8Array.from(atob(answer.base64), (c) => c.charCodeAt(0));
  await prepareImage(new File([bytes], '截图.png', { type: 'image/png' }));
}

// ---- composer: inserting text -------------------------------------------------------------------

export function insertText(text, replace) {
  const s = selectedSession();
  const editor = document.getElementById('message-input');
  if (!s || !editor || !replyable(s, account(s.accountId))) {
    toast('请选择可回复的联系人', true);
    return;
  }
  const key = conversationKey(s);
  let value = text;
  let caret = text.length;
  if (!replace) {
    const native = editor.input || editor;
    const current = String(editor.value ?? '');
    const start = typeof native.selectionStart === 'number' ? native.selectionStart : current.length;
    const end = typeof native.selectionEnd === 'number' ? native.selectionEnd : start;
    value = current.slice(0, start) + text + current.slice(end);
    caret = start + text.length;
  }
  editor.value = value;
  desk.composeBuffers.set(key, value);
  dropChangedAttempt(key, value);
  desk.dismissed = true;
  redraw();
  Promise.resolve(editor.updateComplete).then(() => {
    editor.focus();
    const native = editor.input || editor;
    if (typeof native.setSelectionRange === 'function') native.setSelectionRange(caret, caret);
  });
}

function dropChangedAttempt(key, value) {
  const attempt = desk.sendAttempts.get(key);
  if (attempt && !attempt.pending && attempt.text !== value) desk.sendAttempts.delete(key);
}
function onEditorKey(event) {
  if (event.isComposing || event.keyCode === 229) return;
  const s = selectedSession();
  if (!s) return;
  const key = conversationKey(s);
  const rows = suggestionsOf(s, key);
  const text = editorValue(key, s);
  if (rows.length) {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const step = event.key === 'ArrowDown' ? 1 : -1;
      desk.suggestionIndex = (Math.min(desk.suggestionIndex, rows.length - 1) + step + rows.length) % rows.length;
      redraw();
      return;
    }
    if (event.key === 'Escape') {
      event.preventDefault();
      desk.dismissed = true;
      redraw();
      return;
    }
    if (event.key === 'Tab' || (event.key === 'Enter' && !event.shiftKey && text.startsWith('/'))) {
      event.preventDefault();
      const row = rows[Math.min(desk.suggestionIndex, rows.length - 1)];
      insertText(row.text, true);
      return;
    }
  }
  if (event.key === 'Enter' && !event.shiftKey) {
    event.preventDefault();
    if (event.repeat) return;
    const button = desk.mediaBuffers.has(key) ? imageButton() : sendButton();
    if (button && !button.disabled) button.click();
  }
}

// ---- the editor's document listeners ------------------------------------------------------------

document.addEventListener('keydown', (event) => {
  const target = event.target;
  if (target instanceof Element && target.id === 'message-input') onEditorKey(event);
});

document.addEventListener('paste', (event) => {
  const target = event.target;
  if (!(target instanceof Element) || target.id !== 'message-input') return;
  const items = event.clipboardData ? [...event.clipboardData.items] : [];
  const item = items.find((i) => i.kind === 'file' && i.type.startsWith('image/'));
  // A paste without a picture is an ordinary text paste.
  if (!item) return;
  event.preventDefault();
  const file = item.getAsFile();
  prepareImage(file).catch((error) => toast(messageOf(error), true));
});

// Files dropped anywhere on the desk never make the window navigate to them; on the composer they
// become the picture waiting to be sent.
document.addEventListener('dragover', (event) => {
  if (document.getElementById('inbox')) event.preventDefault();
});
document.addEventListener('drop', (event) => {
  if (!document.getElementById('inbox')) return;
  event.preventDefault();
  const target = event.target;
  if (!(target instanceof Element) || !target.closest('#desk-composer')) return;
  const file = event.dataTransfer && event.dataTransfer.files ? event.dataTransfer.files[0] : null;
  if (file) prepareImage(file).catch((error) => toast(messageOf(error), true));
});
