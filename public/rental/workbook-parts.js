// The parts of an .xlsx workbook that the sheet reader reads itself, each in one linear pass over
// its bytes: the sheet list and the relationships that lead to a sheet's part.

// A part that is not well formed.
export class PartError extends Error {}

const broken = () => new PartError('unreadable');
const decoder = new TextDecoder();

const LT = 0x3c;
const GT = 0x3e;
const SLASH = 0x2f;
const QUOTE = 0x22;
const APOSTROPHE = 0x27;
const COLON = 0x3a;

// Whether `bytes` at `at` holds the ASCII text `text`.
function startsWith(bytes, at, text) {
  if (at + text.length > bytes.length) return false;
  for (let i = 0; i < text.length; i += 1) if (bytes[at + i] !== text.charCodeAt(i)) return false;
  return true;
}

// The index of the ASCII text `text` in `bytes` from `from`, or -1. Linear: a candidate that
// fails moves the search one byte on.
function find(bytes, text, from) {
  const first = text.charCodeAt(0);
  for (let at = bytes.indexOf(first, from); at >= 0; at = bytes.indexOf(first, at + 1)) {
    if (startsWith(bytes, at, text)) return at;
  }
  return -1;
}

const isSpace = (byte) => byte === 0x20 || byte === 0x09 || byte === 0x0a || byte === 0x0d;
const isNameByte = (byte) => byte > 0x7f || (byte >= 0x30 && byte <= 0x3a) || (byte >= 0x41 && byte <= 0x5a)
  || (byte >= 0x61 && byte <= 0x7a) || byte === 0x5f || byte === 0x2d || byte === 0x2e;

// A cursor over the element tags of an XML part, one pass from start to end. `next()` moves to
// the next start or end tag, passing over text, comments, CDATA sections and declarations; it
// answers false at the end of the part and throws on a tag that never closes. The current tag:
// `start` (its '<'), `end` (just past its '>'), `closing`, `empty` (a tag that closes itself), and
// its local name (the name without a namespace prefix) between `localStart` and `nameEnd`.
export class Tags {
  constructor(bytes) {
    this.bytes = bytes;
    this.at = 0;
    this.start = 0;
    this.end = 0;
    this.closing = false;
    this.empty = false;
    this.localStart = 0;
    this.nameEnd = 0;
  }

  next() {
    const b = this.bytes;
    for (;;) {
      const lt = b.indexOf(LT, this.at);
      if (lt < 0) return false;
      const c = b[lt + 1];
      if (c === 0x21 || c === 0x3f) {
        // <!-- -->, <![CDATA[ ]]>, <!DOCTYPE >, <? ?>
        let close;
        if (startsWith(b, lt, '<!--')) close = find(b, '-->', lt + 4);
        else if (startsWith(b, lt, '<![CDATA[')) close = find(b, ']]>', lt + 9);
        else if (c === 0x3f) close = find(b, '?>', lt + 2);
        else close = b.indexOf(GT, lt);
        if (close < 0) throw broken();
        this.at = b.indexOf(GT, close) + 1;
        continue;
      }
      let i = lt + 1;
      this.closing = b[i] === SLASH;
      if (this.closing) i += 1;
      const nameStart = i;
      let local = i;
      while (i < b.length && isNameByte(b[i])) {
        if (b[i] === COLON) local = i + 1;
        i += 1;
      }
      if (i === nameStart) throw broken();
      this.localStart = local;
      this.nameEnd = i;
      // The tag ends at the first '>' outside a quoted value.
      for (;;) {
        if (i >= b.length) throw broken();
        const byte = b[i];
        if (byte === GT) break;
        if (byte === QUOTE || byte === APOSTROPHE) {
          i = b.indexOf(byte, i + 1);
          if (i < 0) throw broken();
        } else if (byte === LT) {
          throw broken();
        }
        i += 1;
      }
      this.start = lt;
      this.end = i + 1;
      this.empty = !this.closing && b[i - 1] === SLASH;
      this.at = this.end;
      return true;
    }
  }

  // Whether the current tag's local name is `name` (ASCII).
  is(name) {
    return this.nameEnd - this.localStart === name.length && startsWith(this.bytes, this.localStart, name);
  }

  // The raw value of the current tag's attribute whose local name is `name` as [from, to), or
  // null; `prefixed` asks for one with a namespace prefix (r:id), otherwise one without.
  attribute(name, prefixed = false) {
    const b = this.bytes;
    const end = this.end - 1;
    let i = this.nameEnd;
    while (i < end) {
      while (i < end && (isSpace(b[i]) || b[i] === SLASH)) i += 1;
      const nameStart = i;
      let local = i;
      while (i < end && b[i] !== 0x3d && !isSpace(b[i])) {
        if (b[i] === COLON) local = i + 1;
        i += 1;
      }
      const nameEnd = i;
      while (i < end && isSpace(b[i])) i += 1;
      if (b[i] !== 0x3d) return null;
      i += 1;
      while (i < end && isSpace(b[i])) i += 1;
      const quote = b[i];
      if (quote !== QUOTE && quote !== APOSTROPHE) return null;
      const valueEnd = b.indexOf(quote, i + 1);
      if (valueEnd < 0 || valueEnd > end) return null;
      if (nameEnd - local === name.length && startsWith(b, local, name) && (local > nameStart) === prefixed) {
        return [i + 1, valueEnd];
      }
      i = valueEnd + 1;
    }
    return null;
  }

  // The attribute's value as text (references decoded), or null.
  text(name, prefixed = false) {
    const span = this.attribute(name, prefixed);
    return span ? xmlText(this.bytes, span[0], span[1]) : null;
  }
}

const NAMED = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

// The text of XML bytes [from, to): UTF-8, with the five named references and every numeric one
// decoded to its character.
export function xmlText(bytes, from, to) {
  return decoder.decode(bytes.subarray(from, to)).replace(/&(#x[0-9a-f]{1,6}|#[0-9]{1,7}|amp|lt|gt|quot|apos);/giu, (all, name) => {
    if (name[0] !== '#') return NAMED[name.toLowerCase()];
    const code = name[1] === 'x' || name[1] === 'X' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
    return code <= 0x10ffff && (code < 0xd800 || code > 0xdfff) ? String.fromCodePoint(code) : all;
  });
}

// ---- the workbook's own parts -------------------------------------------------------------

// The workbook part: its sheets, each {name, id (of its relationship)}, in order.
export function readSheetList(bytes) {
  const sheets = [];
  const tags = new Tags(bytes);
  while (tags.next()) {
    if (tags.closing || !tags.is('sheet')) continue;
    const name = tags.text('name');
    if (name != null) sheets.push({ name, id: tags.text('id', true) ?? '' });
  }
  return sheets;
}

// A relationships part: each relationship {target, type} by its id.
export function readRelationships(bytes) {
  const relations = new Map();
  const tags = new Tags(bytes);
  while (tags.next()) {
    if (tags.closing || !tags.is('Relationship')) continue;
    const id = tags.text('Id');
    const target = tags.text('Target');
    if (id != null && target != null && !relations.has(id)) {
      relations.set(id, { target, type: tags.text('Type') ?? '' });
    }
  }
  return relations;
}

// The part a relationship's target names, from the folder of the part whose relationships hold
// it ('xl/'), as a zip entry name; null for a target that leaves the package.
export function partName(folder, target) {
  const path = target.startsWith('/') ? target.slice(1) : folder + target;
  const parts = [];
  for (const part of path.split('/')) {
    if (part === '..') {
      if (!parts.length) return null;
      parts.pop();
    } else if (part !== '.' && part !== '') {
      parts.push(part);
    }
  }
  return parts.length ? parts.join('/') : null;
}
