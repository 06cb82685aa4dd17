// Writes the device-import template workbook, public/templates/device-import.xlsx, the file the
// seller downloads and fills in. The output depends on nothing but this script and the locked
// SheetJS (fixed document dates, no clock), so running it again gives the committed bytes; the
// program embeds that file and writes it out unchanged.
// The serial and listing-id columns carry the text format twice: on the cells of rows 2 to 5001
// and as the columns' own style, which spreadsheet programs keep for every row of the column when
// they save the file again (a block of formatted cells they may cut short).
// Usage: node tools/make-device-template.mjs [output file]
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as XLSX from '@e965/xlsx';

import { DEVICE_IMPORT_COLUMNS } from '../../public/rental/import-model.js';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const out = path.resolve(process.argv[2] || path.join(web, '..', 'public', 'templates', 'device-import.xlsx'));

const LAST_ROW = 5001;
const HEADERS = DEVICE_IMPORT_COLUMNS.map((column) => column.header);
const DEVICE_WIDTHS = [26.83203125, 24.83203125, 18.83203125, 30.83203125, 14.83203125, 28.83203125, 40.83203125];
const NOTES_WIDTHS = [24.83203125, 95.83203125];
const DOCUMENT_DATE = new Date(Date.UTC(2026, 0, 1, 0, 0, 0));

const text = (value) => ({ t: 's', v: value });
const cols = (widths) => widths.map((width) => ({ width }));

function deviceSheet() {
  const sheet = {};
  HEADERS.forEach((header, c) => { sheet[XLSX.utils.encode_cell({ r: 0, c })] = text(header); });
  // Serial numbers and listing ids stay text when typed into these cells (format 49, "@").
  for (let r = 1; r < LAST_ROW; r += 1) {
    for (const c of [1, 5]) sheet[XLSX.utils.encode_cell({ r, c })] = { t: 's', v: '', z: '@' };
  }
  sheet['!ref'] = `A1:G${LAST_ROW}`;
  sheet['!autofilter'] = { ref: `A1:G${LAST_ROW}` };
  sheet['!cols'] = cols(DEVICE_WIDTHS);
  return sheet;
}

function exampleSheet() {
  const sheet = XLSX.utils.aoa_to_sheet([
    HEADERS,
    ['索尼 A7M4', 'CAM-0001', '相机', '全画幅，含电池', '可排期', '', '含充电器与收纳包'],
    ['佳能 RF 70-200', 'LENS-0001', '镜头', '长焦，热门', '维修中', '', '检修中'],
  ]);
  sheet['!cols'] = cols(DEVICE_WIDTHS);
  return sheet;
}

function notesSheet() {
  const sheet = XLSX.utils.aoa_to_sheet([
    ['字段', '填写规则'],
    ['设备名称', '必填，每一行是一台实物设备'],
    ['设备编号 / SN', '必填，同店铺唯一；请按文本填写，保留前导零'],
    ['分组', '可选，输入现有或新分组名称，最多 30 字'],
    ['标签', '可选，中文/英文逗号分隔，最多 12 个，每个最多 20 字'],
    ['状态', '可排期、维修中、已停用；空白默认为可排期'],
    ['关联商品 ID', '可选，填写目标店铺已同步商品 ID；按文本填写。图片自动使用关联商品图'],
    ['备注', '可选，最多 3000 字节'],
    ['导入方式', '只新增，不覆盖同编号设备。表内重复编号或任一错误会阻止整批导入'],
    ['文件要求', 'xlsx 或 xls，最大 10 MB，每次选择一个工作表、最多 5000 行设备'],
    ['公式与图片', '不执行公式，请粘贴为值；嵌入图片不导入，可关联商品或导入后单独选图'],
    ['使用步骤', '填写“设备导入”工作表，保存文件，在设备管理选择目标店铺并预览后导入'],
  ]);
  sheet['!cols'] = cols(NOTES_WIDTHS);
  return sheet;
}

const TEXT_COLUMNS = [2, 6]; // B and F, counted from 1 as <col min max> counts them

// Gives the text columns of the first sheet the style of the text-formatted cells (format 49).
function styleTextColumns(bytes) {
  const zip = XLSX.CFB.read(bytes, { type: 'buffer' });
  const entry = (name) => XLSX.CFB.find(zip, name);
  const styles = Buffer.from(entry('/xl/styles.xml').content).toString('utf8');
  const xfs = styles.match(/<cellXfs[^>]*>(.*?)<\/cellXfs>/s)[1].match(/<xf\b[^>]*>/g);
  const textStyle = xfs.findIndex((xf) => /\snumFmtId="49"/.test(xf));
  if (textStyle < 0) throw new Error('the template has no text-formatted cell style');
  const sheet = entry('/xl/worksheets/sheet1.xml');
  let xml = Buffer.from(sheet.content).toString('utf8');
  for (const column of TEXT_COLUMNS) {
    const before = `<col min="${column}" max="${column}" `;
    if (!xml.includes(before)) throw new Error(`the template has no width for column ${column}`);
    xml = xml.replace(before, `${before}style="${textStyle}" `);
  }
  sheet.content = Buffer.from(xml, 'utf8');
  sheet.size = sheet.content.length;
  return XLSX.CFB.write(zip, { fileType: 'zip', type: 'buffer', compression: true });
}

export function buildTemplate() {
  const book = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(book, deviceSheet(), '设备导入');
  XLSX.utils.book_append_sheet(book, exampleSheet(), '填写示例');
  XLSX.utils.book_append_sheet(book, notesSheet(), '填写说明');
  book.Props = { CreatedDate: DOCUMENT_DATE, ModifiedDate: DOCUMENT_DATE };
  return styleTextColumns(XLSX.write(book, { type: 'buffer', bookType: 'xlsx', compression: true, bookSST: true }));
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  mkdirSync(path.dirname(out), { recursive: true });
  writeFileSync(out, buildTemplate());
}
