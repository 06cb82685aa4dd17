// The page table, in navigation order, which the router draws the window from and each page
// module fills with its view when it loads; and the slots other pages draw into the window.
import { raw } from './html.js';

// `view` draws the page; a page whose module has not landed has none and is left out of the
// navigation (definePage gives it one).
export const pages = [
  { id: 'home', label: '工作台', subtitle: '一切井井有条，生意慢慢变好。', icon: 'home', view: null },
  { id: 'chat', label: '消息中心', subtitle: '把每一份咨询，变成一次好好沟通。', icon: 'chat', view: null },
  { id: 'devices', label: '设备管理', subtitle: '管理实物设备、编号、分组与标签。', icon: 'box', view: null },
  { id: 'rental', label: '设备排期', subtitle: '让每一台设备的去向和档期清清楚楚。', icon: 'clock', view: null },
  { id: 'community', label: 'veve', subtitle: '经营里的经验与疑问，在这里慢慢聊。', icon: 'chat', view: null },
  { id: 'orders', label: '订单管理', subtitle: '跟进每一笔交易，照顾每一次期待。', icon: 'box', view: null },
  { id: 'items', label: '商品管理', subtitle: '让闲置好物，被更多人看见。', icon: 'bag', view: null },
  { id: 'rules', label: '回复规则', subtitle: '把常见问题交给规则，把决定留给自己。', icon: 'spark', view: null },
  { id: 'accounts', label: '账号管理', subtitle: '多个小店，在这里一起照看。', icon: 'store', view: null },
  { id: 'logs', label: '操作记录', subtitle: '每一次同步和操作，都有迹可循。', icon: 'clock', view: null },
];

// Gives a page of the table its view; the page modules call this when they are made. `rows`,
// when given, draws the part of the view that follows the page search (the element `page-rows`
// of the view), which a typed search character redraws alone.
export function definePage(id, view, rows = null) {
  const page = pages.find((p) => p.id === id);
  if (!page) throw new Error(`no page ${id}`);
  page.view = view;
  page.rows = rows;
}

export function pageOf(id) {
  return pages.find((p) => p.id === id);
}

// Drawn by other pages into the frame: the login banner of the accounts page.
export const slots = {
  loginBanner: () => raw(''),
};
