// The forum page drawn on its own over the frame's helpers: demo intro, connection, the feed
// with tickets, paging and previews, the post drawer and comments, and hostile forum data.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { installFrameContext, toastsAfter } from '../harness/frame-context.mjs';
import { pageTests } from '../harness/app.mjs';
import { importModules } from '../harness/harness.mjs';
import { loadScenario } from '../harness/recorded.mjs';

let page;
const recorded = () => Object.fromEntries(loadScenario('notices').map((s) => [s.label, s]));

const ctx = pageTests();

async function openForum(mode = 'live') {
  page = await ctx.windows.open('main', { withoutMainModule: true });
  await installFrameContext(page, { mode, pageName: 'community' });
  await importModules(page, './forum/community.js');
  await page.evaluate(() => {
    const { mount } = window.modules['./vendor/components.js'];
    const { html } = window.modules['./app/html.js'];
    window.forum = window.modules['./forum/community.js'].createCommunityUI(window.ctx);
    window.draw = () => mount(document.querySelector('#app'), html`${window.forum.page()}`);
    window.handlers.push((name, element) => (name.startsWith('community-') ? window.forum.action(name, element) : false));
    window.draw();
  });
}

const post = (id, extra = {}) => ({
  id, title: `标题 ${id}`, body: `正文 ${id}`, category: 'experience', authorName: '老王',
  createdAt: 1772416800000, mine: false, commentCount: 0, version: 1, ...extra,
});
const titles = () => page.$$eval('.community-post-title [data-action="community-open"]', (l) => l.map((e) => e.textContent.trim()));
const idle = () => page.waitForFunction(() => !window.ctx.isBusy());
const click = async (selector) => {
  await page.click(selector);
  await idle();
};
const listCalls = () => ctx.windows.calls.filter((c) => c.action === 'community_list').map((c) => c.payload);
const fill = (selector, text) => page.evaluate(([s, t]) => {
  document.querySelector(s).value = t;
}, [selector, text]);

function connectedForum(lists) {
  ctx.windows.answer('community_status', { connected: true, user: { id: 'u1' }, session: null });
  ctx.windows.answer('community_list', lists);
}

test('demo mode shows the intro only and asks the core nothing', async () => {
  ctx.windows.answer('community_status', { connected: true });
  await openForum('demo');
  await page.evaluate(() => {
    window.ctx.render();
    window.ctx.render();
  });
  await page.waitForTimeout(100);
  assert.equal(await page.$eval('.community-intro h2', (e) => e.textContent), '和做租赁的人，聊聊生意。');
  assert.equal(await page.$eval('.community-intro [data-action]', (e) => e.getAttribute('data-action')), 'switch-live');
  assert.equal(await page.$$eval('.community-feed, .community-tools', (l) => l.length), 0);
  assert.deepEqual(ctx.windows.calls, []);
});

test('connecting: the nickname is required, a refused token keeps the form, success loads the feed', async () => {
  ctx.windows.answer('community_status', { connected: false });
  ctx.windows.answer('community_list', { posts: [post('p1')], nextCursor: null, hasMore: false });
  await openForum();
  await page.waitForSelector('.community-empty');
  assert.match(await page.$eval('.community-empty', (e) => e.textContent), /服务：api\.stallhand\.app/);
  assert.deepEqual(listCalls(), []);

  await click('[data-action="community-connect"]');
  await fill('#community-token', '  tok  ');
  await click('[data-action="community-connect-save"]');
  assert.equal(await page.$eval('#community-form-error', (e) => e.textContent), '请填写社区昵称');
  const refused = recorded()['community-connect-bad-token'].error;
  ctx.windows.fail('community_connect', refused);
  await fill('#community-author', ' 小张 ');
  await click('[data-action="community-connect-save"]');
  assert.deepEqual((await toastsAfter(page, 2)).map((t) => t.message), ['请填写社区昵称', refused]);
  assert.equal(await page.$eval('#community-form-error', (e) => e.textContent), refused);
  assert.ok(await page.$eval('#community-form-error', (e) => e.classList.contains('community-error')));
  assert.equal(await page.$eval('#community-token', (e) => e.value), '  tok  ');

  ctx.windows.answer('community_connect', { connected: true, user: { id: 'u1' }, session: null });
  await click('[data-action="community-connect-save"]');
  // The token goes as typed; the nickname is kept trimmed.
  assert.deepEqual(ctx.windows.calls.filter((c) => c.action === 'community_connect').at(-1).payload, { token: '  tok  ' });
  assert.equal(await page.evaluate(() => localStorage.getItem('community-nickname')), '小张');
  await page.waitForSelector('.community-post');
  assert.deepEqual(await titles(), ['标题 p1']);
  assert.equal(await page.$$eval('#modal wa-dialog', (l) => l.length), 0);
});

test('a category switch during a held load shows only the newer list', async () => {
  connectedForum((payload) => ({ posts: [post(payload.category ? 'newer' : 'older')], nextCursor: null, hasMore: false }));
  const first = ctx.windows.hold('community_list');
  await openForum();
  await first.called;
  await page.waitForSelector('.community-categories');
  await page.click('[data-action="community-category"][data-category="help"]');
  await page.waitForSelector('.community-post');
  first.release();
  await page.waitForFunction(() => document.querySelectorAll('.community-post').length === 1);
  await page.waitForTimeout(100);
  // Drawn again from the held state: the older list never landed.
  await page.evaluate(() => window.ctx.render());
  assert.deepEqual(await titles(), ['标题 newer']);
  assert.deepEqual(listCalls(), [{ category: '', q: '' }, { category: 'help', q: '' }]);
  assert.ok(await page.$eval('[data-action="community-category"][data-category="help"]', (e) => e.classList.contains('selected')));

  // A category key that is not one of the four is not taken.
  await page.evaluate(() => {
    const b = document.querySelector('[data-action="community-category"][data-category="chat"]');
    b.setAttribute('data-category', 'chat" onclick="x');
  });
  await click('[data-action="community-category"][data-category^="chat"]');
  assert.equal(listCalls().length, 2);
});

test('"加载更多" sends the last cursor; without one it reads the first page again', async () => {
  let page2 = { posts: [post('p3')], nextCursor: null, hasMore: true };
  connectedForum((payload) => (payload.before === undefined
    ? { posts: [post('p1'), post('p2')], nextCursor: 42, hasMore: true }
    : page2));
  await openForum();
  await page.waitForSelector('[data-action="community-more"]');
  await fill('#community-search', '  a b&c ');
  await click('[data-action="community-search"]');
  await page.waitForSelector('[data-action="community-more"]:not([disabled])');
  await click('[data-action="community-more"]');
  await page.waitForFunction(() => document.querySelectorAll('.community-post').length === 3);
  assert.deepEqual(await titles(), ['标题 p1', '标题 p2', '标题 p3']);
  assert.deepEqual(listCalls().at(-1), { category: '', q: 'a b&c', before: 42 });
  // nextCursor null: the next "加载更多" asks for the first page and replaces the list.
  page2 = null;
  await click('[data-action="community-more"]');
  await page.waitForFunction(() => document.querySelectorAll('.community-post').length === 2);
  assert.deepEqual(listCalls().at(-1), { category: '', q: 'a b&c' });
});

test('the feed previews 150 characters; load failures show with "重试"', async () => {
  const long = '长'.repeat(150) + '尾';
  const exact = '整'.repeat(150);
  connectedForum({ posts: [post('long', { body: long }), post('exact', { body: exact, commentCount: 3, mine: true })], nextCursor: null, hasMore: false });
  await openForum();
  await page.waitForSelector('.community-post');
  const previews = await page.$$eval('.community-post-preview', (l) => l.map((e) => e.textContent));
  assert.deepEqual(previews, [`${'长'.repeat(150)}…`, exact]);
  assert.match(await page.$eval('.community-post:nth-child(2) .community-post-bottom', (e) => e.textContent), /3 条评论/);
  assert.match(await page.$eval('.community-post:nth-child(2) .community-post-meta', (e) => e.textContent), /经营经验老王 · \d\d\/\d\d \d\d:\d\d我的帖子/);

  const failure = recorded()['community-list'].error;
  ctx.windows.fail('community_list', failure);
  await click('[data-action="community-refresh"]');
  await page.waitForSelector('.community-error');
  assert.equal(await page.$eval('.community-error span', (e) => e.textContent), failure);
  connectedForum({ posts: [], nextCursor: null, hasMore: false });
  await click('[data-action="community-retry"]');
  await page.waitForSelector('.community-feed .empty');
  assert.match(await page.$eval('.community-feed', (e) => e.textContent), /还没有符合条件的话题/);
  assert.equal(await page.$$eval('.community-error', (l) => l.length), 0);
});

test('a failed comment keeps its text and is sent again with the same id until the post is reopened', async () => {
  connectedForum({ posts: [post('p1', { mine: true })], nextCursor: null, hasMore: false });
  ctx.windows.answer('community_post', ({ id }) => ({ post: post(id, { mine: true, commentCount: 1 }) }));
  ctx.windows.answer('community_comments', { comments: [{ id: 'c1', body: '第一条', authorName: '甲', createdAt: 1772416800000, mine: true }], nextCursor: 1, hasMore: false });
  await openForum();
  await click('.community-post-title [data-action="community-open"]');
  await page.waitForSelector('#community-reply');
  await fill('#community-reply', '  租期能改吗？ ');
  await click('[data-action="community-comment"]');
  assert.equal(await page.$eval('#community-reply-error', (e) => e.textContent), '请填写昵称和评论');

  await fill('#community-reply-author', '小李');
  const lost = recorded()['community-status'].error;
  ctx.windows.fail('community_comment', lost);
  await click('[data-action="community-comment"]');
  await click('[data-action="community-comment"]');
  assert.equal(await page.$eval('#community-reply', (e) => e.value), '  租期能改吗？ ');
  assert.equal(await page.$eval('#community-reply-error', (e) => e.textContent), lost);
  ctx.windows.answer('community_comment', { comment: { id: 'x' } });
  await click('[data-action="community-comment"]');
  await page.waitForFunction(() => window.toasts.some((t) => t.message === '评论已发布'));
  const sent = ctx.windows.calls.filter((c) => c.action === 'community_comment').map((c) => c.payload);
  assert.equal(sent.length, 3);
  assert.deepEqual(sent[0], { id: sent[0].id, postId: 'p1', body: '租期能改吗？', authorName: '小李' });
  assert.ok(sent.every((p) => p.id === sent[0].id));
  assert.match(sent[0].id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.equal(await page.evaluate(() => localStorage.getItem('community-nickname')), '小李');

  // Reopened after the success: the next comment gets a new id.
  await fill('#community-reply', '再问一句');
  await fill('#community-reply-author', '小李');
  await click('[data-action="community-comment"]');
  await page.waitForFunction(() => window.toasts.filter((t) => t.message === '评论已发布').length === 2);
  const again = ctx.windows.calls.filter((c) => c.action === 'community_comment').at(-1).payload;
  assert.notEqual(again.id, sent[0].id);
});

test('writing and editing a post', async () => {
  connectedForum({ posts: [], nextCursor: null, hasMore: false });
  ctx.windows.answer('community_post', ({ id }) => ({ post: post(id, { mine: true, version: 3 }) }));
  ctx.windows.answer('community_comments', { comments: [], nextCursor: 0, hasMore: false });
  ctx.windows.answer('community_create', (p) => ({ post: post(p.id, { mine: true }) }));
  ctx.windows.answer('community_update', (p) => ({ post: post(p.id, { mine: true, version: 4 }) }));
  ctx.windows.answer('community_remove', { ok: true });
  await openForum();
  await page.evaluate(() => localStorage.setItem('community-nickname', '老王'));
  await page.waitForSelector('[data-action="community-compose"]');
  await click('[data-action="community-compose"]');
  assert.equal(await page.$eval('#modal wa-dialog', (e) => e.getAttribute('label')), '写一篇帖子');
  assert.equal(await page.$eval('#community-author', (e) => e.value), '老王');
  await click('[data-action="community-save"]');
  assert.equal(await page.$eval('#community-form-error', (e) => e.textContent), '请填写标题和正文');
  await fill('#community-title', ' 新相机 ');
  await fill('#community-body', '第一行\n第二行');
  await click('[data-action="community-save"]');
  await page.waitForFunction(() => window.toasts.some((t) => t.message === '帖子已发布'));
  const created = ctx.windows.calls.find((c) => c.action === 'community_create').payload;
  assert.deepEqual({ ...created, id: 'x' }, { id: 'x', title: '新相机', body: '第一行\n第二行', category: 'experience', authorName: '老王' });
  assert.equal(await page.$eval('#drawer wa-drawer', (e) => e.getAttribute('label')), '茶馆讨论');

  await click('#drawer [data-action="community-edit"]');
  assert.equal(await page.$eval('#modal wa-dialog', (e) => e.getAttribute('label')), '编辑帖子');
  assert.equal(await page.$$eval('#community-author', (l) => l.length), 0);
  await click('[data-action="community-save"]');
  await page.waitForFunction(() => window.toasts.some((t) => t.message === '帖子已更新'));
  const updated = ctx.windows.calls.find((c) => c.action === 'community_update').payload;
  assert.deepEqual(updated, { id: created.id, title: `标题 ${created.id}`, body: `正文 ${created.id}`, category: 'experience', expectedVersion: 3 });

});

test('removing an own post after confirmation', async () => {
  connectedForum({ posts: [post('p9', { mine: true })], nextCursor: null, hasMore: false });
  ctx.windows.answer('community_post', ({ id }) => ({ post: post(id, { mine: true, version: 3 }) }));
  ctx.windows.answer('community_comments', { comments: [], nextCursor: 0, hasMore: false });
  ctx.windows.answer('community_remove', { ok: true });
  await openForum();
  await click('.community-post-title [data-action="community-open"]');
  await page.waitForSelector('#drawer [data-action="community-remove"]');
  await click('#drawer [data-action="community-remove"]');
  assert.equal(await page.$eval('#modal .confirm-copy', (e) => e.textContent), '删除后其他用户无法继续查看或评论此帖。');
  await click('#modal [data-action="confirm-operation"]');
  await page.waitForFunction(() => window.toasts.some((t) => t.message === '帖子已删除'));
  assert.deepEqual(ctx.windows.calls.find((c) => c.action === 'community_remove').payload, { id: 'p9', expectedVersion: 3 });
});

test('disconnecting drops a list still on its way; outside the page actions are refused', async () => {
  connectedForum({ posts: [post('p1')], nextCursor: null, hasMore: false });
  ctx.windows.answer('community_disconnect', recorded()['community-disconnect'].answer);
  await openForum();
  await page.waitForSelector('.community-post');
  const held = ctx.windows.hold('community_list');
  await page.click('[data-action="community-refresh"]');
  await held.called;
  await idle();
  await click('[data-action="community-disconnect"]');
  await click('#modal [data-action="confirm-operation"]');
  held.release();
  await page.waitForSelector('[data-action="community-connect"]');
  await page.waitForTimeout(100);
  assert.equal(await page.$$eval('.community-post', (l) => l.length), 0);

  await page.evaluate(() => {
    window.view.page = 'home';
  });
  await page.click('[data-action="community-connect"]');
  assert.deepEqual(await toastsAfter(page, 1), [{ message: '请在我的账号空间使用社区', error: true }]);
});

test('hostile forum data and backend messages stay text; line breaks by style', async () => {
  const evil = '<img src=x onerror="window.pwned=1"><b>粗</b>&"\'';
  connectedForum({ posts: [post(evil, { title: evil, body: `${evil}\n第二行`, authorName: evil, category: 'x" data-action="community-disconnect' })], nextCursor: evil, hasMore: true });
  ctx.windows.answer('community_post', () => ({ post: post(evil, { title: evil, body: `${evil}\n第二行`, authorName: evil, mine: true }) }));
  ctx.windows.answer('community_comments', { comments: [{ id: evil, body: `${evil}\n二`, authorName: evil, createdAt: 'x', mine: true }], nextCursor: 'x', hasMore: true });
  await openForum();
  await page.waitForSelector('.community-post');
  await click('.community-post-title [data-action="community-open"]');
  await page.waitForSelector('.community-body');
  const got = await page.evaluate(() => ({
    pictures: document.querySelectorAll('#app img, #drawer img').length,
    bold: document.querySelectorAll('#app b, #drawer b').length,
    badges: document.querySelectorAll('.community-post .badge').length,
    title: document.querySelector('.community-detail-title').textContent,
    body: document.querySelector('.community-body').textContent,
    bodyStyle: getComputedStyle(document.querySelector('.community-body')).whiteSpace,
    comment: document.querySelector('.community-comment-text').textContent,
    commentStyle: getComputedStyle(document.querySelector('.community-comment-text')).whiteSpace,
    removeId: document.querySelector('[data-action="community-comment-remove"]').getAttribute('data-id'),
    openId: document.querySelector('.community-post-title [data-action="community-open"]').getAttribute('data-id'),
    pwned: window.pwned,
  }));
  assert.deepEqual(got, {
    pictures: 0, bold: 0, badges: 0, title: evil, body: `${evil}\n第二行`, bodyStyle: 'pre-wrap',
    comment: `${evil}\n二`, commentStyle: 'pre-wrap', removeId: evil, openId: evil, pwned: undefined,
  });
  // A backend message in the reply box is text as well.
  ctx.windows.fail('community_comment', evil);
  await fill('#community-reply', '回复');
  await fill('#community-reply-author', '我');
  await click('[data-action="community-comment"]');
  assert.equal(await page.$eval('#community-reply-error', (e) => e.textContent), evil);
  assert.equal(await page.evaluate(() => document.querySelectorAll('#drawer img').length), 0);
  // The cursor goes back as it came; it is the core's to check.
  await click('[data-action="community-close"]');
  await click('[data-action="community-more"]');
  assert.deepEqual(listCalls().at(-1), { category: '', q: '', before: evil });
  assert.equal(await page.evaluate(() => window.pwned), undefined);
});
