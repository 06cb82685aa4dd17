// The zip container of an .xlsx workbook, checked before any of it is read, and its entries
// unpacked one by one as the reader asks for them: every entry's sizes must agree between its
// local and central records, no entry may inflate past the size it declares, and every entry's
// CRC-32 must match. The parser then gets the parts the reader wrote for it stored without
// compression, so its own inflater never runs.

// A fault of the container: `tooLarge` when it unpacks past the limit, otherwise unreadable.
export class ZipError extends Error {
  constructor(tooLarge = false) {
    super(tooLarge ? 'too large' : 'unreadable');
    this.tooLarge = tooLarge;
  }
}

const damaged = () => new ZipError(false);

// ---- raw deflate (RFC 1951) -------------------------------------------------------------------

const LENGTH_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258];
const LENGTH_EXTRA = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0];
const DISTANCE_BASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073,
  4097, 6145, 8193, 12289, 16385, 24577];
const DISTANCE_EXTRA = [0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13];
const CODE_LENGTH_ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15];

// A canonical Huffman code (RFC 1951 3.2.2), built in place by `buildCode`. Codes of up to `bits`
// bits are found in `table`, indexed by the next `bits` input bits (least significant first):
// each entry is symbol << 4 | code length, 0 where a longer code starts, which `count` and
// `symbols` (the symbols in code order) then decode bit by bit.
const newCode = () => ({
  table: new Int32Array(512), bits: 0, count: new Uint16Array(16), symbols: new Uint16Array(288), max: 0,
});
const offsets = new Uint16Array(16);

// Builds `code` from `n` code lengths. `bits` is at most 9 and grows with the number of codes,
// so the table holds fewer than sixteen entries a code and building a code costs work in
// proportion to its lengths, however long the codes are: a block cannot make the inflater build
// more than it reads. As zlib does, a code must be complete, except, where `single` allows it,
// one of a single one-bit code or of none.
function buildCode(code, lengths, n = lengths.length, single = true) {
  const { count, symbols, table } = code;
  count.fill(0);
  for (let i = 0; i < n; i += 1) count[lengths[i]] += 1;
  count[0] = 0;
  let codes = 0;
  let max = 0;
  let left = 1;
  for (let length = 1; length < 16; length += 1) {
    left = left * 2 - count[length];
    if (left < 0) throw damaged(); // over-subscribed
    codes += count[length];
    if (count[length]) max = length;
  }
  if (left > 0 && (max > 1 || !single)) throw damaged(); // incomplete
  offsets[1] = 0;
  for (let length = 1; length < 15; length += 1) offsets[length + 1] = offsets[length] + count[length];
  for (let symbol = 0; symbol < n; symbol += 1) {
    if (lengths[symbol]) symbols[offsets[lengths[symbol]]++] = symbol;
  }
  let bits = 1;
  while (bits < max && bits < 9 && 1 << bits < codes * 8) bits += 1;
  const size = 1 << bits;
  table.fill(0, 0, size);
  for (let length = 1, next = 0, k = 0; length <= Math.min(max, bits); length += 1, next <<= 1) {
    for (let end = k + count[length]; k < end; k += 1, next += 1) {
      let reversed = 0;
      for (let i = 0; i < length; i += 1) reversed |= ((next >> i) & 1) << (length - 1 - i);
      const entry = (symbols[k] << 4) | length;
      for (let i = reversed; i < size; i += 1 << length) table[i] = entry;
    }
  }
  code.bits = bits;
  code.max = max;
  return code;
}

// Thrown inside inflateRaw when a prefix read has what it wants.
const FULL = Symbol('full');

const FIXED_LITERALS = buildCode(newCode(), Array.from({ length: 288 }, (_, i) => (i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8)));
// All 32 five-bit codes, of which 30 and 31 stand for no distance.
const FIXED_DISTANCES = buildCode(newCode(), new Array(32).fill(5));

// Inflates `input` into at most `limit` bytes, made room for at once: the size the caller expects,
// more output than which is a ZipError marked too large, or with `prefix` set the length of the
// start it wants, where it stops. A stream that is not well formed, or that needs more input than there is, is
// a damaged one. Every step consumes input or writes output, and the codes a block builds cost
// work in proportion to the bits that describe them, so the work is bounded by both.
export function inflateRaw(input, limit, prefix = false) {
  const out = new Uint8Array(limit);
  let written = 0;
  let at = 0; // next input byte
  let buffer = 0; // bits not yet used, least significant first
  let held = 0; // how many
  let padding = 0; // zero bytes read past the end

  const need = (n) => {
    while (held < n) {
      if (at < input.length) buffer |= input[at] << held;
      else if ((padding += 1) > 4) throw damaged();
      at += 1;
      held += 8;
    }
  };
  const take = (n) => {
    need(n);
    const value = buffer & ((1 << n) - 1);
    buffer >>>= n;
    held -= n;
    return value;
  };
  // A code longer than the table's bits, read one bit at a time in code order.
  const decodeLong = ({ count, symbols, max }) => {
    need(max);
    for (let length = 1, code = 0, first = 0, index = 0; length <= max; length += 1) {
      code |= (buffer >>> (length - 1)) & 1;
      if (code - first < count[length]) {
        buffer >>>= length;
        held -= length;
        return symbols[index + code - first];
      }
      index += count[length];
      first = (first + count[length]) << 1;
      code <<= 1;
    }
    throw damaged();
  };
  const decode = (code) => {
    need(code.bits);
    const entry = code.table[buffer & ((1 << code.bits) - 1)];
    if (entry === 0) return decodeLong(code);
    buffer >>>= entry & 15;
    held -= entry & 15;
    return entry >> 4;
  };
  // How many of n more bytes fit: all of them, or in a prefix read what is left of the limit.
  const fit = (n) => {
    if (written + n <= limit) return n;
    if (!prefix) throw new ZipError(true);
    return limit - written;
  };
  const result = () => (written === out.length ? out : out.slice(0, written));
  const codeLengths = new Uint8Array(19);
  const lengths = new Uint8Array(286 + 30);
  const codes = newCode();
  const dynamicLiterals = newCode();
  const dynamicDistances = newCode();

  try {
    for (let last = 0; !last;) {
      last = take(1);
      const type = take(2);
      if (type === 0) {
        // The rest of the current byte is skipped; whole bytes read ahead go back to the input.
        const unused = held >> 3;
        at -= unused;
        padding -= Math.min(unused, padding);
        buffer = 0;
        held = 0;
        if (padding || at + 4 > input.length) throw damaged();
        const length = input[at] | (input[at + 1] << 8);
        if ((length ^ (input[at + 2] | (input[at + 3] << 8))) !== 0xffff) throw damaged();
        at += 4;
        if (at + length > input.length) throw damaged();
        const n = fit(length);
        out.set(input.subarray(at, at + n), written);
        written += n;
        if (n < length) throw FULL;
        at += length;
        continue;
      }
      let literals = FIXED_LITERALS;
      let distances = FIXED_DISTANCES;
      if (type === 2) {
        const literalCount = take(5) + 257;
        const distanceCount = take(5) + 1;
        const codeCount = take(4) + 4;
        if (literalCount > 286 || distanceCount > 30) throw damaged();
        codeLengths.fill(0);
        for (let i = 0; i < codeCount; i += 1) codeLengths[CODE_LENGTH_ORDER[i]] = take(3);
        buildCode(codes, codeLengths, 19, false);
        const total = literalCount + distanceCount;
        for (let n = 0; n < total;) {
          const symbol = decode(codes);
          if (symbol < 16) {
            lengths[n++] = symbol;
            continue;
          }
          let repeat;
          let value = 0;
          if (symbol === 16) {
            if (n === 0) throw damaged();
            value = lengths[n - 1];
            repeat = 3 + take(2);
          } else if (symbol === 17) repeat = 3 + take(3);
          else repeat = 11 + take(7);
          if (n + repeat > total) throw damaged();
          lengths.fill(value, n, n + repeat);
          n += repeat;
        }
        if (!lengths[256]) throw damaged(); // no end-of-block code
        literals = buildCode(dynamicLiterals, lengths, literalCount);
        distances = buildCode(dynamicDistances, lengths.subarray(literalCount), distanceCount);
      } else if (type !== 1) {
        throw damaged();
      }
      const { table: literalTable, bits: literalBits } = literals;
      const literalMask = (1 << literalBits) - 1;
      for (;;) {
        if (held < literalBits) need(literalBits);
        const entry = literalTable[buffer & literalMask];
        let symbol;
        if (entry === 0) {
          symbol = decodeLong(literals);
        } else {
          buffer >>>= entry & 15;
          held -= entry & 15;
          symbol = entry >> 4;
        }
        if (symbol < 256) {
          if (written === limit && fit(1) === 0) throw FULL;
          out[written++] = symbol;
          continue;
        }
        if (symbol === 256) break;
        const lengthCode = symbol - 257;
        if (lengthCode >= 29) throw damaged();
        const length = LENGTH_BASE[lengthCode] + take(LENGTH_EXTRA[lengthCode]);
        if (distances.max === 0) throw damaged();
        const distanceCode = decode(distances);
        if (distanceCode >= 30) throw damaged();
        const distance = DISTANCE_BASE[distanceCode] + take(DISTANCE_EXTRA[distanceCode]);
        if (distance > written) throw damaged();
        const n = fit(length);
        if (n < 32) {
          for (let i = 0; i < n; i += 1, written += 1) out[written] = out[written - distance];
        } else {
          // The copied bytes repeat with the period `distance`, so whole periods copy at once.
          for (let left = n, period = distance; left > 0;) {
            const k = Math.min(left, period);
            out.copyWithin(written, written - period, written - period + k);
            written += k;
            left -= k;
            period += k;
          }
        }
        if (n < length) throw FULL;
      }
    }
  } catch (error) {
    if (error === FULL) return out.subarray(0, written);
    throw error;
  }
  if (padding * 8 > held) throw damaged(); // the stream ended past the input
  return result();
}

// ---- CRC-32 ----------------------------------------------------------------------------------

const CRC_TABLE = (() => {
  const table = new Int32Array(256);
  for (let n = 0; n < 256; n += 1) {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c;
  }
  return table;
})();

export function crc32(bytes) {
  let crc = -1;
  for (let i = 0; i < bytes.length; i += 1) crc = CRC_TABLE[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  return (crc ^ -1) >>> 0;
}

// ---- the container ---------------------------------------------------------------------------

// The most a deflate encoder writes for `size` bytes (zlib's bound for any setting, raw stream).
const deflateBound = (size) => size + Math.ceil(size / 8) + Math.ceil(size / 64) + 11;

const LOCAL = 0x04034b50;
const CENTRAL = 0x02014b50;
const END = 0x06054b50;

// The entries of the central directory, each {name (bytes), flags, method, crc, packed, size,
// data (its compressed bytes)}, checked against their local records; null when the bytes hold no
// central directory. Throws a ZipError for entries that disagree, and for entries whose records
// and data overlap (several central records naming one local record, say), which would let a
// small file unpack the same bytes over and over.
export function zipEntries(bytes) {
  const b = bytes;
  const view = new DataView(b.buffer, b.byteOffset, b.byteLength);
  const lowest = Math.max(0, b.length - 22 - 0xffff);
  let end = -1;
  for (let i = b.length - 22; i >= lowest; i -= 1) {
    if (view.getUint32(i, true) === END) { end = i; break; }
  }
  if (end < 0) return null;
  const count = view.getUint16(end + 10, true);
  const directory = view.getUint32(end + 16, true);
  if (count === 0xffff || directory === 0xffffffff) throw new ZipError(true); // the 64-bit form
  const entries = [];
  for (let i = 0, at = directory; i < count; i += 1) {
    if (at + 46 > end || view.getUint32(at, true) !== CENTRAL) return null;
    const flags = view.getUint16(at + 8, true);
    const method = view.getUint16(at + 10, true);
    const crc = view.getUint32(at + 16, true);
    const packed = view.getUint32(at + 20, true);
    const size = view.getUint32(at + 24, true);
    const nameLength = view.getUint16(at + 28, true);
    const local = view.getUint32(at + 42, true);
    const name = b.subarray(at + 46, at + 46 + nameLength);
    at += 46 + nameLength + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
    if (size === 0xffffffff || packed === 0xffffffff || local === 0xffffffff) throw new ZipError(true);
    if (flags & 1) throw damaged(); // encrypted
    if (method === 0 ? packed !== size : method !== 8 || packed > deflateBound(size)) throw damaged();
    if (local + 30 > directory || view.getUint32(local, true) !== LOCAL) throw damaged();
    const localFlags = view.getUint16(local + 6, true);
    if (view.getUint16(local + 8, true) !== method || (localFlags & 1)) throw damaged();
    const localNameLength = view.getUint16(local + 26, true);
    const localSizes = [view.getUint32(local + 14, true), view.getUint32(local + 18, true), view.getUint32(local + 22, true)];
    // With a data descriptor (flag 3) the local record may leave its sizes and CRC at zero.
    const deferred = (localFlags & 8) && localSizes.every((value) => value === 0);
    if (!deferred && (localSizes[0] !== crc || localSizes[1] !== packed || localSizes[2] !== size)) throw damaged();
    const start = local + 30 + localNameLength + view.getUint16(local + 28, true);
    if (start + packed > directory) throw damaged();
    const localName = b.subarray(local + 30, local + 30 + localNameLength);
    if (localName.length !== name.length || localName.some((byte, k) => byte !== name[k])) throw damaged();
    entries.push({ name, flags, method, crc, packed, size, data: b.subarray(start, start + packed), from: local, to: start + packed });
  }
  const order = [...entries].sort((x, y) => x.from - y.from);
  for (let i = 1; i < order.length; i += 1) if (order[i].from < order[i - 1].to) throw damaged();
  return entries;
}

// An entry's content, inflated within its declared size and checked against its CRC. Data that
// unpacks past the size its records declare is damaged (one changed byte can do it) or forged:
// either way it is refused there, unread.
export function entryContent(entry) {
  let content = entry.data;
  if (entry.method !== 0) {
    try {
      content = inflateRaw(entry.data, entry.size);
    } catch (error) {
      throw error instanceof ZipError ? damaged() : error;
    }
  }
  if (content.length !== entry.size || crc32(content) !== entry.crc) throw damaged();
  return content;
}

// The start of an entry's content (at most `length` bytes), for a look at a part too large to
// unpack whole.
export function entryPrefix(entry, length) {
  const n = Math.min(length, entry.size);
  return entry.method === 0 ? entry.data.subarray(0, n) : inflateRaw(entry.data, n, true);
}

// A zip of the given entries ({name, flags, crc, content}) stored without compression.
export function storedZip(entries) {
  let size = 22;
  for (const { name, content } of entries) size += 30 + 46 + 2 * name.length + content.length;
  const out = new Uint8Array(size);
  const view = new DataView(out.buffer);
  const offsets = [];
  let at = 0;
  const header = (signature, entry, central) => {
    const { name, flags, crc, content } = entry;
    view.setUint32(at, signature, true);
    const o = central ? at + 2 : at; // the central record has "version made by" first
    view.setUint16(o + 4, 20, true);
    view.setUint16(o + 6, flags & 0x0800, true); // keep only the UTF-8 name flag
    view.setUint16(o + 8, 0, true);
    view.setUint32(o + 14, crc, true);
    view.setUint32(o + 18, content.length, true);
    view.setUint32(o + 22, content.length, true);
    view.setUint16(o + 26, name.length, true);
  };
  for (const entry of entries) {
    offsets.push(at);
    header(LOCAL, entry, false);
    out.set(entry.name, at + 30);
    at += 30 + entry.name.length;
    out.set(entry.content, at);
    at += entry.content.length;
  }
  const directory = at;
  entries.forEach((entry, i) => {
    header(CENTRAL, entry, true);
    view.setUint16(at + 4, 20, true);
    view.setUint32(at + 42, offsets[i], true);
    out.set(entry.name, at + 46);
    at += 46 + entry.name.length;
  });
  view.setUint32(at, END, true);
  view.setUint16(at + 8, entries.length, true);
  view.setUint16(at + 10, entries.length, true);
  view.setUint32(at + 12, at - directory, true);
  view.setUint32(at + 16, directory, true);
  return out;
}
