// veve, the forum page: the feed of posts by category and search, the post drawer with its
// comments, the composer and the connection of a forum account. Everything goes through the
// forum actions of the core; nothing of the forum is kept on this machine but the nickname.
import { html } from '../app/html.js';
import { closeDrawer, showDrawer } from '../vendor/components.js';

// The maker's backend, as the core's built-in setting names it.
const BACKEND_HOST = 'api.stallhand.app';
const NICKNAME_KEY = 'community-nickname';
const PREVIEW_CHARACTERS = 150;

export const CATEGORIES = Object.freeze([
  ['experience', '经营经验'],
  ['equipment', '设备交流'],
  ['help', '问题求助'],
  ['chat', '茶馆闲聊'],
]);
const CATEGORY_LABELS = new Map(CATEGORIES);
const FILTERS = [['', '全部话题'], ...CATEGORIES];

const messageOf = (error) => (typeof error === 'string' ? error : String(error && error.message ? error.message : error));

// The first 150 characters of a post's body, "…" when there is more.
export function preview(body) {
  const characters = Array.from(typeof body === 'string' ? body : '');
  return characters.length > PREVIEW_CHARACTERS ? `${characters.slice(0, PREVIEW_CHARACTERS).join('')}…` : characters.join('');
}

function stamp(ms) {
  if (typeof ms !== 'number' || !Number.isFinite(ms)) return '';
  const date = new Date(ms);
  if (Number.isNaN(date.getTime())) return '';
  return date.toLocaleString('zh-CN', { month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit' });
}

function storedNickname() {
  try {
    return localStorage.getItem(NICKNAME_KEY) || '';
  } catch {
    return '';
  }
}

function storeNickname(name) {
  try {
    localStorage.setItem(NICKNAME_KEY, name);
  } catch {
    // The nickname is only a default for the next form.
  }
}

export function createCommunityUI({ $, btn, modal, closeModal, api, toast, confirm, render, state }) {
  let loaded = false;
  let loading = false;
  let connected = false;
  let error = '';
  let posts = [];
  let category = '';
  let query = '';
  let cursor = null;
  let hasMore = false;
  let current = null;
  let comments = [];
  let commentCursor = 0;
  let commentMore = false;
  let editing = null;
  let replyId = '';
  let generation = 0;

  const active = () => state().page === 'community' && state().mode === 'live';
  const repaint = () => {
    if (active()) render();
  };
  const field = (selector) => {
    const element = $(selector);
    return element ? String(element.value ?? '') : '';
  };

  async function load({ append = false, status = false } = {}) {
    generation += 1;
    const ticket = generation;
    const newest = () => ticket === generation;
    loading = true;
    error = '';
    repaint();
    try {
      if (status) {
        const result = await api('community_status', {});
        if (!newest()) return;
        connected = Boolean(result && result.connected);
        loaded = true;
        repaint();
      }
      if (connected) {
        // Without a cursor there is nothing to append to: the first page is read again.
        const appending = append && cursor != null;
        const payload = { category, q: query };
        if (appending) payload.before = cursor;
        const result = await api('community_list', payload);
        if (!newest()) return;
        const list = Array.isArray(result && result.posts) ? result.posts.filter((p) => p && typeof p === 'object') : [];
        posts = appending ? posts.concat(list) : list;
        cursor = result && result.nextCursor != null ? result.nextCursor : null;
        hasMore = Boolean(result && result.hasMore);
      }
    } catch (failure) {
      if (newest()) error = messageOf(failure);
    } finally {
      if (newest()) {
        loading = false;
        loaded = true;
        repaint();
      }
    }
  }

  // ---- the page ----------------------------------------------------------------------------

  function meta(record) {
    const label = CATEGORY_LABELS.get(record.category);
    const byline = [record.authorName, stamp(record.createdAt)].filter((part) => part != null && part !== '').join(' · ');
    return html`<div class="community-post-meta">${label ? html`<span class="badge amber">${label}</span>` : ''}<span>${byline}</span>${record.mine ? html`<span>我的帖子</span>` : ''}</div>`;
  }

  function postCard(post) {
    const count = Number.isFinite(post.commentCount) ? post.commentCount : 0;
    return html`<article class="community-post">${meta(post)}<div class="community-post-title">${btn('community-open', post.title, '', { 'data-id': post.id })}</div><p class="community-post-preview">${preview(post.body)}</p><div class="community-post-bottom"><span>${count} 条评论</span>${btn('community-open', '查看讨论', 'arrow', { 'data-id': post.id }, 'small')}</div></article>`;
  }

  function feed() {
    let body;
    if (posts.length) {
      body = posts.map(postCard);
    } else if (loading) {
      body = html`<div class="empty"><div class="empty-title">正在加载话题…</div><div class="empty-text">请稍候</div></div>`;
    } else {
      body = html`<div class="empty"><div class="empty-title">还没有符合条件的话题</div><div class="empty-text">写下你的第一篇分享，或换个分类看看。</div></div>`;
    }
    const more = hasMore
      ? html`<div class="community-more">${btn('community-more', loading ? '加载中…' : '加载更多', '', { disabled: loading })}</div>`
      : '';
    return html`<section class="card community-feed" aria-busy="${loading ? 'true' : 'false'}">${body}${more}</section>`;
  }

  function demoPage() {
    return html`<section class="card community-intro"><div><div class="community-kicker">veve</div><h2>和做租赁的人，聊聊生意。</h2><p>经营经验、设备交流、问题求助与日常闲聊。切换到我的账号后，连接社区账号即可加入。</p><p class="community-muted">演示空间不会读取或发布云端社区内容。</p></div><div class="community-intro-actions">${btn('switch-live', '进入我的账号', 'arrow', {}, 'primary')}</div></section>`;
  }

  function livePage() {
    if (!loaded && !loading) {
      queueMicrotask(() => {
        if (!loaded && !loading) load({ status: true });
      });
    }
    const actions = connected
      ? html`${btn('community-compose', '写帖子', 'plus', {}, 'primary')}${btn('community-disconnect', '断开社区')}`
      : btn('community-connect', '连接社区账号', 'link', {}, 'primary');
    const intro = html`<section class="card community-intro"><div><div class="community-kicker">veve · 云端社区</div><h2>聊设备，也聊经营。</h2><p>经验分享、设备交流、互相解惑。社区内容跨店铺共享。</p></div><div class="community-intro-actions">${actions}</div></section>`;
    const notConnected = connected
      ? ''
      : html`<section class="card community-empty"><h3>使用摊位伙计社区账号</h3><p>社区与闲鱼登录独立，连接你在新服务中的账号后，可查看和参与讨论。</p><p class="community-muted">服务：${BACKEND_HOST}</p></section>`;
    const tools = connected
      ? html`<div class="community-tools"><div class="community-categories">${FILTERS.map(([key, label]) => btn('community-category', label, '', { 'data-category': key }, key === category ? 'selected' : ''))}</div><div class="community-search"><input id="community-search" value="${query}" placeholder="搜索话题或内容" aria-label="搜索社区">${btn('community-search', '搜索', 'search')}${btn('community-refresh', '刷新', 'refresh')}</div></div>`
      : '';
    const failure = error
      ? html`<div class="community-error" role="alert"><span>${error}</span>${btn('community-retry', '重试')}</div>`
      : '';
    return html`${intro}${notConnected}${tools}${failure}${connected ? feed() : ''}<p class="community-footnote">发帖与评论会发布到社区。订单、买家资料和闲鱼登录凭据不会自动带入帖子。</p>`;
  }

  // ---- dialogs and the drawer ----------------------------------------------------------------

  function connectDialog() {
    modal(
      '连接社区账号',
      html`<p class="community-muted">连接摊位伙计的新服务。当前使用服务签发的会话凭据，闲鱼 Cookie 无法用于社区登录。</p><label class="field">社区会话凭据 <input id="community-token" type="password" autocomplete="off" placeholder="粘贴服务签发的会话凭据"></label><label class="field">社区昵称 <input id="community-author" maxlength="40" value="${storedNickname()}" placeholder="希望大家怎么称呼你"></label><div id="community-form-error"></div>`,
      html`${btn('close-modal', '取消')}${btn('community-connect-save', '连接', '', {}, 'primary')}`,
    );
  }

  function composer(post) {
    editing = post;
    const isNew = post.version === undefined;
    const options = CATEGORIES.map(([key, label]) => html`<option value="${key}" ${key === post.category ? 'selected' : ''}>${label}</option>`);
    modal(
      isNew ? '写一篇帖子' : '编辑帖子',
      html`<label class="field">分类 <select id="community-category">${options}</select></label><label class="field">标题 <input id="community-title" maxlength="100" value="${post.title}" placeholder="用一句话说说你的话题"></label>${isNew ? html`<label class="field">社区昵称 <input id="community-author" maxlength="40" value="${storedNickname()}" placeholder="希望大家怎么称呼你"></label>` : ''}<label class="field">正文 <textarea id="community-body" rows="9" maxlength="10000" placeholder="分享经验、提出问题，或聊聊设备…">${post.body}</textarea></label><p class="community-muted">保存后社区内所有已登录用户可见。</p><div id="community-form-error"></div>`,
      html`${btn('close-modal', '取消')}${btn('community-save', isNew ? '发布帖子' : '保存修改', '', {}, 'primary')}`,
    );
  }

  function drawer() {
    const post = current;
    const list = comments.map((c) => html`<div class="community-comment"><div class="community-comment-meta"><strong>${c.authorName}</strong><span>${stamp(c.createdAt)}</span>${c.mine ? btn('community-comment-remove', '删除', '', { 'data-id': c.id }, 'small') : ''}</div><div class="community-comment-text">${c.body}</div></div>`);
    const count = Number.isFinite(post.commentCount) ? post.commentCount : comments.length;
    const body = html`${meta(post)}<h2 class="community-detail-title">${post.title}</h2><div class="community-body">${post.body}</div><section class="community-comments"><h3>评论 · ${count}</h3>${list.length ? list : html`<p class="community-muted">还没有评论，说说你的想法。</p>`}${commentMore ? btn('community-comments-more', '更多评论') : ''}<label class="field">社区昵称 <input id="community-reply-author" maxlength="40" value="${storedNickname()}"></label><label class="field">参与讨论 <textarea id="community-reply" rows="3" maxlength="2000" placeholder="写下你的回复…"></textarea></label><div id="community-reply-error"></div>${btn('community-comment', '发布评论', 'send', {}, 'primary')}</section>`;
    const footer = html`${btn('community-close', '关闭')}${post.mine ? html`${btn('community-edit', '编辑帖子')}${btn('community-remove', '删除帖子', '', {}, 'danger')}` : ''}`;
    showDrawer({ title: '茶馆讨论', body, footer });
  }

  async function open(id) {
    const [postAnswer, page] = await Promise.all([
      api('community_post', { id }),
      api('community_comments', { postId: id }),
    ]);
    if (!active()) return;
    const post = postAnswer && postAnswer.post && typeof postAnswer.post === 'object' ? postAnswer.post : null;
    if (!post) return;
    current = post;
    comments = Array.isArray(page && page.comments) ? page.comments.filter((c) => c && typeof c === 'object') : [];
    commentCursor = page && Number.isInteger(page.nextCursor) ? page.nextCursor : 0;
    commentMore = Boolean(page && page.hasMore);
    replyId = crypto.randomUUID();
    drawer();
  }

  // Writes a failure into the open form, so that it stays next to the input it concerns.
  function showFormError(message) {
    const box = $('#community-form-error') || $('#community-reply-error');
    if (!box) return;
    box.textContent = message;
    box.classList.add('community-error');
    box.setAttribute('role', 'alert');
  }

  // ---- actions -------------------------------------------------------------------------------

  const actions = {
    'community-connect': () => connectDialog(),
    async 'community-connect-save'() {
      const nickname = field('#community-author').trim();
      if (!nickname) throw '请填写社区昵称';
      await api('community_connect', { token: field('#community-token') });
      storeNickname(nickname);
      connected = true;
      loaded = true;
      closeModal();
      load();
    },
    'community-disconnect': () => confirm('断开社区账号', '仅清除本机社区会话。已发布的帖子和评论仍保留在社区。', async () => {
      await api('community_disconnect', {});
      generation += 1;
      connected = false;
      loading = false;
      posts = [];
      cursor = null;
      hasMore = false;
      error = '';
      closeDrawer();
      repaint();
    }),
    'community-compose'() {
      closeDrawer();
      composer({ id: crypto.randomUUID(), title: '', body: '', category: category || CATEGORIES[0][0] });
    },
    // Loads end in the page's own error box, not in the action: the buttons stay free meanwhile.
    'community-refresh'() {
      load({ status: true });
    },
    'community-retry'() {
      load({ status: true });
    },
    'community-category'(element) {
      const key = element.getAttribute('data-category') || '';
      if (!FILTERS.some(([k]) => k === key)) return;
      category = key;
      load();
    },
    'community-search'() {
      query = field('#community-search').trim();
      load();
    },
    'community-more'() {
      if (!loading) load({ append: true });
    },
    'community-open': (element) => open(element.getAttribute('data-id') || ''),
    'community-edit'() {
      if (!current) return;
      closeDrawer();
      composer({ ...current });
    },
    async 'community-save'() {
      const post = editing;
      if (!post) return;
      const payload = {
        id: post.id,
        title: field('#community-title').trim(),
        body: field('#community-body').trim(),
        category: field('#community-category'),
      };
      if (!payload.title || !payload.body) throw '请填写标题和正文';
      let result;
      const updating = post.version !== undefined;
      if (updating) {
        payload.expectedVersion = post.version;
        result = await api('community_update', payload);
      } else {
        payload.authorName = field('#community-author').trim();
        if (!payload.authorName) throw '请填写社区昵称';
        storeNickname(payload.authorName);
        result = await api('community_create', payload);
      }
      closeModal();
      editing = null;
      load();
      if (result && result.post && result.post.id != null) await open(result.post.id);
      toast(updating ? '帖子已更新' : '帖子已发布');
    },
    'community-remove'() {
      const post = current;
      if (!post) return;
      confirm('删除帖子', '删除后其他用户无法继续查看或评论此帖。', async () => {
        await api('community_remove', { id: post.id, expectedVersion: post.version });
        closeDrawer();
        current = null;
        load();
        toast('帖子已删除');
      });
    },
    async 'community-comment'() {
      if (!current) return;
      const body = field('#community-reply').trim();
      const authorName = field('#community-reply-author').trim();
      if (!body || !authorName) throw '请填写昵称和评论';
      await api('community_comment', { id: replyId, postId: current.id, body, authorName });
      storeNickname(authorName);
      await open(current.id);
      toast('评论已发布');
    },
    async 'community-comments-more'() {
      if (!current) return;
      const reply = field('#community-reply');
      const author = field('#community-reply-author');
      const page = await api('community_comments', { postId: current.id, after: commentCursor });
      const more = Array.isArray(page && page.comments) ? page.comments.filter((c) => c && typeof c === 'object') : [];
      comments = comments.concat(more);
      commentCursor = page && Number.isInteger(page.nextCursor) ? page.nextCursor : commentCursor;
      commentMore = Boolean(page && page.hasMore);
      drawer();
      const replyField = $('#community-reply');
      const authorField = $('#community-reply-author');
      if (replyField) replyField.value = reply;
      if (authorField) authorField.value = author;
    },
    'community-comment-remove'(element) {
      const post = current;
      const id = element.getAttribute('data-id') || '';
      if (!post) return;
      confirm('删除评论', '这条评论将从讨论中移除。', async () => {
        await api('community_comment_remove', { id, postId: post.id });
        await open(post.id);
        toast('评论已删除');
      });
    },
  };

  return {
    page: () => (state().mode === 'live' ? livePage() : demoPage()),
    async action(name, element) {
      if (name === 'community-close') {
        closeDrawer();
        return true;
      }
      if (!Object.hasOwn(actions, name)) return false;
      if (!active()) throw '请在我的账号空间使用社区';
      try {
        await actions[name](element);
      } catch (failure) {
        showFormError(messageOf(failure));
        throw failure;
      }
      return true;
    },
  };
}
