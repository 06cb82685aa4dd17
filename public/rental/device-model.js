// Rental devices outside the page: the tag rules (shared with the sheet reader, which carries a
// copy in its worker bundle), the device filter, which stored pictures may be shown, and the
// thumbnail made from a picture the seller picks.
import { pictureSize, pictureWithinLimit } from '../app/picture-size.js';

export const MAX_DEVICE_TAGS = 12;
export const MAX_TAG_LENGTH = 20;
export const TOO_MANY_TAGS = '每台设备最多 12 个标签';
export const TAG_TOO_LONG = '每个标签最多 20 字';

const TAG_SEPARATORS = /[,，;；\r\n]/;

// Whether a tag has more characters than a tag may, counting no further than needed (a sheet's
// cell may hold a text of 32,767 characters).
const tooLong = (tag) => tag.length > MAX_TAG_LENGTH && (tag.length > 2 * MAX_TAG_LENGTH || [...tag].length > MAX_TAG_LENGTH);

// The tags of a tag field: {tags, error}. On an error the tags are empty.
export function parseDeviceTags(text) {
  const tags = [];
  const seen = new Set();
  for (const part of String(text ?? '').split(TAG_SEPARATORS)) {
    const tag = part.trim();
    const key = tag.toLowerCase();
    if (!tag || seen.has(key)) continue;
    seen.add(key);
    tags.push(tag);
    if (tags.length > MAX_DEVICE_TAGS) return { tags: [], error: TOO_MANY_TAGS };
  }
  if (tags.some(tooLong)) return { tags: [], error: TAG_TOO_LONG };
  return { tags, error: '' };
}

function groupPasses(device, group) {
  if (group === 'all') return true;
  if (group === 'ungrouped') return !device.group;
  return typeof group === 'string' && group.startsWith('group:') && device.group === group.slice('group:'.length);
}

// The devices that pass the devices page's filters: `group` is "all", "ungrouped" or "group:"
// and a name; `tag` and `status` empty for any; `query` matched in lowercase.
export function filterDevices(devices, { query = '', group = 'all', tag = '', status = '' } = {}) {
  const q = String(query).trim().toLowerCase();
  const lower = (value) => String(value ?? '').toLowerCase();
  return (devices ?? []).filter((device) => {
    const tags = Array.isArray(device.tags) ? device.tags : [];
    if (!groupPasses(device, group)) return false;
    if (tag && !tags.includes(tag)) return false;
    if (status && device.status !== status) return false;
    if (!q) return true;
    return [device.name, device.serialNumber, device.group, ...tags, device.note].some((v) => lower(v).includes(q));
  });
}

const JPEG_DATA_URL = /^data:image\/jpeg;base64,[A-Za-z0-9+/=]+$/;

// Whether a stored picture is a Base64 JPEG data URL, the only kind shown as it is.
export function isDevicePhoto(photoData) {
  return typeof photoData === 'string' && JPEG_DATA_URL.test(photoData);
}

export const PICTURE_TYPES = Object.freeze(['image/jpeg', 'image/png', 'image/webp', 'image/gif']);
export const MAX_PICTURE_BYTES = 10 * 1024 * 1024;
export const THUMBNAIL_SIDE = 320;
export const MAX_THUMBNAIL_LENGTH = 40_000;
const QUALITIES = [0.8, 0.65, 0.5, 0.35, 0.2];

export const PICTURE_REFUSED = '请选择 10 MB 以内的 JPG、PNG、WebP 或 GIF 图片';
export const PICTURE_UNREADABLE = '图片读取失败';
export const PICTURE_UNDECODABLE = '无法读取这张图片';
export const PICTURE_TOO_LARGE = '图片尺寸过大';
export const PICTURE_TOO_DETAILED = '图片细节过多，请裁剪后重新选择';

// Size of the thumbnail of a width × height picture: at most 320 on each side, never enlarged.
export function thumbnailSize(width, height) {
  const scale = Math.min(1, THUMBNAIL_SIDE / width, THUMBNAIL_SIDE / height);
  return {
    width: Math.max(1, Math.round(width * scale)),
    height: Math.max(1, Math.round(height * scale)),
  };
}

function readAsDataUrl(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === 'string' ? resolve(reader.result) : reject(new Error(PICTURE_UNREADABLE)));
    reader.onerror = () => reject(new Error(PICTURE_UNREADABLE));
    reader.readAsDataURL(file);
  });
}

async function decode(url) {
  const image = new Image();
  image.src = url;
  try {
    await image.decode();
  } catch {
    throw new Error(PICTURE_UNDECODABLE);
  }
  return image;
}

// A JPEG data URL of at most 40,000 characters from a picked picture file, on white; rejects
// with the text to show.
export async function deviceThumbnail(file) {
  if (!file || !PICTURE_TYPES.includes(file.type) || !(file.size <= MAX_PICTURE_BYTES)) {
    throw new Error(PICTURE_REFUSED);
  }
  let header;
  try {
    header = new Uint8Array(await file.arrayBuffer());
  } catch {
    throw new Error(PICTURE_UNREADABLE);
  }
  // The header's size is checked before anything decodes the picture.
  const declared = pictureSize(header);
  if (!declared) throw new Error(PICTURE_UNDECODABLE);
  if (!pictureWithinLimit(declared)) throw new Error(PICTURE_TOO_LARGE);

  const image = await decode(await readAsDataUrl(file));
  const width = image.naturalWidth;
  const height = image.naturalHeight;
  if (width === 0 || width > 20_000 || height > 20_000) throw new Error(PICTURE_TOO_LARGE);

  const target = thumbnailSize(width, height);
  const canvas = document.createElement('canvas');
  canvas.width = target.width;
  canvas.height = target.height;
  const context = canvas.getContext('2d');
  context.fillStyle = '#ffffff';
  context.fillRect(0, 0, target.width, target.height);
  context.drawImage(image, 0, 0, target.width, target.height);
  for (const quality of QUALITIES) {
    const url = canvas.toDataURL('image/jpeg', quality);
    if (url.length <= MAX_THUMBNAIL_LENGTH) return url;
  }
  throw new Error(PICTURE_TOO_DETAILED);
}
