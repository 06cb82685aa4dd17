// The devices page ("设备管理") of the rental module: the inventory of the shops in rental mode
// with its filters, group list and paging, and the device form with its picture.
import { mount } from '../vendor/components.js';
import { html } from '../app/html.js';
import { paginate, pageControls } from '../app/pagination.js';
import { forgetTyped } from '../app/typing.js';
import { deviceThumbnail, filterDevices, isDevicePhoto, parseDeviceTags, PICTURE_TYPES } from './device-model.js';
import { addDays, deviceLabels, DEVICE_STATUSES, rentalActive, todayShanghai } from './model.js';
import { RECORD_CHANGED, RENTAL_MODE_OFF } from './editor.js';

const PHOTO_BUSY = '图片处理中，请稍候';
const STATUS_TONES = { ready: 'green', maintenance: 'amber', retired: 'gray' };
const collator = new Intl.Collator('zh-CN');

const initialFilters = () => ({ query: '', group: 'all', tag: '', status: '' });
const clone = (value) => JSON.parse(JSON.stringify(value));

export function createDevicesPage(shared) {
  const { ctx, text, records, enabled, chooseShop, inView, scopeOf, deviceIdsOf, board } = shared;
  const { btn, storeTag, empty } = ctx;

  const management = { ...initialFilters(), page: 1, scope: '' };
  let deviceEditing = null;
  let photoPending = false;
  let photoRevision = 0;

  const QUERY_FIELD = 'rental-manage-query';

  function resetFilters() {
    Object.assign(management, initialFilters(), { page: 1 });
    forgetTyped(QUERY_FIELD);
  }

  // The search field's text becomes the query.
  function applyQuery(field) {
    management.query = text(field?.value).trim();
    management.page = 1;
    forgetTyped(QUERY_FIELD);
  }

  const itemOf = (accountId, id) => records('items').find((i) => i.accountId === accountId && i.id === id);
  const tagsOf = (device) => (Array.isArray(device.tags) ? device.tags.map(text) : []);
  const statusLabel = (status) => (Object.hasOwn(deviceLabels, text(status)) ? deviceLabels[status] : text(status));

  function picture(device) {
    if (isDevicePhoto(device.photoData)) {
      return html`<span class="device-photo"><img src="${device.photoData}" alt="${text(device.name) || '设备图片'}" loading="lazy"></span>`;
    }
    const item = device.itemId ? itemOf(device.accountId, device.itemId) : null;
    return html`<span class="device-photo">${ctx.productVisual(item || { accountId: device.accountId, title: text(device.name) })}</span>`;
  }

  // ---- the page --------------------------------------------------------------------------------

  function page() {
    const scope = scopeOf();
    if (scope !== management.scope) {
      resetFilters();
      management.scope = scope;
    }
    const devices = inView('rentalDevices');
    const groups = [...new Set(devices.map((d) => text(d.group)).filter(Boolean))].sort(collator.compare);
    const tags = [...new Set(devices.flatMap(tagsOf).filter(Boolean))].sort(collator.compare);
    const shown = filterDevices(devices, management);
    const slice = paginate(shown, management.page);
    management.page = slice.page;

    const activeCount = new Map();
    for (const b of inView('rentals')) {
      if (!rentalActive(b)) continue;
      for (const id of deviceIdsOf(b)) {
        const k = shared.key(b.accountId, id);
        activeCount.set(k, (activeCount.get(k) ?? 0) + 1);
      }
    }
    const allShops = ctx.state().account === 'all';

    const groupEntry = (value, label, n) => html`<button type="button" class="device-group${management.group === value ? ' active' : ''}" data-action="rental-manage-group" data-group="${value}">${label} · ${String(n)}</button>`;
    const groupList = html`<aside class="device-groups"><h4>设备分组</h4>${groupEntry('all', '全部设备', devices.length)}${groupEntry('ungrouped', '未分组', devices.filter((d) => !d.group).length)}${groups.map((g) => groupEntry(`group:${g}`, g, devices.filter((d) => text(d.group) === g).length))}</aside>`;

    const row = (d) => {
      const item = d.itemId ? itemOf(d.accountId, d.itemId) : null;
      const tone = STATUS_TONES[d.status] ?? 'gray';
      const ids = { 'data-account': d.accountId, 'data-id': d.id };
      return html`<tr><td><div class="device-cell">${picture(d)}<div><div class="device-name" title="${text(d.name)}">${text(d.name)}</div><small>${item ? text(item.title) : '未关联商品'}</small>${allShops ? storeTag(d.accountId) : ''}</div></div></td><td>${text(d.serialNumber)}</td><td><div>${text(d.group) || '未分组'}</div><div class="device-tags">${tagsOf(d).map((t) => html`<span class="device-tag">${t}</span>`)}</div></td><td><span class="badge ${tone}">${statusLabel(d.status)}</span><small>${String(activeCount.get(shared.key(d.accountId, d.id)) ?? 0)} 笔进行中</small></td><td class="device-actions">${btn('rental-device', '编辑', '', ids, 'small')}${btn('rental-device-schedule', '排期', '', ids, 'small')}</td></tr>`;
    };

    let table;
    if (!slice.rows.length) {
      table = devices.length
        ? empty('没有匹配的设备', '调整分组、标签或搜索条件。')
        : empty('添加你的第一台设备', '为每台实物建立独立编号，可关联闲鱼商品。');
    } else {
      table = html`<table class="device-table"><thead><tr><th>设备 / 商品图</th><th>编号 / SN</th><th>分组 / 标签</th><th>状态 / 排期</th><th>操作</th></tr></thead><tbody>${slice.rows.map(row)}</tbody></table>`;
    }

    return html`<section class="devices-manage">
<div class="device-tools"><label class="device-search">搜索设备<input id="${QUERY_FIELD}" value="${management.query}" placeholder="名称、编号、标签、备注"></label>${btn('rental-manage-search', '搜索', '', {}, 'small')}<select id="rental-manage-status" aria-label="设备状态筛选"><option value="">全部状态</option>${DEVICE_STATUSES.map((s) => html`<option value="${s}"${management.status === s ? html` selected` : ''}>${deviceLabels[s]}</option>`)}</select><select id="rental-manage-tag" aria-label="设备标签筛选"><option value="">全部标签</option>${tags.map((t) => html`<option value="${t}"${management.tag === t ? html` selected` : ''}>${t}</option>`)}</select>${btn('rental-manage-reset', '重置', '', {}, 'small')}<span class="device-count">${String(shown.length)} / ${String(devices.length)} 台</span><span class="device-tools-end">${btn('rental-excel-open', 'Excel 导入')}${btn('rental-device-new', '添加设备', '', {}, 'primary')}</span></div>
<div class="devices-body">${groupList}<div class="card device-table-card"><div class="device-table-scroll">${table}</div>${pageControls(slice, 'rental-manage', btn, '台设备')}</div></div>
</section>`;
  }

  // ---- device form -----------------------------------------------------------------------------

  const dialogOf = () => document.querySelector('#modal wa-dialog.device-form');
  const formShown = (device) => deviceEditing === device && Boolean(dialogOf()?.isConnected);

  function preview() {
    const d = deviceEditing;
    if (!d) return html``;
    const field = dialogOf()?.querySelector('#device-item');
    const itemId = field ? text(field.value) : text(d.itemId);
    return picture({ ...d, itemId });
  }

  function refreshPreview() {
    const box = dialogOf()?.querySelector('.device-preview');
    if (box) mount(box, preview());
  }

  function setSaveEnabled(on) {
    const save = dialogOf()?.querySelector('[data-action="rental-device-save"]');
    if (save) save.disabled = !on;
  }

  function openForm(accountId, id) {
    if (!enabled(accountId)) throw new Error(RENTAL_MODE_OFF);
    const stored = id ? records('rentalDevices').find((d) => d.accountId === accountId && d.id === id) : null;
    if (id && !stored) throw new Error(RECORD_CHANGED);
    deviceEditing = stored ? clone(stored) : { accountId, photoData: '' };
    photoPending = false;
    photoRevision += 1;
    const d = deviceEditing;
    const shopDevices = records('rentalDevices').filter((x) => x.accountId === accountId);
    // The plain text order of UTF-16 code units, not the collation of the group list.
    const groups = [...new Set(shopDevices.map((x) => text(x.group)).filter(Boolean))].sort();
    const items = records('items').filter((i) => i.accountId === accountId);
    const status = text(d.status) || 'ready';
    const body = html`<p class="device-form-shop">${shared.shopName(accountId)} · 每台实物设备使用唯一编号</p>
<div class="device-photo-editor"><div class="device-preview">${preview()}</div><div>${btn('rental-device-photo', '选择设备图片', '', {}, 'small')}${btn('rental-device-photo-reset', '使用商品图', '', {}, 'small')}<p class="rental-hint">默认使用关联商品图，可为实物设备单独选图。</p></div></div>
<div class="device-form-pair"><label class="field">设备名称<input id="device-name" maxlength="60" value="${text(d.name)}"></label><label class="field">设备编号 / SN<input id="device-serial" maxlength="40" value="${text(d.serialNumber)}"></label></div>
<div class="device-form-pair"><label class="field">设备分组<input id="device-group" maxlength="30" value="${text(d.group)}" placeholder="例如：相机、镜头、灯光"></label><label class="field">已有分组<select id="device-group-pick"><option value="">选择已有分组</option>${groups.map((g) => html`<option value="${g}">${g}</option>`)}</select></label></div>
<label class="field">标签<input id="device-tags" value="${tagsOf(d).join('，')}" placeholder="例如：全画幅，热门，含电池（逗号分隔）"></label>
<label class="field">设备状态<select id="device-status">${DEVICE_STATUSES.map((s) => html`<option value="${s}"${s === status ? html` selected` : ''}>${deviceLabels[s]}</option>`)}</select></label>
<label class="field">关联闲鱼商品（可选）<select id="device-item"><option value="">不关联商品</option>${items.map((i) => html`<option value="${i.id}"${i.id === d.itemId ? html` selected` : ''}>${text(i.title)}</option>`)}</select></label>
<label class="field">设备备注<textarea id="device-note" rows="2">${text(d.note)}</textarea></label>`;
    const dialog = ctx.modal(stored ? '编辑租赁设备' : '添加租赁设备', body,
      html`${btn('close-modal', '取消')}${btn('rental-device-save', '保存设备', '', {}, 'primary')}`);
    dialog.classList.add('device-form');
  }

  function pickPhoto() {
    const device = deviceEditing;
    if (!device || !formShown(device)) return;
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = PICTURE_TYPES.join(',');
    input.hidden = true;
    const done = () => input.remove();
    input.addEventListener('cancel', done);
    input.addEventListener('change', () => {
      const file = input.files && input.files[0];
      done();
      if (file) convert(device, file);
    });
    document.body.append(input);
    input.click();
  }

  async function convert(device, file) {
    photoRevision += 1;
    const revision = photoRevision;
    photoPending = true;
    setSaveEnabled(false);
    try {
      const url = await deviceThumbnail(file);
      if (revision === photoRevision && formShown(device)) {
        device.photoData = url;
        refreshPreview();
      }
    } catch (error) {
      if (revision === photoRevision && formShown(device)) ctx.toast(error?.message ?? String(error), true);
    } finally {
      if (revision === photoRevision) {
        photoPending = false;
        setSaveEnabled(true);
      }
    }
  }

  function resetPhoto() {
    if (!deviceEditing) return;
    photoRevision += 1;
    photoPending = false;
    deviceEditing.photoData = '';
    setSaveEnabled(true);
    refreshPreview();
  }

  async function save() {
    const dialog = dialogOf();
    if (!deviceEditing || !dialog) return;
    if (photoPending) throw new Error(PHOTO_BUSY);
    const value = (id) => {
      const v = dialog.querySelector(`#${id}`)?.value;
      return typeof v === 'string' ? v : '';
    };
    const parsed = parseDeviceTags(value('device-tags'));
    if (parsed.error) throw new Error(parsed.error);
    const device = {
      ...deviceEditing,
      name: value('device-name'),
      serialNumber: value('device-serial'),
      status: value('device-status'),
      itemId: value('device-item'),
      note: value('device-note'),
      group: value('device-group').trim(),
      tags: parsed.tags,
      photoData: text(deviceEditing.photoData),
    };
    await ctx.api('rental_device_save', device);
    ctx.closeModal();
    deviceEditing = null;
    await ctx.reload();
    ctx.toast('设备已保存');
  }

  // ---- actions ---------------------------------------------------------------------------------

  function schedule(accountId, id) {
    const device = records('rentalDevices').find((d) => d.accountId === accountId && d.id === id);
    if (!device) throw new Error(RECORD_CHANGED);
    const view = ctx.state();
    view.account = accountId;
    view.page = 'rental';
    board.deviceQuery = text(device.serialNumber);
    board.devicePage = 1;
    board.begin = addDays(todayShanghai(), -3);
    // The board would take the new shop for a change of scope and reset its page; it is page 1.
    board.scope = scopeOf();
  }

  // Shows the devices page with the import's shop and every filter back at its start.
  function showShop(accountId) {
    const view = ctx.state();
    view.account = accountId;
    view.page = 'devices';
    resetFilters();
    management.scope = scopeOf();
  }

  async function action(name, el) {
    const accountId = text(el?.dataset?.account);
    const id = text(el?.dataset?.id);
    switch (name) {
      case 'rental-manage-search':
        applyQuery(document.getElementById(QUERY_FIELD));
        break;
      case 'rental-manage-reset': resetFilters(); break;
      case 'rental-manage-group':
        management.group = text(el?.dataset?.group) || 'all';
        management.page = 1;
        break;
      case 'rental-manage-prev': management.page -= 1; break;
      case 'rental-manage-next': management.page += 1; break;
      case 'rental-device-new': return chooseShop((shop) => openForm(shop, ''), accountId);
      case 'rental-device': return openForm(accountId, id);
      case 'rental-device-schedule': schedule(accountId, id); break;
      case 'rental-device-photo': pickPhoto(); return undefined;
      case 'rental-device-photo-reset': resetPhoto(); return undefined;
      case 'rental-device-save': return save();
      default: return false;
    }
    ctx.render();
    return undefined;
  }

  // Change events of the page and of the form; true when handled.
  function change(target) {
    switch (target.id) {
      case 'rental-manage-status':
        management.status = text(target.value);
        break;
      case 'rental-manage-tag':
        management.tag = text(target.value);
        break;
      case 'device-item':
        refreshPreview();
        return true;
      case 'device-group-pick': {
        const group = dialogOf()?.querySelector('#device-group');
        if (group && target.value) group.value = text(target.value);
        return true;
      }
      default: return false;
    }
    management.page = 1;
    ctx.render();
    return true;
  }

  // Enter in the search field, outside an input-method composition.
  function keydown(event) {
    const target = event.target;
    if (!(target instanceof Element) || target.id !== QUERY_FIELD) return;
    if (event.key !== 'Enter' || event.isComposing || event.keyCode === 229) return;
    event.preventDefault();
    applyQuery(target);
    ctx.render();
  }

  return { page, action, change, keydown, showShop, get photoRevision() { return photoRevision; } };
}
