// Entry of the formula typesetter's script bundle. The build bundles it with the TeX input
// and SVG output of the pinned math package into one script that runs in a bare JavaScript
// engine (no DOM, no module loader). It defines one global function:
//
//   zdTypesetLatex(source, display) -> JSON text
//     {"ok":true,"svg":"<svg ...>"} on success;
//     {"ok":false,"parse":true,"message":"...","offset":N} for a source TeX cannot read,
//       where N is the offset in `source` at which the parser stopped;
//     {"ok":false,"parse":false,"message":"..."} for any other failure.
import {mathjax} from 'mathjax-full/js/mathjax.js';
import {TeX} from 'mathjax-full/js/input/tex.js';
import {SVG} from 'mathjax-full/js/output/svg.js';
import {liteAdaptor} from 'mathjax-full/js/adaptors/liteAdaptor.js';
import {RegisterHTMLHandler} from 'mathjax-full/js/handlers/html.js';
import TexError from 'mathjax-full/js/input/tex/TexError.js';
import 'mathjax-full/js/input/tex/base/BaseConfiguration.js';
import 'mathjax-full/js/input/tex/ams/AmsConfiguration.js';
import 'mathjax-full/js/input/tex/newcommand/NewcommandConfiguration.js';
import 'mathjax-full/js/input/tex/color/ColorConfiguration.js';
import 'mathjax-full/js/input/tex/cancel/CancelConfiguration.js';
import 'mathjax-full/js/input/tex/boldsymbol/BoldsymbolConfiguration.js';

class ParseFailure {
  constructor(message, offset) {
    this.message = message;
    this.offset = offset;
  }
}

// Nested parsers read arguments cut out of their parent's text; walk from the innermost
// parser outwards, adding where each one's text starts inside its parent's.
function failureOffset(parsers) {
  if (!parsers || parsers.length === 0) return 0;
  let offset = parsers[0].i;
  for (let k = 1; k < parsers.length; ++k) {
    const inner = parsers[k - 1].string;
    const outer = parsers[k];
    const start = outer.string.lastIndexOf(inner, Math.max(0, outer.i - inner.length));
    offset = start >= 0 ? start + offset : outer.i;
  }
  return offset;
}

const adaptor = liteAdaptor();
RegisterHTMLHandler(adaptor);
const tex = new TeX({
  packages: ['base', 'ams', 'newcommand', 'color', 'cancel', 'boldsymbol'],
  formatError(jax, err) {
    const message = String(err.message || err).replace(/\n[\s\S]*/, '');
    throw new ParseFailure(message, failureOffset(jax.parseOptions.parsers));
  },
});
const svg = new SVG({fontCache: 'local'});
const html = mathjax.document('', {InputJax: tex, OutputJax: svg});

globalThis.zdTypesetLatex = function (source, display) {
  try {
    const node = html.convert(String(source), {display: !!display, em: 16, ex: 8, containerWidth: 80 * 16});
    const inner = adaptor.firstChild(node);
    return JSON.stringify({ok: true, svg: adaptor.outerHTML(inner)});
  } catch (err) {
    if (err instanceof ParseFailure) {
      return JSON.stringify({ok: false, parse: true, message: err.message, offset: err.offset});
    }
    if (err instanceof TexError) {
      return JSON.stringify({ok: false, parse: true, message: String(err.message), offset: 0});
    }
    const text = err && err.message ? String(err.message) : String(err);
    return JSON.stringify({ok: false, parse: false, message: text});
  }
};
