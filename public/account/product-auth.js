// The product user in the interface: the sign-in screen in front of the workspace, the WeChat QR
// sign-in with its polling, the account button of the top bar, the account dialog with the
// profile form and the first-time welcome, the two-question survey, sign-out, and the lock when
// the session runs out. It sees status objects only, never the session token.
import { html } from '../app/html.js';
import { createSyncConflicts } from './sync-conflicts.js';

const TIMER_MAX = 2_147_483_647;
const POLL_EVERY = 2_000;
const STATUS_EVERY = 60_000;
const PHONE = /^1[3-9][0-9]{9}$/;

export const SURVEY = [
  {
    key: 'merchantType',
    title: '你是哪类商家？',
    options: ['数码 / 摄影租赁', '检测仪器租赁', '其他设备租赁', '二手商品商家', '个人卖家', '其他'],
  },
  {
    key: 'discoverySource',
    title: '从哪里知道栗舍？',
    options: ['朋友推荐', '小红书', '抖音 / 视频号', '搜索引擎', '闲鱼 / 社群', '其他'],
  },
];

const messageOf = (error) => (typeof error === 'string' ? error : (error && error.message) || String(error));
const textOf = (value) => (typeof value === 'string' ? value : '');

export function createProductAuthUI({
  api,
  button,
  modal,
  closeModal,
  toast,
  onChange = async () => {},
  onRender = () => {},
  manageProfile = () => true,
}) {
  let current = { connected: false };
  let initialized = false;
  let revision = 0;
  let pending = false;
  let polling = false;
  let callbackPending = false;
  let timer = null;
  let expiryTimer = null;
  let editing = false;
  let surveyDeferred = false;
  let surveyAnswers = { merchantType: '', discoverySource: '' };
  const conflicts = createSyncConflicts({ api, button, modal });

  const connected = () => current.connected === true;
  const user = () => (current.user && typeof current.user === 'object' ? current.user : {});
  const userId = (status) => (status && status.user && typeof status.user.id === 'string' ? status.user.id : '');
  const onboarded = () => user().onboardingCompleted === true;
  const entryLabel = () => (connected() ? textOf(user().displayName) || '我的账号' : '登录栗舍');

  function stopPolling() {
    pending = false;
    clearInterval(timer);
    timer = null;
  }

  function scheduleExpiry() {
    clearTimeout(expiryTimer);
    expiryTimer = null;
    const at = connected() && current.session ? current.session.expiresAt : undefined;
    if (typeof at !== 'number' || !Number.isFinite(at)) return;
    const arm = () => {
      const remaining = at - Date.now();
      expiryTimer = setTimeout(() => {
        if (remaining > TIMER_MAX) arm();
        else lock();
      }, Math.min(Math.max(remaining, 0), TIMER_MAX));
    };
    arm();
  }

  async function accept(next, login = false) {
    const previousUser = userId(current);
    const wasConnected = connected();
    const first = !initialized;
    initialized = true;
    revision += 1;
    current = next && typeof next === 'object' ? next : { connected: false };
    scheduleExpiry();
    if (login || !connected()) {
      stopPolling();
      editing = false;
      closeModal();
    }
    if (!connected()) onRender();
    // An unchanged name leaves the entry alone: the status poll must not touch an idle window.
    const name = entryLabel();
    for (const el of document.querySelectorAll('[data-action="product-account"]')) {
      if (el.textContent !== name) el.textContent = name;
    }
    if (first || previousUser !== userId(current) || wasConnected !== connected() || login) await onChange(current);
    if (login) {
      if (manageProfile()) nextStep();
      toast('登录成功');
    }
  }

  function lock() {
    return accept({ connected: false });
  }

  async function init() {
    const asked = revision;
    let next;
    try {
      next = await api('app_auth_status');
    } catch {
      if (!initialized) await accept({ connected: false });
      return;
    }
    if (revision !== asked) return;
    await accept(next);
    const u = user();
    if (connected() && manageProfile() && !editing &&
        (!onboarded() || (u.surveyCompleted !== true && !surveyDeferred))) nextStep();
  }

  function nextStep() {
    const u = user();
    if (u.onboardingCompleted !== true) {
      accountDialog();
    } else if (u.surveyCompleted !== true && !surveyDeferred) {
      surveyAnswers = { merchantType: textOf(u.merchantType), discoverySource: textOf(u.discoverySource) };
      drawSurvey();
    } else {
      editing = false;
      closeModal();
    }
  }

  // ---- sign-in --------------------------------------------------------------------------

  function paintScreen() {
    closeModal();
    onRender();
  }

  async function start() {
    const answer = await api('app_auth_start');
    if (answer && answer.connected === true) {
      await accept(answer, true);
      return;
    }
    pending = true;
    paintScreen();
    clearInterval(timer);
    timer = setInterval(() => poll(false), POLL_EVERY);
  }

  async function poll(callback) {
    if (!pending) return;
    if (polling) {
      if (callback) callbackPending = true;
      return;
    }
    polling = true;
    try {
      const answer = await api('app_auth_poll', { callback });
      if (answer && answer.connected === true) {
        await accept(answer, true);
      } else if (answer && (answer.expired === true || answer.cancelled === true)) {
        stopPolling();
        paintScreen();
        if (answer.expired === true) toast('二维码已过期，请重新扫码', true);
      }
    } catch {
      // The next tick asks again.
    }
    polling = false;
    if (callbackPending) {
      callbackPending = false;
      poll(true);
    }
  }

  function screen() {
    const action = manageProfile()
      ? button('product-login', pending ? '重新扫码' : '微信扫码登录', '', {}, 'primary auth-login')
      : html`<p class="auth-note">请在主窗口重新登录</p>`;
    return html`<section class="auth-gate"><div class="auth-card"><img class="auth-logo" src="brand/tavrin-icon.png" alt="栗舍"><h1>栗舍</h1><p class="auth-tagline">让小生意，更轻松</p><p class="auth-desc">消息、订单、商品与设备排期<br>一个工作台，打理你的生意</p>${action}<p class="auth-status" role="status">${pending ? '请在扫码窗口使用微信确认，成功后自动进入。' : '登录后开始使用，60 天内免重复登录。'}</p></div></section>`;
  }

  function entry() {
    return button('product-account', entryLabel(), '', {}, 'product-account');
  }

  // ---- account dialog -------------------------------------------------------------------

  function accountDialog() {
    const u = user();
    const done = onboarded();
    editing = true;
    modal(
      done ? '我的账号' : '欢迎来到栗舍',
      html`<div class="product-login product-profile"><p>${done ? '管理你的账号资料' : '第一次见面，完善资料后开始使用'}</p><div class="auth-profile"><label class="field">昵称<input id="profile-name" value="${textOf(u.displayName)}" maxlength="40" autocomplete="nickname"></label><label class="field">手机号<input id="profile-phone" value="${textOf(u.phone)}" type="tel" maxlength="11" autocomplete="tel"></label></div>${u.phoneVerified === true ? html`<p class="auth-note">手机号已由登录服务验证</p>` : ''}<div class="auth-tools">${button('product-survey', '商家问卷')}${conflicts.toolButton()}</div>${conflicts.localOnlyNote()}<p id="profile-error" class="auth-error" role="alert"></p></div>`,
      html`${button('product-logout', '退出登录')}${button('product-profile-save', done ? '保存修改' : '完成并进入', '', {}, 'primary')}`,
    );
  }

  // The welcome dialog stays until the profile is complete. Selects and tooltips inside it raise
  // the same hide event, so only the dialog's own is held back.
  document.addEventListener('wa-hide', (event) => {
    const target = event.target;
    if (!(target instanceof Element) || target.localName !== 'wa-dialog') return;
    if (!target.querySelector('#profile-name')) return;
    if (connected() && !onboarded()) event.preventDefault();
  });

  const welcomeOpen = () => connected() && !onboarded() && Boolean(document.querySelector('#modal #profile-name'));

  const fieldValue = (id) => {
    const el = document.getElementById(id);
    return el ? textOf(el.value).trim() : '';
  };

  function showError(id, text) {
    const el = document.getElementById(id);
    if (el) el.textContent = text;
  }

  async function saveProfile() {
    const displayName = fieldValue('profile-name');
    const phone = fieldValue('profile-phone');
    let problem = '';
    if (!displayName) problem = '请填写昵称';
    else if (!PHONE.test(phone)) problem = '请填写正确的 11 位手机号';
    if (problem) {
      showError('profile-error', problem);
      return;
    }
    let answer;
    try {
      answer = await api('app_auth_profile', { displayName, phone });
    } catch (error) {
      showError('profile-error', messageOf(error));
      return;
    }
    await accept(answer);
    editing = false;
    nextStep();
    toast('账号资料已保存');
  }

  async function openAccount() {
    await init();
    if (!connected()) {
      paintScreen();
      return;
    }
    // A list that cannot be read is the action's failure: its toast shows instead of the dialog.
    await conflicts.load();
    if (connected()) accountDialog();
  }

  // ---- survey ---------------------------------------------------------------------------

  const isFreeText = (question, answer) => answer !== '' && !question.options.includes(answer);

  function drawSurvey() {
    editing = true;
    const questions = SURVEY.map((q, index) => {
      const answer = surveyAnswers[q.key];
      const free = isFreeText(q, answer);
      const choices = q.options.map((option) => {
        const chosen = answer === option || (option === '其他' && free);
        return button('product-survey-choice', option, '', {
          'data-question': q.key, 'data-choice': option, 'aria-pressed': chosen ? 'true' : 'false',
        }, chosen ? 'selected' : '');
      });
      const extra = answer === '其他' || free
        ? html`<input id="survey-${q.key}" maxlength="80" placeholder="请补充说明" value="${free ? answer : ''}">`
        : '';
      return html`<div class="survey-question"><h3 class="title">${String(index + 1)}. ${q.title}</h3><div class="survey-choices">${choices}</div>${extra}</div>`;
    });
    modal(
      '了解一下你的生意',
      html`<div class="product-survey"><p>两道小问题，帮助我们把栗舍做得更适合你。</p>${questions}<p id="survey-error" class="auth-error" role="alert"></p></div>`,
      html`${button('product-survey-later', '稍后填写')}${button('product-survey-save', '提交问卷', '', {}, 'primary')}`,
    );
  }

  const freeInput = (key) => document.getElementById(`survey-${key}`);

  function choose(el) {
    for (const q of SURVEY) {
      const input = freeInput(q.key);
      const text = input ? textOf(input.value).trim() : '';
      if (text) surveyAnswers[q.key] = text;
    }
    const key = el.getAttribute('data-question');
    if (SURVEY.some((q) => q.key === key)) surveyAnswers[key] = el.getAttribute('data-choice') || '';
    drawSurvey();
  }

  async function saveSurvey() {
    const answers = {};
    for (const q of SURVEY) {
      const input = freeInput(q.key);
      answers[q.key] = input ? textOf(input.value).trim() : surveyAnswers[q.key];
    }
    if (!answers.merchantType || !answers.discoverySource) {
      showError('survey-error', '请回答两道问题，选择其他时补充说明');
      return;
    }
    let answer;
    try {
      answer = await api('app_auth_survey', { merchantType: answers.merchantType, discoverySource: answers.discoverySource });
    } catch (error) {
      showError('survey-error', messageOf(error));
      return;
    }
    await accept(answer);
    editing = false;
    closeModal();
    toast('感谢反馈');
  }

  // ---- sign-out -------------------------------------------------------------------------

  async function logout() {
    const answer = await api('app_auth_logout');
    stopPolling();
    editing = false;
    closeModal();
    await accept(answer);
    toast('已退出登录');
  }

  // ---- dispatch -------------------------------------------------------------------------

  async function action(name, el) {
    switch (name) {
      case 'close-modal':
        return welcomeOpen();
      case 'product-account':
        await openAccount();
        return true;
      case 'product-login':
        await start();
        return true;
      case 'product-survey':
        surveyDeferred = false;
        surveyAnswers = { merchantType: textOf(user().merchantType), discoverySource: textOf(user().discoverySource) };
        drawSurvey();
        return true;
      case 'product-survey-later':
        surveyDeferred = true;
        editing = false;
        closeModal();
        return true;
      case 'product-survey-choice':
        choose(el);
        return true;
      case 'product-survey-save':
        await saveSurvey();
        return true;
      case 'product-profile-save':
        await saveProfile();
        return true;
      case 'product-logout':
        await logout();
        return true;
      default:
        return conflicts.action(name, el);
    }
  }

  // ---- background refresh ---------------------------------------------------------------

  setInterval(() => {
    if (connected() && !pending) init();
  }, STATUS_EVERY);

  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState !== 'visible' || pending) return;
    if (document.querySelector('#profile-name, .product-survey')) return;
    init();
  });

  const bridge = window.__STALLHAND__;
  if (bridge && typeof bridge.listen === 'function') {
    bridge.listen('product-login-returned', () => poll(true));
  }

  return { entry, action, init, screen, lock, connected };
}
