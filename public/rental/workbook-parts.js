// The parts of an .xlsx workbook that the sheet reader needs, each read in one linear pass over
// its bytes, and the small workbook written from them for the parser: the sheet list, the
// relationships and content types that lead to the chosen sheet, and of that sheet only its
// cells within the import's limits, the merged areas over them, and the shared strings and
// number formats its cells use. Whatever else a workbook holds (other sheets, pictures, notes,
// links, a dimension that may lie) never reaches the parser, so the parser's work is bounded by
// the cells an import can hold, and the reader's own by the bytes of the parts it reads.
//
// Numeric character references beyond U+FFFF (`&#127881;`, as some writers store every character
// outside ASCII) are written out as the characters themselves, in the text of cells and shared
// strings as in the names and formats the reader decodes itself: the parser keeps only one UTF-16
// unit of such a reference.

import { Columns, GrowingBytes, Renumbering } from './workbook-buffers.js';
import { MergedAreas, PartError } from './workbook-limits.js';
import {
  characterReference, escapeText, find, isSpace, startsWith, Tags, xmlText,
} from './workbook-xml.js';

const broken = () => new PartError();
const ended = () => new PartError('ended');
const encoder = new TextEncoder();

// Excel's own bounds: a cell address past them is not one.
const LAST_ROW = 1_048_576;
const LAST_COLUMN = 16_384;

const AMP = 0x26;
const HASH = 0x23;
const COLON = 0x3a;

// The bytes of a part being written.
class Writer extends GrowingBytes {

  ascii(text) {
    this.room(text.length);
    for (let i = 0; i < text.length; i += 1) this.bytes[this.length++] = text.charCodeAt(i);
  }

  text(text) {
    const bytes = encoder.encode(escapeText(text));
    this.room(bytes.length);
    this.bytes.set(bytes, this.length);
    this.length += bytes.length;
  }

  // An attribute's raw value [from, to) written again: as it is when it is letters only (a
  // type: "str", "n"), otherwise decoded and escaped.
  token(bytes, from, to) {
    for (let i = from; i < to; i += 1) {
      if (!((bytes[i] | 0x20) >= 0x61 && (bytes[i] | 0x20) <= 0x7a)) {
        this.text(xmlText(bytes, from, to));
        return;
      }
    }
    this.raw(bytes, from, to);
  }

  // XML bytes [from, to) as they are, but for numeric references beyond U+FFFF outside CDATA
  // sections, which become the characters' own UTF-8 bytes (never longer than the reference).
  xml(whole, from, to) {
    this.room(to - from);
    const out = this.bytes;
    const bytes = whole.subarray(from, to);
    const end = bytes.length;
    let at = 0;
    let ampersand = -2; // the next '&' at or past `at`, -1 for none
    let cdata = -2; // the next CDATA section likewise
    while (at < end) {
      if (ampersand < at && ampersand !== -1) ampersand = bytes.indexOf(AMP, at);
      if (cdata < at && cdata !== -1) cdata = find(bytes, '<![CDATA[', at);
      const amp = ampersand >= 0 ? ampersand : end;
      const section = cdata >= 0 ? cdata : end;
      if (section < amp) {
        const close = find(bytes, ']]>', section);
        const stop = close < 0 ? end : close + 3;
        out.set(bytes.subarray(at, stop), this.length);
        this.length += stop - at;
        at = stop;
        continue;
      }
      out.set(bytes.subarray(at, amp), this.length);
      this.length += amp - at;
      at = amp;
      if (amp === end) break;
      const code = bytes[amp + 1] === HASH ? characterReference(bytes, amp + 2, end) : null;
      if (code && code.value > 0xffff && code.value <= 0x10ffff) {
        const v = code.value;
        out[this.length++] = 0xf0 | (v >> 18);
        out[this.length++] = 0x80 | ((v >> 12) & 0x3f);
        out[this.length++] = 0x80 | ((v >> 6) & 0x3f);
        out[this.length++] = 0x80 | (v & 0x3f);
        at = code.end;
      } else {
        out[this.length++] = AMP;
        at = amp + 1;
      }
    }
  }

  done() {
    return this.bytes.subarray(0, this.length);
  }
}

// ---- the workbook's own parts -------------------------------------------------------------

// [Content_Types].xml: the content type of each part named in it, by part name (without the
// leading '/', lower case, as part names compare).
export function readContentTypes(bytes) {
  const types = new Map();
  const tags = new Tags(bytes);
  while (tags.next()) {
    if (tags.closing || !tags.is('Override')) continue;
    const name = tags.text('PartName');
    const type = tags.text('ContentType');
    if (name && type) types.set(name.replace(/^\//u, '').toLowerCase(), type.trim());
  }
  return types;
}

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

// ---- the chosen sheet ----------------------------------------------------------------------

const columnName = (c) => {
  let name = '';
  for (let n = c + 1; n > 0; n = Math.floor((n - 1) / 26)) name = String.fromCharCode(65 + ((n - 1) % 26)) + name;
  return name;
};

// A cell address "AB12" in bytes [from, to) as {r, c} from 0, or null for anything else.
function cellAddress(bytes, from, to) {
  let i = from;
  let c = 0;
  while (i < to && i - from < 3 && bytes[i] >= 0x41 && bytes[i] <= 0x5a) c = c * 26 + bytes[i++] - 0x40;
  if (i === from || i === to || bytes[i] === 0x30) return null;
  let r = 0;
  for (const first = i; i < to; i += 1) {
    if (bytes[i] < 0x30 || bytes[i] > 0x39 || i - first >= 7) return null;
    r = r * 10 + bytes[i] - 0x30;
  }
  if (r > LAST_ROW || c > LAST_COLUMN) return null;
  return { r: r - 1, c: c - 1 };
}

// A whole number written in bytes [from, to) (spaces around it allowed), or -1.
function wholeNumber(bytes, from, to) {
  while (from < to && isSpace(bytes[from])) from += 1;
  while (to > from && isSpace(bytes[to - 1])) to -= 1;
  if (from === to || to - from > 9) return -1;
  let n = 0;
  for (let i = from; i < to; i += 1) {
    if (bytes[i] < 0x30 || bytes[i] > 0x39) return -1;
    n = n * 10 + bytes[i] - 0x30;
  }
  return n;
}

const WORKSHEET = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
  + '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>';

// Cell types by code: none (a number), shared string, inline string, any other (kept as written).
const NO_TYPE = 0;
const SHARED = 1;
const INLINE = 2;
const OTHER_TYPE = 3;

// The type attribute's code from its raw bytes [from, to).
function typeCode(bytes, from, to) {
  if (to - from === 1 && bytes[from] === 0x73) return SHARED;
  if (to - from === 9 && startsWith(bytes, from, 'inlineStr')) return INLINE;
  return OTHER_TYPE;
}

// The cells of a sheet part that hold something (a value, an inline string or a formula), read in
// one pass over its tags: where each lies and what it holds, as spans of `bytes`, and the merged
// areas that start within the limits. Cells that hold nothing and every other element are passed
// over, and a dimension is never read: rows and columns are bounded by the cells themselves, and
// reading stops at the first cell past `maxRow` or `maxColumn` (both from 0) with a PartError of
// kind 'rows' or 'columns'. Answers {cells, merges, first, last}: `cells` has per cell its `row`,
// `column`, `style` (-1: none), `type` (a code), `typeFrom`/`typeTo`, `formula` (1 or 0) and the
// spans of its value and inline string (`valueFrom`/`valueTo`, `inlineFrom`/`inlineTo`, -1:
// none); `first` and `last` are the smallest and largest row and column of a cell ({r, c}).
export function readCells(bytes, maxRow, maxColumn) {
  const tags = new Tags(bytes);
  const most = (maxRow + 1) * (maxColumn + 1);
  // A cell that holds something takes 15 bytes at least (<c><v>1</v></c>).
  const cells = new Columns(['row', 'column', 'style', 'type', 'typeFrom', 'typeTo', 'formula',
    'valueFrom', 'valueTo', 'inlineFrom', 'inlineTo'], Math.min(most, Math.ceil(bytes.length / 15)));
  const first = { r: maxRow, c: maxColumn };
  const last = { r: 0, c: 0 };

  let inData = false;
  while (tags.next()) {
    if (!tags.closing && tags.is('sheetData')) {
      inData = !tags.empty;
      break;
    }
  }
  let row = 0; // the current row element's number, from 1
  let column = -1; // the last cell's column in it
  while (inData) {
    if (!tags.next()) throw ended();
    if (tags.closing) {
      if (tags.is('sheetData')) break;
      continue;
    }
    if (tags.is('row')) {
      const span = tags.attribute('r');
      if (span) {
        row = wholeNumber(bytes, span[0], span[1]);
        if (row < 1 || row > LAST_ROW) throw broken();
      } else {
        row += 1;
      }
      column = -1;
      continue;
    }
    if (!tags.is('c')) continue;

    const ref = tags.attribute('r');
    let r = row - 1;
    let c = column + 1;
    if (ref) {
      const address = cellAddress(bytes, ref[0], ref[1]);
      if (!address) throw broken();
      ({ r, c } = address);
    }
    column = c;
    if (r < 0) throw broken();
    const type = tags.attribute('t');
    const style = tags.attribute('s');
    if (tags.empty) continue;

    // Its content: the value's text, an inline string's inner bytes, whether a formula is there.
    let value = null;
    let inline = null;
    let formula = false;
    for (let depth = 1; depth > 0;) {
      if (!tags.next()) throw ended();
      if (tags.closing) {
        depth -= 1;
        continue;
      }
      if (depth === 1 && tags.is('f')) formula = true;
      if (depth === 1 && (tags.is('v') || tags.is('is'))) {
        const isValue = tags.is('v');
        const from = tags.end;
        const to = tags.skipElement();
        if (isValue) value = [from, to];
        else inline = [from, to];
        continue;
      }
      if (!tags.empty) depth += 1;
    }
    const code = type ? typeCode(bytes, type[0], type[1]) : NO_TYPE;
    if (code !== INLINE) inline = null;
    if (!formula && !value && !inline) continue;
    if (r > maxRow) throw new PartError('rows');
    if (c > maxColumn) throw new PartError('columns');
    if (cells.count === most) throw broken();

    const i = cells.add();
    cells.row[i] = r;
    cells.column[i] = c;
    cells.style[i] = style ? wholeNumber(bytes, style[0], style[1]) : -1;
    cells.type[i] = code;
    cells.typeFrom[i] = type ? type[0] : -1;
    cells.typeTo[i] = type ? type[1] : -1;
    cells.formula[i] = formula ? 1 : 0;
    cells.valueFrom[i] = value ? value[0] : -1;
    cells.valueTo[i] = value ? value[1] : -1;
    cells.inlineFrom[i] = inline ? inline[0] : -1;
    cells.inlineTo[i] = inline ? inline[1] : -1;
    first.r = Math.min(first.r, r);
    first.c = Math.min(first.c, c);
    last.r = Math.max(last.r, r);
    last.c = Math.max(last.c, c);
  }

  const merges = new MergedAreas(maxRow, maxColumn);
  while (inData && tags.next()) {
    if (tags.closing || !tags.is('mergeCell')) continue;
    const ref = tags.attribute('ref');
    if (!ref) continue;
    const colon = bytes.subarray(ref[0], ref[1]).indexOf(COLON);
    const start = cellAddress(bytes, ref[0], colon < 0 ? ref[1] : ref[0] + colon);
    const end = colon < 0 ? start : cellAddress(bytes, ref[0] + colon + 1, ref[1]);
    if (start && end) merges.add(start, end);
  }
  if (!cells.count) {
    first.r = 0;
    first.c = 0;
  }
  return { cells, merges: merges.list, first, last };
}

// The sheet part of the small workbook: the cells of `read` (readCells) that `keep(i)` chooses,
// each with its address, type and format, in rows, and every merged area. A formula is written as
// a formula of its own with a value, since only its presence is read (the parser drops a formula
// cell without a value, as a writer that computes nothing leaves it). Answers {bytes, strings,
// formats}: the part, and the shared strings and cell formats its cells use, renumbered (a map
// of old number to new, in the new order).
export function writeSheet(bytes, read, keep) {
  const { cells, merges } = read;
  // Room for all of it at once: what the kept cells hold, and their tags (at most 96 bytes a
  // cell, with its row's, and as many a merged area).
  let room = WORKSHEET.length + 96 * (merges.length + 1);
  for (let i = 0; i < cells.count; i += 1) {
    if (!keep(i)) continue;
    room += 96 + Math.max(0, cells.valueTo[i] - cells.valueFrom[i]) + Math.max(0, cells.inlineTo[i] - cells.inlineFrom[i])
      + Math.max(0, cells.typeTo[i] - cells.typeFrom[i]) * 6;
  }
  const out = new Writer(room);
  const strings = new Renumbering();
  const formats = new Renumbering();
  out.ascii(WORKSHEET);
  let openRow = -1;
  for (let i = 0; i < cells.count; i += 1) {
    if (!keep(i)) continue;
    const r = cells.row[i];
    if (r !== openRow) {
      if (openRow >= 0) out.ascii('</row>');
      out.ascii(`<row r="${r + 1}">`);
      openRow = r;
    }
    out.ascii(`<c r="${columnName(cells.column[i])}${r + 1}"`);
    if (cells.formula[i]) {
      out.ascii('><f>1</f><v>0</v></c>');
      continue;
    }
    const type = cells.type[i];
    if (type === SHARED) out.ascii(' t="s"');
    else if (type === INLINE) out.ascii(' t="inlineStr"');
    else if (type === OTHER_TYPE) {
      out.ascii(' t="');
      out.token(bytes, cells.typeFrom[i], cells.typeTo[i]);
      out.ascii('"');
    }
    if (cells.style[i] >= 0) out.ascii(` s="${formats.use(cells.style[i])}"`);
    out.ascii('>');
    if (cells.valueFrom[i] >= 0) {
      if (type === SHARED) {
        const index = wholeNumber(bytes, cells.valueFrom[i], cells.valueTo[i]);
        if (index < 0) throw broken();
        out.ascii(`<v>${strings.use(index)}</v>`);
      } else {
        out.ascii('<v>');
        out.xml(bytes, cells.valueFrom[i], cells.valueTo[i]);
        out.ascii('</v>');
      }
    }
    if (cells.inlineFrom[i] >= 0) {
      out.ascii('<is>');
      out.xml(bytes, cells.inlineFrom[i], cells.inlineTo[i]);
      out.ascii('</is>');
    }
    out.ascii('</c>');
  }
  if (openRow >= 0) out.ascii('</row>');
  out.ascii('</sheetData>');
  if (merges.length) {
    out.ascii('<mergeCells>');
    for (const { first, last } of merges) {
      out.ascii(`<mergeCell ref="${columnName(first.c)}${first.r + 1}:${columnName(last.c)}${last.r + 1}"/>`);
    }
    out.ascii('</mergeCells>');
  }
  out.ascii('</worksheet>');
  return { bytes: out.done(), strings: strings.numbers, formats: formats.numbers };
}

// The shared strings part written again with only the items `used` names (old number → new),
// in their new order; an item a cell names that the part does not hold is a fault.
export function compactStrings(bytes, used) {
  const found = new Array(used.size).fill(null);
  let left = used.size;
  const tags = new Tags(bytes);
  for (let index = 0; left > 0 && tags.next();) {
    if (tags.closing || !(tags.is('si') || tags.is('sstItem'))) continue;
    const from = tags.end;
    const empty = tags.empty;
    const to = tags.skipElement();
    const n = used.get(index);
    if (n !== undefined) {
      found[n] = empty ? [from, from] : [from, to];
      left -= 1;
    }
    index += 1;
  }
  if (left > 0) throw broken();
  const out = new Writer();
  out.ascii('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    + `<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="${used.size}" uniqueCount="${used.size}">`);
  for (const [from, to] of found) {
    if (from === to) {
      out.ascii('<si><t></t></si>');
      continue;
    }
    out.ascii('<si>');
    out.xml(bytes, from, to);
    out.ascii('</si>');
  }
  out.ascii('</sst>');
  return out.done();
}

// The styles part written again with only the cell formats `used` names (old number → new), each
// with its number format, and the number formats they use. A format the part does not hold, or
// no styles part at all (null), is General, as the parser takes it.
export function compactStyles(bytes, used) {
  const codes = new Map();
  const formatOf = [];
  if (bytes) {
    const tags = new Tags(bytes);
    let inFormats = false;
    while (tags.next()) {
      if (tags.is('cellXfs')) {
        if (tags.closing || tags.empty) continue;
        // Only the cell formats' own xf elements, not those nested in them.
        for (;;) {
          if (!tags.next()) throw ended();
          if (tags.closing && tags.is('cellXfs')) break;
          if (tags.closing || !tags.is('xf')) continue;
          const id = tags.attribute('numFmtId');
          formatOf.push(id ? wholeNumber(bytes, id[0], id[1]) : 0);
          tags.skipElement();
        }
        continue;
      }
      if (tags.is('numFmts')) {
        inFormats = !tags.closing && !tags.empty;
        continue;
      }
      if (inFormats && !tags.closing && tags.is('numFmt')) {
        const id = tags.attribute('numFmtId');
        const code = tags.text('formatCode');
        const n = id ? wholeNumber(bytes, id[0], id[1]) : -1;
        if (n >= 0 && code != null) codes.set(n, code);
      }
    }
  }
  const formats = [...used.keys()].map((old) => Math.max(0, formatOf[old] ?? 0));
  const out = new Writer();
  out.ascii('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    + '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">');
  const own = [...new Set(formats)].filter((id) => codes.has(id));
  if (own.length) {
    out.ascii(`<numFmts count="${own.length}">`);
    for (const id of own) {
      out.ascii(`<numFmt numFmtId="${id}" formatCode="`);
      out.text(codes.get(id));
      out.ascii('"/>');
    }
    out.ascii('</numFmts>');
  }
  out.ascii(`<cellXfs count="${formats.length}">`);
  for (const id of formats) out.ascii(`<xf numFmtId="${id}" applyNumberFormat="1"/>`);
  out.ascii('</cellXfs></styleSheet>');
  return out.done();
}

// The parts of a one-sheet workbook around the given sheet, shared strings and styles (either
// may be null), for the parser: [{name, content}] with names as bytes.
export function smallWorkbook(sheetName, sheet, strings, styles) {
  const overrides = [
    ['/xl/workbook.xml', 'sheet.main+xml'],
    ['/xl/worksheets/sheet1.xml', 'worksheet+xml'],
    ...(strings ? [['/xl/sharedStrings.xml', 'sharedStrings+xml']] : []),
    ...(styles ? [['/xl/styles.xml', 'styles+xml']] : []),
  ];
  const xml = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';
  const relationship = (id, type, target) => `<Relationship Id="${id}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/${type}" Target="${target}"/>`;
  const parts = [
    ['[Content_Types].xml', `${xml}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">`
      + '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
      + '<Default Extension="xml" ContentType="application/xml"/>'
      + overrides.map(([name, type]) => `<Override PartName="${name}" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.${type}"/>`).join('')
      + '</Types>'],
    ['xl/workbook.xml', `${xml}<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" `
      + 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
      + `<sheets><sheet name="${escapeText(sheetName)}" sheetId="1" r:id="rId1"/></sheets></workbook>`],
    ['xl/_rels/workbook.xml.rels', `${xml}<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">`
      + relationship('rId1', 'worksheet', 'worksheets/sheet1.xml')
      + (strings ? relationship('rId2', 'sharedStrings', 'sharedStrings.xml') : '')
      + (styles ? relationship('rId3', 'styles', 'styles.xml') : '')
      + '</Relationships>'],
    ['xl/worksheets/sheet1.xml', sheet],
    ...(strings ? [['xl/sharedStrings.xml', strings]] : []),
    ...(styles ? [['xl/styles.xml', styles]] : []),
  ];
  return parts.map(([name, content]) => ({
    name: encoder.encode(name),
    content: typeof content === 'string' ? encoder.encode(content) : content,
  }));
}
