// Markup by construction. Pages build their views with the `html` tagged template: every value
// interpolated into it is escaped for where it stands, so a buyer's name, a message, a rule text
// or a core error text can never become markup. Only results of `html` and `raw` pass through
// unchanged: `raw` marks markup that our own code built (an icon, a fixed fragment).

const MARKUP = Symbol('markup');

class Markup {
  constructor(text) {
    this[MARKUP] = text;
    Object.freeze(this);
  }
  toString() {
    return this[MARKUP];
  }
}

export function isMarkup(value) {
  return value instanceof Markup;
}

// Markup our code built; never pass it text that came from outside.
export function raw(text) {
  return new Markup(text == null ? '' : String(text));
}

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

// The five characters that can end a text or an attribute value; a missing value is empty.
export function escapeHtml(value) {
  if (value == null) return '';
  return String(value).replace(/[&<>"']/g, (c) => ESCAPES[c]);
}

// Attributes whose value is followed as an address.
const URL_ATTRIBUTES = new Set(['href', 'src', 'action', 'formaction', 'xlink:href', 'poster', 'cite', 'srcset']);

// Addresses that would run code when followed. Browsers skip control characters and white
// space inside the scheme, so those are dropped before looking.
function isScriptUrl(text) {
  const scheme = text.replace(/[\u0000-\u0020\u007f-\u009f]/g, '').toLowerCase();
  return scheme.startsWith('javascript:') || scheme.startsWith('vbscript:');
}

// Where an interpolation stands, found by reading the template's fixed parts.
const TEXT = 0;
const TAG = 1; // inside a start tag, between attributes
const UNQUOTED = 2; // right after `name=`
const QUOTED = 3; // inside a quoted attribute value

function scan(part, state) {
  let { context, quote, attribute } = state;
  let name = '';
  for (let i = 0; i < part.length; i += 1) {
    const c = part[i];
    if (context === TEXT) {
      if (c === '<' && /[a-zA-Z]/.test(part[i + 1] || '')) {
        context = TAG;
        // Skip the tag name so it is not read as an attribute.
        while (i + 1 < part.length && /[^\s/>]/.test(part[i + 1])) i += 1;
        name = '';
      }
    } else if (context === TAG) {
      if (c === '>') {
        context = TEXT;
      } else if (c === '=') {
        attribute = name.toLowerCase();
        context = UNQUOTED;
      } else if (/\s|\//.test(c)) {
        name = '';
      } else {
        name += c;
      }
    } else if (context === UNQUOTED) {
      if (c === '"' || c === "'") {
        quote = c;
        context = QUOTED;
      } else if (!/\s/.test(c)) {
        // An unquoted value written in the fixed part; it ends at white space or '>'.
        while (i + 1 < part.length && /[^\s>]/.test(part[i + 1])) i += 1;
        context = TAG;
        name = '';
      }
    } else if (context === QUOTED) {
      if (c === quote) {
        context = TAG;
        name = '';
      }
    }
  }
  return { context, quote, attribute };
}

function flatten(value, out) {
  if (Array.isArray(value)) {
    for (const item of value) flatten(item, out);
  } else if (value != null && value !== false) {
    out.push(value);
  }
  return out;
}

function textValue(items) {
  return items.map((item) => (isMarkup(item) ? item[MARKUP] : escapeHtml(item))).join('');
}

// An attribute value is always text: markup given there is escaped like any other value.
function attributeValue(items, attribute) {
  const text = items.map((item) => String(item)).join('');
  if (URL_ATTRIBUTES.has(attribute) && isScriptUrl(text)) return '';
  return escapeHtml(text);
}

// Between attributes only markup of our own, or bare attribute names such as `checked`.
function tagValue(items) {
  return items
    .map((item) => {
      if (isMarkup(item)) return item[MARKUP];
      const text = String(item);
      for (const word of text.split(/\s+/).filter(Boolean)) {
        if (!/^[a-z][a-z0-9-]*$/i.test(word) || /^on/i.test(word)) {
          throw new TypeError(`html: not an attribute name: ${JSON.stringify(text)}`);
        }
      }
      return text;
    })
    .join(' ');
}

export function html(strings, ...values) {
  let state = { context: TEXT, quote: '"', attribute: '' };
  let out = '';
  for (let i = 0; i < strings.length; i += 1) {
    out += strings[i];
    if (i === values.length) break;
    state = scan(strings[i], state);
    const items = flatten(values[i], []);
    if (state.context === TEXT) {
      out += textValue(items);
    } else if (state.context === QUOTED) {
      out += attributeValue(items, state.attribute);
    } else if (state.context === UNQUOTED) {
      out += `"${attributeValue(items, state.attribute)}"`;
      state = { ...state, context: TAG };
    } else {
      out += tagValue(items);
    }
  }
  return new Markup(out);
}
