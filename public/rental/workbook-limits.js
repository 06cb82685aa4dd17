// What both sheet readers (the .xlsx parts, workbook-parts.js, and the .xls records,
// workbook-xls.js) share of a sheet's bounds: the fault a part ends in, among them a cell past the
// import's limits, and the merged areas that start within the limits, each cell covered once.

// A fault of a part, by `kind`: 'unreadable', 'ended' (the bytes end before the part does, as a
// part's start does), or 'columns' or 'rows' when a cell lies past the import's limits.
export class PartError extends Error {
  constructor(kind = 'unreadable') {
    super(kind);
    this.kind = kind;
  }
}

const broken = () => new PartError();

// Marks on the cells within the limits (both from 0), by r * (maxColumn + 1) + c, all taken off
// at once by `clear`: a reader that reads many sheets one after another (an .xls may hold
// hundreds of thousands, each as small as a dozen bytes) marks each in the same grid rather than
// fill a new one a sheet.
export class CellMarks {
  constructor(maxRow, maxColumn) {
    this.size = (maxRow + 1) * (maxColumn + 1);
    this.marks = null;
    this.mark = 1;
  }

  clear() {
    this.mark += 1;
  }

  has(key) {
    return this.marks !== null && this.marks[key] === this.mark;
  }

  set(key) {
    this.marks ??= new Uint32Array(this.size);
    this.marks[key] = this.mark;
  }
}

// The merged areas of a sheet that start within the limits (both from 0), each {first, last}.
// Areas that overlap within the limits, or that end before they start, which no spreadsheet
// program writes, make the sheet unreadable: each cell within the limits is covered once at
// most, so the areas cost no more than the cells. The cells covered are marked in `covered`,
// which a reader of many sheets hands each sheet's areas in turn.
export class MergedAreas {
  constructor(maxRow, maxColumn, covered = new CellMarks(maxRow, maxColumn)) {
    this.maxRow = maxRow;
    this.maxColumn = maxColumn;
    this.list = [];
    this.covered = covered;
    covered.clear();
  }

  // Adds the area from `first` to `last` ({r, c}) when it starts within the limits; answers
  // whether it did.
  add(first, last) {
    const { maxRow, maxColumn } = this;
    if (first.r > maxRow || first.c > maxColumn) return false;
    if (last.r < first.r || last.c < first.c) throw broken();
    for (let r = first.r; r <= Math.min(last.r, maxRow); r += 1) {
      for (let c = first.c; c <= Math.min(last.c, maxColumn); c += 1) {
        if (this.covered.has(r * (maxColumn + 1) + c)) throw broken();
        this.covered.set(r * (maxColumn + 1) + c);
      }
    }
    this.list.push({ first, last });
    return true;
  }
}
