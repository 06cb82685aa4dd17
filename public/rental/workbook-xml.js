// XML as the sheet reader reads it, in one pass over a part's bytes: a cursor over its element
// tags and their attributes, the text of a span with its references decoded, and the escapes a
// part written again needs. A tag that never closes, or markup where a tag's name or value should
// be, is a fault of the part (PartError: 'ended' where the bytes end first, as a part's start does).
import { PartError } from './workbook-limits.js';

const broken = () => new PartError();
const ended = () => new PartError('ended');
const decoder = new TextDecoder();

const LT = 0x3c;
const GT = 0x3e;
const SLASH = 0x2f;
const QUOTE = 0x22;
const APOSTROPHE = 0x27;
const COLON = 0x3a;

// Whether `bytes` at `at` holds the ASCII text `text`.
export function startsWith(bytes, at, text) {
  if (at + text.length > bytes.length) return false;
  for (let i = 0; i < text.length; i += 1) if (bytes[at + i] !== text.charCodeAt(i)) return false;
  return true;
}

// The index of the ASCII text `text` in `bytes` from `from`, or -1. Linear: a candidate that
// fails moves the search one byte on.
export function find(bytes, text, from) {
  const first = text.charCodeAt(0);
  for (let at = bytes.indexOf(first, from); at >= 0; at = bytes.indexOf(first, at + 1)) {
    if (startsWith(bytes, at, text)) return at;
  }
  return -1;
}

export const isSpace = (byte) => byte === 0x20 || byte === 0x09 || byte === 0x0a || byte === 0x0d;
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
        if (close < 0) throw ended();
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
      if (i === nameStart) throw i >= b.length ? ended() : broken();
      this.localStart = local;
      this.nameEnd = i;
      // The tag ends at the first '>' outside a quoted value.
      for (;;) {
        if (i >= b.length) throw ended();
        const byte = b[i];
        if (byte === GT) break;
        if (byte === QUOTE || byte === APOSTROPHE) {
          i = b.indexOf(byte, i + 1);
          if (i < 0) throw ended();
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

  // Moves past the end tag that closes the current start tag; answers where that end tag starts.
  skipElement() {
    if (this.empty) return this.end;
    for (let depth = 1; ;) {
      if (!this.next()) throw ended();
      if (this.closing) {
        depth -= 1;
        if (depth === 0) return this.start;
      } else if (!this.empty) {
        depth += 1;
      }
    }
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

// A text escaped for an XML element or an attribute's value.
export const escapeText = (text) => String(text).replace(/[&<>"]/gu, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }[c]));

// The number of a reference whose digits start at `from` ("x" and hex digits, or decimal ones)
// and that ends with ';' before `to`: {value, end (past the ';')}, or null.
export function characterReference(bytes, from, to) {
  let i = from;
  const hex = bytes[i] === 0x78 || bytes[i] === 0x58;
  if (hex) i += 1;
  let value = 0;
  const first = i;
  for (; i < to && i - first < 8; i += 1) {
    const byte = bytes[i];
    let digit;
    if (byte >= 0x30 && byte <= 0x39) digit = byte - 0x30;
    else if (hex && ((byte | 0x20) >= 0x61 && (byte | 0x20) <= 0x66)) digit = (byte | 0x20) - 0x61 + 10;
    else break;
    value = value * (hex ? 16 : 10) + digit;
  }
  if (i === first || i >= to || bytes[i] !== 0x3b) return null;
  return { value, end: i + 1 };
}
