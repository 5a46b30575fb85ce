// The dial: the day drawn as a ring of prayer windows and marks.
import { $, civil, DIAL, FONT_DISPLAY, FONT_MONO, has, pad2, PRAYERS, svg } from './page.js';
import { displayName, state } from './state.js';

// Dial geometry: 00:00 at the bottom, 12:00 at the top, time running clockwise.
function minsOf(d) {
  const c = civil(d);
  return c.hour * 60 + c.minute + c.second / 60;
}

function pointAt(mins, R) {
  const a = ((mins / 1440) * 360 + 90) * (Math.PI / 180);
  return [DIAL.cx + R * Math.cos(a), DIAL.cy + R * Math.sin(a)];
}

export function arcPath(from, to, R) {
  const [x1, y1] = pointAt(from, R);
  const [x2, y2] = pointAt(to, R);
  const large = (to - from + 1440) % 1440 > 720 ? 1 : 0;
  return `M ${x1.toFixed(1)} ${y1.toFixed(1)} A ${R} ${R} 0 ${large} 1 ${x2.toFixed(1)} ${y2.toFixed(1)}`;
}

// A window of a few minutes is a degree of the ring, hidden under its dot: shorter windows are
// drawn MIN_DRAWN minutes long about their middle.
const MIN_DRAWN = 20;
function drawnSpan(from, to) {
  const len = (to - from + 1440) % 1440;
  if (len >= MIN_DRAWN) return [from, to];
  const mid = from + len / 2;
  return [(mid - MIN_DRAWN / 2 + 1440) % 1440, (mid + MIN_DRAWN / 2) % 1440];
}

function anchorFor(x) {
  if (x > DIAL.cx + DIAL.centreBand) return 'start';
  if (x < DIAL.cx - DIAL.centreBand) return 'end';
  return 'middle';
}

// Layers 1 to 4 of the dial, which never change: built once, copied into every redraw.

function dialBaseLayers() {
  const R = DIAL.r;
  const out = document.createDocumentFragment();

  // 1. Glow for the active window: the blur merged under the unblurred shape.
  const defs = svg('defs');
  const glow = svg('filter', { id: 'dialGlow', x: '-50%', y: '-50%', width: '200%', height: '200%' });
  const merge = svg('feMerge');
  merge.append(svg('feMergeNode', { in: 'blur' }), svg('feMergeNode', { in: 'SourceGraphic' }));
  glow.append(svg('feGaussianBlur', { in: 'SourceGraphic', stdDeviation: 3, result: 'blur' }), merge);
  defs.append(glow);
  out.append(defs);

  // 2-3. Rings.
  out.append(svg('circle', { class: 'ring-outer', cx: DIAL.cx, cy: DIAL.cy, r: R, fill: 'none', 'stroke-width': 1.5 }));
  out.append(
    svg('circle', { class: 'ring-inner', cx: DIAL.cx, cy: DIAL.cy, r: DIAL.inner, fill: 'none', 'stroke-width': 1 }),
  );

  // 4. Hour ticks.
  for (let hour = 0; hour < 24; hour++) {
    const major = hour % 6 === 0;
    const [x1, y1] = pointAt(hour * 60, R);
    const [x2, y2] = pointAt(hour * 60, R - (major ? DIAL.tickMajor : DIAL.tickMinor));
    const tick = major ? { class: 'tick major', 'stroke-width': 1.5 } : { class: 'tick', 'stroke-width': 1 };
    out.append(svg('line', { x1: x1.toFixed(1), y1: y1.toFixed(1), x2: x2.toFixed(1), y2: y2.toFixed(1), ...tick }));
  }
  return out;
}

// The four hour labels, at least 11 px high.
function hourLabels(size) {
  const out = document.createDocumentFragment();
  for (let hour = 0; hour < 24; hour += 6) {
    const [lx, ly] = pointAt(hour * 60, DIAL.hourLabel);
    const label = svg('text', {
      class: 'hour-label',
      x: lx.toFixed(1),
      y: ly.toFixed(1),
      'font-size': size,
      'font-family': FONT_MONO,
      'text-anchor': 'middle',
      'dominant-baseline': 'central',
    });
    label.textContent = pad2(hour);
    out.append(label);
  }
  return out;
}

// The font size, in drawing units, that shows dial labels at least 11 px high. The drawing keeps
// its aspect in a box that may be wider or taller: its scale comes from the shorter side, read by
// a resize observer so that a redraw forces no layout; a change that alters the size redraws at once.

function dialLabelSize() {
  return state.dialWidth > 0 ? Math.max(10, Math.ceil((11 * DIAL.size) / state.dialWidth)) : 10;
}

export function watchDialSize() {
  new ResizeObserver((entries) => {
    const box = entries[entries.length - 1].contentRect;
    const side = Math.min(box.width, box.height);
    if (side <= 0) return;
    const before = dialLabelSize();
    state.dialWidth = side;
    if (dialLabelSize() !== before && state.lastStatus) renderDial(state.lastStatus);
  }).observe($('dial'));
}

export function renderDial(st) {
  const now = new Date();
  const today = st.today || null;
  const activePrayer = st.active ? st.active.prayer : null;
  const nextPrayer = st.next ? st.next.prayer : null;
  const R = DIAL.r;
  if (!state.dialBase) state.dialBase = dialBaseLayers();
  const out = state.dialBase.cloneNode(true);

  // 5. Daylight, from sunrise to maghrib.
  if (today && today.sunrise >= 0 && today.maghrib >= 0) {
    out.append(
      svg('path', {
        class: 'daylight',
        d: arcPath(today.sunrise, today.maghrib, DIAL.inner),
        fill: 'none',
        'stroke-width': 3,
        'stroke-linecap': 'round',
      }),
    );
  }

  // 6. Mute windows, in their prayer's colour on a track of their own.
  const windows = st.windows || {};
  const nowSec = now.getTime() / 1000;
  for (const p of PRAYERS) {
    if (!has(windows, p)) continue;
    const [start, end] = windows[p];
    const active = p === activePrayer;
    const [from, to] = drawnSpan(minsOf(new Date(start * 1000)), minsOf(new Date(end * 1000)));
    out.append(
      svg('path', {
        class: active ? 'window active' : end <= nowSec ? 'window past' : 'window',
        'data-prayer': p,
        fill: 'none',
        d: arcPath(from, to, DIAL.track),
        'stroke-width': active ? 7 : 5,
        'stroke-linecap': 'round',
        ...(active ? { filter: 'url(#dialGlow)' } : {}),
      }),
    );
  }

  // 7. Hour labels, and prayer marks with their labels, at least 11 px high however small the
  // dial is drawn.
  const labelSize = dialLabelSize();
  out.append(hourLabels(labelSize));
  if (today) {
    for (const p of PRAYERS) {
      const m = today[p];
      if (typeof m !== 'number' || m < 0) continue;
      const isActive = p === activePrayer;
      const lit = isActive || p === nextPrayer;
      const [x, y] = pointAt(m, R);
      out.append(
        svg('circle', {
          class: lit ? 'mark-dot lit' : 'mark-dot',
          'data-prayer': p,
          cx: x.toFixed(1),
          cy: y.toFixed(1),
          r: isActive ? 6 : 4.5,
          'stroke-width': 1.5,
        }),
      );
      const [lx, ly] = pointAt(m, DIAL.markLabel);
      const label = svg('text', {
        class: lit ? 'mark-label lit' : 'mark-label',
        'data-prayer': p,
        x: lx.toFixed(1),
        y: ly.toFixed(1),
        'font-size': labelSize,
        'font-family': FONT_DISPLAY,
        'letter-spacing': 1,
        'text-anchor': anchorFor(lx),
        'dominant-baseline': 'central',
      });
      label.textContent = displayName(p).toUpperCase();
      out.append(label);
    }
  }

  // 8. The now-hand.
  const nowMins = minsOf(now);
  const [hx1, hy1] = pointAt(nowMins, DIAL.handFrom);
  const [hx2, hy2] = pointAt(nowMins, DIAL.handTo);
  out.append(
    svg('line', {
      class: 'hand',
      x1: hx1.toFixed(1),
      y1: hy1.toFixed(1),
      x2: hx2.toFixed(1),
      y2: hy2.toFixed(1),
      'stroke-width': 1.5,
      opacity: 0.9,
    }),
  );
  out.append(svg('circle', { class: 'hand-tip', cx: hx2.toFixed(1), cy: hy2.toFixed(1), r: 3 }));

  $('dial').replaceChildren(out);
}
