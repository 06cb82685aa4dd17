// The device import dialog ("Excel 导入设备"): one import at a time, `current`. A sheet is read by
// a fresh background worker per read; the rows are checked by the reader and again by the core's
// preview, and imported all at once or not at all. Every step that waits checks on return that
// its import still lives (the dialog on screen carries its id) and drops its result otherwise.
import { mount } from '../vendor/components.js';
import { html } from '../app/html.js';
import { paginate, pageControls } from '../app/pagination.js';
import { deviceLabels } from './model.js';
import { RENTAL_MODE_OFF } from './editor.js';

const MAX_WORKBOOK_BYTES = 10 * 1024 * 1024;
const READ_LIMIT_MS = 20_000;
const PREVIEW_ROWS = 50;
const DEFAULT_SHEET = '设备导入';
const FILE_REFUSED = '请选择 10 MB 以内的 .xlsx 或 .xls 文件';
const NOT_WORKBOOK = '文件不是有效的 Excel 工作簿，请用 Excel 另存为 .xlsx';
const NO_SHEETS = '文件没有可读取的工作表';
const TIMED_OUT = '文件读取超时，请拆分表格后重试';
const WORKER_FAILED = 'Excel 读取失败，请检查文件是否损坏或加密';
const WORKER_URL = new URL('../vendor/excel-worker.js', import.meta.url);

const messageOf = (error) => (typeof error === 'string' ? error : (error && typeof error.message === 'string' ? error.message : String(error)));
const texts = (list) => (Array.isArray(list) ? list.map((t) => (t == null ? '' : String(t))) : []);

// Reads a workbook's sheet names (no `sheetName`) or one sheet's rows through a new worker. The
// bytes are handed over to the worker, not copied.
function readExcel(buffer, sheetName) {
  return new Promise((resolve, reject) => {
    let worker;
    try {
      worker = new Worker(WORKER_URL, { type: 'module' });
    } catch {
      reject(new Error(WORKER_FAILED));
      return;
    }
    let timer = null;
    const end = () => {
      clearTimeout(timer);
      worker.terminate();
    };
    timer = setTimeout(() => {
      end();
      reject(new Error(TIMED_OUT));
    }, READ_LIMIT_MS);
    worker.onmessage = (event) => {
      end();
      const reply = event.data && typeof event.data === 'object' ? event.data : {};
      if (reply.error) reject(new Error(String(reply.error)));
      else resolve(reply.result);
    };
    const broken = (event) => {
      if (event && typeof event.preventDefault === 'function') event.preventDefault();
      end();
      reject(new Error(WORKER_FAILED));
    };
    worker.onerror = broken;
    worker.onmessageerror = broken;
    try {
      worker.postMessage(sheetName == null ? { buffer } : { buffer, sheetName }, [buffer]);
    } catch {
      broken();
    }
  });
}

// Whether a file may be a workbook by its name and size, and then by its first two bytes: a zip
// container (xlsx) or a compound document (xls).
function checkName(file) {
  return /\.(xlsx|xls)$/i.test(String(file?.name ?? '')) && Number(file?.size) <= MAX_WORKBOOK_BYTES;
}

function looksLikeWorkbook(bytes) {
  return bytes.length >= 2 && ((bytes[0] === 0x50 && bytes[1] === 0x4b) || (bytes[0] === 0xd0 && bytes[1] === 0xcf));
}

// Per row, the reader's errors then the core's, each text once; only the reader's for a row whose
// name or serial cell the reader refused (`readerOnly`), which the core saw without it.
function mergeErrors(rows, localErrors, coreRows) {
  const entries = (list) => (Array.isArray(list) ? list : []).filter((entry) => entry && typeof entry === 'object');
  const byRow = (list) => {
    const map = new Map();
    for (const entry of entries(list)) {
      const n = entry.rowNumber;
      map.set(n, [...(map.get(n) ?? []), ...texts(entry.errors)]);
    }
    return map;
  };
  const local = byRow(localErrors);
  const core = byRow(coreRows);
  const readerOnly = new Set(entries(localErrors).filter((entry) => entry.readerOnly === true).map((entry) => entry.rowNumber));
  return rows.map((row) => ({
    row,
    errors: [...new Set([...(local.get(row.rowNumber) ?? []),
      ...(readerOnly.has(row.rowNumber) ? [] : core.get(row.rowNumber) ?? [])])],
  }));
}

export function createDeviceImport(shared, { onImported }) {
  const { ctx, text, enabled, chooseShop } = shared;
  const { btn } = ctx;

  let current = null;

  const dialogOf = () => document.querySelector('#modal wa-dialog.device-import');
  const alive = (imp) => imp != null && current === imp && dialogOf()?.dataset.importId === imp.id;

  function fresh() {
    return {
      id: crypto.randomUUID(), aid: '', file: null, sheets: [], sheet: '', rows: [], localErrors: [], ignored: [],
      results: [], page: 1, onlyErrors: false, busy: '', error: '', message: '', revision: 0,
    };
  }

  const problems = (imp) => imp.results.filter((r) => r.errors.length).length;
  const canCommit = (imp) => !imp.busy && imp.results.length > 0 && !imp.error && problems(imp) === 0;

  function resultsView(imp) {
    const bad = problems(imp);
    const shown = imp.onlyErrors ? imp.results.filter((r) => r.errors.length) : imp.results;
    const slice = paginate(shown, imp.page, PREVIEW_ROWS);
    imp.page = slice.page;
    const status = (value) => (Object.hasOwn(deviceLabels, value) ? deviceLabels[value] : value);
    const rows = slice.rows.map(({ row, errors }) => html`<tr class="${errors.length ? 'import-bad' : ''}"><td>${String(row.rowNumber)}</td><td><div>${text(row.name) || '—'}</div><small>${text(row.serialNumber) || '—'}</small></td><td><div>${text(row.group) || '未分组'}</div><small>${texts(row.tags).join('、')}</small></td><td><div>${status(text(row.status))}</div><small>${text(row.itemId) || '未关联商品'}</small></td><td class="import-result">${errors.length ? errors.map((e) => html`<div>${e}</div>`) : html`<span class="import-ok">可导入</span>`}</td></tr>`);
    return html`<div class="import-counts"><span>共 ${String(imp.results.length)} 台</span><span>通过 ${String(imp.results.length - bad)}</span><span class="${bad > 0 ? 'import-bad-count' : ''}">问题 ${String(bad)}</span>${btn('rental-excel-errors', imp.onlyErrors ? '显示全部' : '只看问题行', '', {}, 'small')}</div>
${imp.ignored.length ? html`<p class="import-ignored">以下列不导入：${imp.ignored.join('、')}</p>` : ''}
<div class="import-table-scroll"><table class="import-table"><thead><tr><th>行</th><th>设备 / 编号</th><th>分组 / 标签</th><th>状态 / 商品 ID</th><th>校验结果</th></tr></thead><tbody>${rows}</tbody></table></div>
${pageControls(slice, 'rental-excel', btn, '行')}`;
  }

  function show(imp) {
    if (current !== imp) return;
    const shop = ctx.account(imp.aid);
    const busy = Boolean(imp.busy);
    const body = html`<div class="import-target"><strong>导入到 · ${shop && shop.name ? text(shop.name) : imp.aid}</strong><small>只新增设备 · 不覆盖已有编号</small></div>
<div class="import-file">${btn('rental-excel-file', imp.file ? '重新选择文件' : '选择 Excel 文件', '', { disabled: busy }, 'small')}${btn('rental-excel-template', '下载模板', '', { disabled: busy }, 'small')}<span class="import-file-name">${imp.file ? text(imp.file.name) : '支持 .xlsx / .xls，最大 10 MB'}</span></div>
${imp.message ? html`<p class="import-message">${imp.message}</p>` : ''}
${imp.sheets.length ? html`<div class="import-sheet"><label class="field">工作表<select id="device-import-sheet" aria-label="导入工作表"${busy ? html` disabled` : ''}>${imp.sheets.map((s) => html`<option value="${s}"${s === imp.sheet ? html` selected` : ''}>${s}</option>`)}</select></label><small>设备名称、编号必填；编号和商品 ID 按文本填写。</small></div>` : ''}
${busy ? html`<p class="import-busy" role="status">${imp.busy}</p>` : ''}
${imp.error ? html`<p class="import-error rental-warning" role="alert">${imp.error}</p>` : ''}
${imp.results.length ? resultsView(imp) : ''}
${!imp.results.length && !busy && !imp.error ? html`<ul class="import-help"><li>一行对应一台设备，可填写分组、标签、状态、关联商品 ID 和备注。</li><li>商品图自动使用关联商品的图片；表格内嵌图片不导入。</li><li>选择文件后预览校验，通过后再批量保存。</li></ul>` : ''}`;
    const footer = html`${btn('close-modal', '取消')}${btn('rental-excel-commit', `导入 ${imp.rows.length} 台设备`, '', { disabled: !canCommit(imp) }, 'primary')}`;
    // The import's own dialog is redrawn in place; a new one is shown only when it opens.
    const open = dialogOf();
    if (open && open.dataset.importId === imp.id) {
      mount(open.querySelector('.modal-body'), body);
      mount(open.querySelector('.modal-footer'), footer);
      return;
    }
    const dialog = ctx.modal('Excel 导入设备', body, footer);
    dialog.classList.add('device-import');
    dialog.dataset.importId = imp.id;
  }

  function open(accountId) {
    if (!enabled(accountId)) throw new Error(RENTAL_MODE_OFF);
    current = { ...fresh(), aid: accountId };
    show(current);
  }

  function clearRead(imp) {
    imp.results = [];
    imp.rows = [];
    imp.localErrors = [];
    imp.ignored = [];
    imp.error = '';
  }

  async function validate(imp, still) {
    const answer = await ctx.api('rental_devices_import_preview', { accountId: imp.aid, rows: imp.rows });
    if (!still()) return;
    imp.results = mergeErrors(imp.rows, imp.localErrors, answer && answer.rows);
    imp.onlyErrors = imp.results.some((r) => r.errors.length > 0);
    imp.page = 1;
  }

  async function loadSheet(imp) {
    imp.revision += 1;
    const revision = imp.revision;
    const still = () => alive(imp) && imp.revision === revision;
    clearRead(imp);
    imp.busy = '正在读取并校验设备…';
    show(imp);
    try {
      const bytes = await imp.file.arrayBuffer();
      const result = await readExcel(bytes, imp.sheet);
      if (still()) {
        imp.rows = Array.isArray(result?.rows) ? result.rows.filter((r) => r && typeof r === 'object') : [];
        imp.localErrors = Array.isArray(result?.errors) ? result.errors : [];
        imp.ignored = texts(result?.ignored);
        await validate(imp, still);
      }
    } catch (error) {
      if (still()) imp.error = messageOf(error);
    } finally {
      if (still()) {
        imp.busy = '';
        show(imp);
      }
    }
  }

  async function loadFile(imp, file) {
    imp.file = file;
    clearRead(imp);
    imp.sheets = [];
    imp.sheet = '';
    imp.message = '';
    imp.busy = '正在读取工作表…';
    show(imp);
    try {
      if (!checkName(file)) throw new Error(FILE_REFUSED);
      const head = new Uint8Array(await file.slice(0, 2).arrayBuffer());
      if (!looksLikeWorkbook(head)) throw new Error(NOT_WORKBOOK);
      const result = await readExcel(await file.arrayBuffer());
      if (!alive(imp)) return;
      const sheets = texts(result?.sheets);
      if (!sheets.length) throw new Error(NO_SHEETS);
      imp.sheets = sheets;
      imp.sheet = sheets.includes(DEFAULT_SHEET) ? DEFAULT_SHEET : sheets[0];
    } catch (error) {
      if (alive(imp)) {
        imp.busy = '';
        imp.error = messageOf(error);
        show(imp);
      }
      return;
    }
    await loadSheet(imp);
  }

  function pickFile(imp) {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = '.xlsx,.xls';
    input.hidden = true;
    input.addEventListener('cancel', () => input.remove());
    input.addEventListener('change', () => {
      const file = input.files && input.files[0];
      input.remove();
      if (!file || !alive(imp)) return;
      loadFile(imp, file);
    });
    document.body.append(input);
    input.click();
  }

  async function commit(imp) {
    if (!canCommit(imp)) return;
    imp.busy = '正在保存设备…';
    show(imp);
    let answer;
    try {
      answer = await ctx.api('rental_devices_import', { accountId: imp.aid, rows: imp.rows });
    } catch (error) {
      if (!alive(imp)) return;
      imp.error = messageOf(error);
      try {
        await validate(imp, () => alive(imp));
      } catch {
        // The refusal is what the seller needs to see; a failed fresh preview adds nothing.
      }
      if (!alive(imp)) return;
      imp.busy = '';
      show(imp);
      return;
    }
    if (alive(imp)) {
      onImported(imp.aid);
      ctx.closeModal();
      current = null;
    }
    await ctx.reload();
    ctx.toast(`已导入 ${Number(answer?.imported) || 0} 台设备`);
  }

  async function template(imp) {
    const answer = await ctx.api('rental_device_template', {});
    if (!alive(imp)) return;
    // The file's name: the seller finds it in Downloads, where a saved file is looked for.
    const path = text(answer?.path);
    imp.message = `模板已保存：${path.slice(path.lastIndexOf('/') + 1)}`;
    show(imp);
  }

  async function action(name) {
    if (name === 'rental-excel-open') return chooseShop((shop) => open(shop));
    const imp = current;
    if (!alive(imp)) return undefined;
    switch (name) {
      case 'rental-excel-file':
        if (!imp.busy) pickFile(imp);
        break;
      case 'rental-excel-template': return template(imp);
      case 'rental-excel-errors':
        imp.onlyErrors = !imp.onlyErrors;
        imp.page = 1;
        show(imp);
        break;
      case 'rental-excel-prev':
        imp.page -= 1;
        show(imp);
        break;
      case 'rental-excel-next':
        imp.page += 1;
        show(imp);
        break;
      case 'rental-excel-commit': return commit(imp);
      default: break;
    }
    return undefined;
  }

  // The sheet choice, taken only from the sheets the workbook named.
  function change(target) {
    if (target.id !== 'device-import-sheet') return false;
    const imp = current;
    if (!alive(imp) || imp.busy) return true;
    const chosen = text(target.value);
    if (!imp.sheets.includes(chosen)) {
      target.value = imp.sheet;
      return true;
    }
    imp.sheet = chosen;
    loadSheet(imp);
    return true;
  }

  return { action, change };
}
