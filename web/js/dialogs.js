// Dialogs (privacy, terms, support) and the toast.
import { SUPPORT } from './support.js';
import { $, h, has } from './page.js';
import { state, t } from './state.js';

// Dialogs.
// A dialog text: `name` parts stay as written, isolated, in every language.
export function literalText(text) {
  return text.split('`').map((part, i) => (i % 2 ? h('bdi', { lang: 'en', dir: 'ltr' }, part) : part));
}
const section = (title, ...body) => h('section', { class: 'doc-sec' }, h('h3', null, title), ...body);
const para = (text) => h('p', null, ...literalText(text));

// The privacy and terms texts of every language are one file, fetched when a dialog first needs it.
async function legal() {
  if (!state.legalTexts) {
    state.legalTexts = fetch('legal.json').then((res) => {
      if (!res.ok) throw new Error('HTTP ' + res.status);
      return res.json();
    });
    state.legalTexts.catch(() => {
      state.legalTexts = null;
    });
  }
  const all = await state.legalTexts;
  return has(all, state.lang) ? all[state.lang] : all.en;
}

async function privacyBody() {
  return [
    h('p', { class: 'doc-date' }, t('effective', t('effectiveDate'))),
    ...(await legal()).privacy.map(([title, text]) => section(title, para(text))),
  ];
}

async function termsBody() {
  return [
    h('p', { class: 'doc-date' }, t('termsHead', t('effectiveDate'))),
    ...(await legal()).terms.map(([title, text], i) => section(i + 1 + '. ' + title, para(text))),
  ];
}

function supportCard(ch) {
  const copy = h('button', { type: 'button', class: 'btn small' }, t('copy'));
  copy.addEventListener('click', async () => {
    if (!navigator.clipboard || !navigator.clipboard.writeText) return;
    try {
      await navigator.clipboard.writeText(ch.address);
    } catch {
      return;
    }
    toast(t('copied', ch.symbol));
  });
  return h(
    'div',
    { class: 'coin-card', 'data-symbol': ch.symbol },
    h(
      'div',
      { class: 'coin-head', lang: 'en', dir: 'ltr' },
      h('span', { class: 'coin-badge', style: 'background:' + ch.color }, ch.symbol),
      h('span', { class: 'coin-name' }, h('b', null, ch.name), h('small', null, ch.network)),
    ),
    h('img', {
      class: 'qr',
      src: 'donate/' + ch.image,
      alt: ch.symbol + ' QR',
      loading: 'lazy',
      width: 132,
      height: 132,
    }),
    h('code', { class: 'coin-addr', lang: 'en' }, ch.address),
    copy,
  );
}

// Only the ways to give that this copy has set up are shown; with none, one sentence says so.
function supportBody() {
  const url = /^https:\/\//i.test(SUPPORT.cardUrl) ? SUPPORT.cardUrl : '';
  const coins = SUPPORT.channels.filter((ch) => typeof ch.address === 'string' && ch.address !== '');
  if (!url && coins.length === 0) {
    return [para(t('supportIntro')), h('p', { class: 'support-none' }, t('supportNone')), para(t('supportOutro'))];
  }
  return [
    para(t('supportIntro')),
    url
      ? section(
          t('cardTitle'),
          para(t('cardOpens')),
          h(
            'div',
            { class: 'card-row' },
            h('a', { class: 'btn card-pay', href: url, target: '_blank', rel: 'noopener noreferrer' }, t('cardButton')),
          ),
        )
      : null,
    coins.length
      ? section(
          t('cryptoTitle'),
          h('p', { class: 'caution' }, t('caution')),
          h('div', { class: 'coin-grid' }, coins.map(supportCard)),
        )
      : null,
    para(t('supportOutro')),
  ].filter(Boolean);
}

const MODALS = {
  privacy: ['privacyTitle', privacyBody],
  terms: ['terms', termsBody],
  support: ['supportTitle', supportBody],
};

export function fillModal(kind) {
  const [title, build] = MODALS[kind];
  $('modalTitle').textContent = t(title);
  if (state.modalKind !== kind) $('modalBody').replaceChildren();
  state.modalKind = kind;
  const shown = state.lang;
  Promise.resolve()
    .then(build)
    .catch(() => [h('p', { class: 'msg bad' }, t('unreachable'))])
    .then((kids) => {
      if (state.modalKind === kind && state.lang === shown) $('modalBody').replaceChildren(...kids);
    });
}

function openModal(kind) {
  if (!has(MODALS, kind)) return;
  fillModal(kind);
  state.modalReturnFocus = document.activeElement;
  $('modal').hidden = false;
  $('modalBody').scrollTop = 0;
  $('modalClose').focus();
}

function closeModal() {
  if ($('modal').hidden) return;
  $('modal').hidden = true;
  if (state.modalReturnFocus && state.modalReturnFocus.focus) state.modalReturnFocus.focus();
  state.modalReturnFocus = null;
}

// A question in the page's own dialog: true on its accepting button (labelled `yes`), false on
// Cancel, Escape or a click on the backdrop. The keyboard starts on Cancel and goes back where it
// was when the dialog closes.
let confirmAnswer = null;

export function confirmDialog(title, text, yes) {
  $('confirmTitle').textContent = title;
  $('confirmText').textContent = text;
  $('confirmYes').textContent = yes;
  const back = document.activeElement;
  $('confirm').hidden = false;
  $('confirmNo').focus();
  return new Promise((resolve) => {
    confirmAnswer = (answer) => {
      confirmAnswer = null;
      $('confirm').hidden = true;
      if (back && back.focus) back.focus();
      resolve(answer);
    };
  });
}

// The dialog layer that is open, the question over the others.
const openLayer = () => ['confirm', 'modal'].map($).find((layer) => !layer.hidden) || null;

// While a dialog is open, Tab and Shift+Tab go round inside it.
function trapFocus(ev) {
  const layer = openLayer();
  if (!layer) return;
  const box = layer.querySelector('.modal-box');
  const stops = [...box.querySelectorAll('button, a[href], input, select, textarea, [tabindex]')].filter(
    (el) => !el.disabled && el.tabIndex >= 0 && el.getClientRects().length > 0,
  );
  if (stops.length === 0) return;
  const first = stops[0];
  const last = stops[stops.length - 1];
  const inside = box.contains(document.activeElement);
  if (ev.shiftKey && (!inside || document.activeElement === first)) {
    ev.preventDefault();
    last.focus();
  } else if (!ev.shiftKey && (!inside || document.activeElement === last)) {
    ev.preventDefault();
    first.focus();
  }
}

export function initDialogs() {
  for (const b of document.querySelectorAll('[data-modal]')) {
    b.addEventListener('click', () => openModal(b.dataset.modal));
  }
  $('modalX').addEventListener('click', closeModal);
  $('modalClose').addEventListener('click', closeModal);
  $('modal').addEventListener('click', (ev) => {
    if (ev.target === ev.currentTarget) closeModal();
  });
  $('confirmYes').addEventListener('click', () => confirmAnswer && confirmAnswer(true));
  $('confirmNo').addEventListener('click', () => confirmAnswer && confirmAnswer(false));
  $('confirm').addEventListener('click', (ev) => {
    if (ev.target === ev.currentTarget && confirmAnswer) confirmAnswer(false);
  });
  document.addEventListener('keydown', (ev) => {
    if (ev.key === 'Escape') {
      if (confirmAnswer) confirmAnswer(false);
      else closeModal();
    }
    if (ev.key === 'Tab') trapFocus(ev);
  });
}

// Toast.

export function toast(text) {
  let el = $('toast');
  if (!el) {
    el = h('div', { id: 'toast', class: 'toast', role: 'status' });
    document.body.append(el);
  }
  el.textContent = text;
  el.classList.add('show');
  clearTimeout(state.toastTimer);
  state.toastTimer = setTimeout(() => el.classList.remove('show'), 2200);
}
