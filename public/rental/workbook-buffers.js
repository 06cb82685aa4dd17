// The growing stores the sheet readers fill as they read and write: bytes, columns of numbers
// one entry a cell, and the numbers of the items a sheet uses, renumbered in order of use.

// Bytes that grow as they are written.
export class GrowingBytes {
  constructor(capacity = 1 << 16) {
    this.bytes = new Uint8Array(capacity);
    this.length = 0;
  }

  room(n) {
    if (this.length + n <= this.bytes.length) return;
    const grown = new Uint8Array(Math.max(this.length + n, this.bytes.length * 2));
    grown.set(this.bytes.subarray(0, this.length));
    this.bytes = grown;
  }

  // The source's bytes [from, to) as they are.
  raw(bytes, from, to) {
    this.room(to - from);
    this.bytes.set(bytes.subarray(from, to), this.length);
    this.length += to - from;
  }
}

// Columns that hold no entry yet share this one.
const NONE = new Int32Array(0);

// Growing columns of numbers, one entry a cell, with room for `capacity` once the first is added:
// a reader may make many that stay empty (an .xls may hold hundreds of thousands of empty sheets).
export class Columns {
  constructor(names, capacity) {
    this.names = names;
    this.count = 0;
    this.capacity = 0;
    this.first = Math.max(16, capacity);
    for (const name of names) this[name] = NONE;
  }

  add() {
    if (this.count === this.capacity) {
      this.capacity = this.capacity ? this.capacity * 2 : this.first;
      for (const name of this.names) {
        const grown = new Int32Array(this.capacity);
        grown.set(this[name]);
        this[name] = grown;
      }
    }
    return this.count++;
  }
}

// Numbers of the items a sheet uses (shared strings, cell formats), renumbered from 0 in the
// order the sheet first uses them.
export class Renumbering {
  constructor() {
    this.numbers = new Map();
  }

  use(old) {
    let n = this.numbers.get(old);
    if (n === undefined) {
      n = this.numbers.size;
      this.numbers.set(old, n);
    }
    return n;
  }
}
