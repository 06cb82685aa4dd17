// Cuts a list into pages and draws the pager bar under it. Pure: callers keep the page that
// `paginate` settled on as their current page, so a page beyond the end becomes the last one.
import { html } from './html.js';

// rows, the requested page (1-based) and the page size -> {rows, page, pages, total, from, to}.
export function paginate(rows, requested = 1, size = 25) {
  const list = Array.isArray(rows) ? rows : [];
  const total = list.length;
  const pages = Math.max(1, Math.ceil(total / size));
  let page = Math.trunc(Number(requested));
  if (!page) page = 1;
  page = Math.min(Math.max(page, 1), pages);
  const start = (page - 1) * size;
  return {
    rows: list.slice(start, start + size),
    page,
    pages,
    total,
    from: total ? start + 1 : 0,
    to: Math.min(start + size, total),
  };
}

// The pager bar of a page slice; its buttons are `prefix`-prev and `prefix`-next.
export function pageControls(slice, prefix, button, noun = '条') {
  const first = slice.page <= 1;
  const last = slice.page >= slice.pages;
  return html`<div class="list-pagination"><span class="pagination-summary">共 ${String(slice.total)} ${noun} · 当前 ${String(slice.from)}–${String(slice.to)}</span>${button(`${prefix}-prev`, '上一页', '', { disabled: first }, 'small')}<span class="pagination-page">${String(slice.page)} / ${String(slice.pages)}</span>${button(`${prefix}-next`, '下一页', '', { disabled: last }, 'small')}</div>`;
}
