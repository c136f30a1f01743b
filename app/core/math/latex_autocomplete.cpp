/*
 * Keeps a fixed list of LaTeX commands and answers prefix searches over it. The rows are
 * compile-time literals, which buildAutocompleteTable() turns into QString entries; entries() runs
 * that conversion on first use and keeps the result, and suggest() scans it and copies out the
 * matches. Nothing sorts or ranks along the way, so the place of a row in the table is its place
 * in the suggestions. Templates mark their gaps with U+2B1A, the same character as
 * kLatexPlaceholder, so the slot searches in latex_placeholder.cpp can find them in inserted text.
 */
#include "core/math/latex_autocomplete.h"

namespace zd {

namespace {

// One table row as bare pointers to literals, which lets the whole table be constexpr; a QString
// member would need building at run time. The literals end in a null character, and the conversion
// relies on that because it passes no length.
struct RawAutocompleteEntry {
    // Written with its backslash, which suggest() skips when it compares. Case is part of the
    // command: \pi and \Pi are separate rows with different previews, although a search for "pi"
    // finds both.
    const char16_t *command;
    // A string and not a single character, since some renditions need more than one code unit:
    // \mathbb shows a letter outside the 16-bit range (a surrogate pair), \overline an x plus a
    // combining mark, and \limsup two words.
    const char16_t *preview;
    // Set where the command takes arguments or a closing partner, as in \sqrt{⬚} or \lfloor ⬚
    // \rfloor. A gap has to be U+2B1A itself, because a similar-looking box would not be found as
    // a slot.
    const char16_t *insertText; // nullptr: the command itself
    // Not a key: \le and \leq share "Less or equal", and \to and \rightarrow share "Right arrow".
    // suggest() does not search it, so typing "less" will not find \le.
    const char16_t *description;
};

// clang-format off
constexpr RawAutocompleteEntry kRawAutocompleteTable[] = {
    {u"\\frac", u"a⁄b", u"\\frac{⬚}{⬚}", u"Fraction"},
    {u"\\cfrac", u"a⫽b", u"\\cfrac{⬚}{⬚}", u"Continued fraction"},
    {u"\\dfrac", u"a⁄b", u"\\dfrac{⬚}{⬚}", u"Display fraction"},
    {u"\\tfrac", u"a⁄b", u"\\tfrac{⬚}{⬚}", u"Text fraction"},
    {u"\\sqrt", u"√", u"\\sqrt{⬚}", u"Square root"},
    {u"\\binom", u"C(n,k)", u"\\binom{⬚}{⬚}", u"Binomial coefficient"},
    {u"\\alpha", u"α", nullptr, u"Alpha"},
    {u"\\beta", u"β", nullptr, u"Beta"},
    {u"\\gamma", u"γ", nullptr, u"Gamma"},
    {u"\\delta", u"δ", nullptr, u"Delta"},
    {u"\\epsilon", u"ϵ", nullptr, u"Epsilon"},
    {u"\\varepsilon", u"ε", nullptr, u"Epsilon (variant)"},
    {u"\\zeta", u"ζ", nullptr, u"Zeta"},
    {u"\\eta", u"η", nullptr, u"Eta"},
    {u"\\theta", u"θ", nullptr, u"Theta"},
    {u"\\vartheta", u"ϑ", nullptr, u"Theta (variant)"},
    {u"\\iota", u"ι", nullptr, u"Iota"},
    {u"\\kappa", u"κ", nullptr, u"Kappa"},
    {u"\\lambda", u"λ", nullptr, u"Lambda"},
    {u"\\mu", u"μ", nullptr, u"Mu"},
    {u"\\nu", u"ν", nullptr, u"Nu"},
    {u"\\xi", u"ξ", nullptr, u"Xi"},
    {u"\\pi", u"π", nullptr, u"Pi"},
    {u"\\rho", u"ρ", nullptr, u"Rho"},
    {u"\\sigma", u"σ", nullptr, u"Sigma"},
    {u"\\tau", u"τ", nullptr, u"Tau"},
    {u"\\upsilon", u"υ", nullptr, u"Upsilon"},
    {u"\\phi", u"ϕ", nullptr, u"Phi"},
    {u"\\varphi", u"φ", nullptr, u"Phi (variant)"},
    {u"\\chi", u"χ", nullptr, u"Chi"},
    {u"\\psi", u"ψ", nullptr, u"Psi"},
    {u"\\omega", u"ω", nullptr, u"Omega"},
    {u"\\Gamma", u"Γ", nullptr, u"Gamma (upper)"},
    {u"\\Delta", u"Δ", nullptr, u"Delta (upper)"},
    {u"\\Theta", u"Θ", nullptr, u"Theta (upper)"},
    {u"\\Lambda", u"Λ", nullptr, u"Lambda (upper)"},
    {u"\\Xi", u"Ξ", nullptr, u"Xi (upper)"},
    {u"\\Pi", u"Π", nullptr, u"Pi (upper)"},
    {u"\\Sigma", u"Σ", nullptr, u"Sigma (upper)"},
    {u"\\Phi", u"Φ", nullptr, u"Phi (upper)"},
    {u"\\Psi", u"Ψ", nullptr, u"Psi (upper)"},
    {u"\\Omega", u"Ω", nullptr, u"Omega (upper)"},
    {u"\\sum", u"∑", u"\\sum_{⬚}^{⬚}", u"Summation"},
    {u"\\prod", u"∏", u"\\prod_{⬚}^{⬚}", u"Product"},
    {u"\\coprod", u"∐", u"\\coprod_{⬚}^{⬚}", u"Coproduct"},
    {u"\\int", u"∫", u"\\int_{⬚}^{⬚}", u"Integral"},
    {u"\\iint", u"∬", nullptr, u"Double integral"},
    {u"\\iiint", u"∭", nullptr, u"Triple integral"},
    {u"\\oint", u"∮", nullptr, u"Contour integral"},
    {u"\\bigcup", u"⋃", u"\\bigcup_{⬚}^{⬚}", u"Big union"},
    {u"\\bigcap", u"⋂", u"\\bigcap_{⬚}^{⬚}", u"Big intersection"},
    {u"\\le", u"≤", nullptr, u"Less or equal"},
    {u"\\leq", u"≤", nullptr, u"Less or equal"},
    {u"\\ge", u"≥", nullptr, u"Greater or equal"},
    {u"\\geq", u"≥", nullptr, u"Greater or equal"},
    {u"\\ne", u"≠", nullptr, u"Not equal"},
    {u"\\neq", u"≠", nullptr, u"Not equal"},
    {u"\\approx", u"≈", nullptr, u"Approximately"},
    {u"\\sim", u"∼", nullptr, u"Similar"},
    {u"\\cong", u"≅", nullptr, u"Congruent"},
    {u"\\equiv", u"≡", nullptr, u"Equivalent"},
    {u"\\propto", u"∝", nullptr, u"Proportional"},
    {u"\\ll", u"≪", nullptr, u"Much less than"},
    {u"\\gg", u"≫", nullptr, u"Much greater than"},
    {u"\\perp", u"⊥", nullptr, u"Perpendicular"},
    {u"\\parallel", u"∥", nullptr, u"Parallel"},
    {u"\\in", u"∈", nullptr, u"Element of"},
    {u"\\notin", u"∉", nullptr, u"Not element of"},
    {u"\\subset", u"⊂", nullptr, u"Subset"},
    {u"\\supset", u"⊃", nullptr, u"Superset"},
    {u"\\subseteq", u"⊆", nullptr, u"Subset or equal"},
    {u"\\supseteq", u"⊇", nullptr, u"Superset or equal"},
    {u"\\cup", u"∪", nullptr, u"Union"},
    {u"\\cap", u"∩", nullptr, u"Intersection"},
    {u"\\setminus", u"∖", nullptr, u"Set minus"},
    {u"\\emptyset", u"∅", nullptr, u"Empty set"},
    {u"\\mathbb", u"𝔸", u"\\mathbb{⬚}", u"Blackboard bold"},
    {u"\\land", u"∧", nullptr, u"Logical and"},
    {u"\\lor", u"∨", nullptr, u"Logical or"},
    {u"\\lnot", u"¬", nullptr, u"Logical not"},
    {u"\\forall", u"∀", nullptr, u"For all"},
    {u"\\exists", u"∃", nullptr, u"Exists"},
    {u"\\implies", u"⟹", nullptr, u"Implies"},
    {u"\\iff", u"⟺", nullptr, u"If and only if"},
    {u"\\therefore", u"∴", nullptr, u"Therefore"},
    {u"\\because", u"∵", nullptr, u"Because"},
    {u"\\to", u"→", nullptr, u"Right arrow"},
    {u"\\rightarrow", u"→", nullptr, u"Right arrow"},
    {u"\\leftarrow", u"←", nullptr, u"Left arrow"},
    {u"\\leftrightarrow", u"↔", nullptr, u"Left-right arrow"},
    {u"\\Rightarrow", u"⇒", nullptr, u"Double right arrow"},
    {u"\\Leftarrow", u"⇐", nullptr, u"Double left arrow"},
    {u"\\Leftrightarrow", u"⇔", nullptr, u"Double left-right"},
    {u"\\mapsto", u"↦", nullptr, u"Maps to"},
    {u"\\uparrow", u"↑", nullptr, u"Up arrow"},
    {u"\\downarrow", u"↓", nullptr, u"Down arrow"},
    {u"\\xrightarrow", u"x→", u"\\xrightarrow{⬚}", u"Extensible right arrow"},
    {u"\\xleftarrow", u"←x", u"\\xleftarrow{⬚}", u"Extensible left arrow"},
    {u"\\hookrightarrow", u"↪", nullptr, u"Hooked right arrow"},
    {u"\\lim", u"lim", u"\\lim_{⬚}", u"Limit"},
    {u"\\limsup", u"lim sup", u"\\limsup_{⬚}", u"Limit superior"},
    {u"\\liminf", u"lim inf", u"\\liminf_{⬚}", u"Limit inferior"},
    {u"\\partial", u"∂", nullptr, u"Partial"},
    {u"\\nabla", u"∇", nullptr, u"Nabla / gradient"},
    {u"\\max", u"max", nullptr, u"Maximum"},
    {u"\\min", u"min", nullptr, u"Minimum"},
    {u"\\sup", u"sup", nullptr, u"Supremum"},
    {u"\\inf", u"inf", nullptr, u"Infimum"},
    {u"\\det", u"det", nullptr, u"Determinant"},
    {u"\\dim", u"dim", nullptr, u"Dimension"},
    {u"\\ker", u"ker", nullptr, u"Kernel"},
    {u"\\log", u"log", nullptr, u"Logarithm"},
    {u"\\ln", u"ln", nullptr, u"Natural log"},
    {u"\\exp", u"exp", nullptr, u"Exponential"},
    {u"\\sin", u"sin", nullptr, u"Sine"},
    {u"\\cos", u"cos", nullptr, u"Cosine"},
    {u"\\tan", u"tan", nullptr, u"Tangent"},
    {u"\\cot", u"cot", nullptr, u"Cotangent"},
    {u"\\sec", u"sec", nullptr, u"Secant"},
    {u"\\csc", u"csc", nullptr, u"Cosecant"},
    {u"\\arcsin", u"arcsin", nullptr, u"Arcsine"},
    {u"\\arccos", u"arccos", nullptr, u"Arccosine"},
    {u"\\arctan", u"arctan", nullptr, u"Arctangent"},
    {u"\\sinh", u"sinh", nullptr, u"Hyperbolic sine"},
    {u"\\cosh", u"cosh", nullptr, u"Hyperbolic cosine"},
    {u"\\tanh", u"tanh", nullptr, u"Hyperbolic tangent"},
    {u"\\hat", u"â", u"\\hat{⬚}", u"Hat accent"},
    {u"\\bar", u"ā", u"\\bar{⬚}", u"Bar accent"},
    {u"\\vec", u"→a", u"\\vec{⬚}", u"Vector arrow"},
    {u"\\dot", u"ȧ", u"\\dot{⬚}", u"Dot accent"},
    {u"\\ddot", u"ä", u"\\ddot{⬚}", u"Double dot"},
    {u"\\tilde", u"ã", u"\\tilde{⬚}", u"Tilde accent"},
    {u"\\widehat", u"ŵ", u"\\widehat{⬚}", u"Wide hat"},
    {u"\\widetilde", u"~w", u"\\widetilde{⬚}", u"Wide tilde"},
    {u"\\overline", u"x\u0304", u"\\overline{⬚}", u"Overline"},
    {u"\\underline", u"x\u0332", u"\\underline{⬚}", u"Underline"},
    {u"\\overbrace", u"⏞", u"\\overbrace{⬚}^{⬚}", u"Over-brace"},
    {u"\\underbrace", u"⏟", u"\\underbrace{⬚}_{⬚}", u"Under-brace"},
    {u"\\left", u"(", u"\\left( ⬚ \\right)", u"Auto-sized delimiter"},
    {u"\\right", u")", u"\\right)", u"Right delimiter"},
    {u"\\langle", u"⟨", u"\\langle ⬚ \\rangle", u"Angle bracket"},
    {u"\\rangle", u"⟩", nullptr, u"Right angle bracket"},
    {u"\\lfloor", u"⌊", u"\\lfloor ⬚ \\rfloor", u"Floor"},
    {u"\\lceil", u"⌈", u"\\lceil ⬚ \\rceil", u"Ceiling"},
    {u"\\begin", u"env", u"\\begin{⬚} ⬚ \\end{⬚}", u"Environment"},
    {u"\\text", u"text", u"\\text{⬚}", u"Text mode"},
    {u"\\mathrm", u"rm", u"\\mathrm{⬚}", u"Roman text"},
    {u"\\mathbf", u"bf", u"\\mathbf{⬚}", u"Bold math"},
    {u"\\mathit", u"it", u"\\mathit{⬚}", u"Italic math"},
    {u"\\mathcal", u"𝒜", u"\\mathcal{⬚}", u"Calligraphic"},
    {u"\\mathfrak", u"𝔄", u"\\mathfrak{⬚}", u"Fraktur"},
    {u"\\infty", u"∞", nullptr, u"Infinity"},
    {u"\\pm", u"±", nullptr, u"Plus-minus"},
    {u"\\mp", u"∓", nullptr, u"Minus-plus"},
    {u"\\times", u"×", nullptr, u"Times"},
    {u"\\div", u"÷", nullptr, u"Division"},
    {u"\\cdot", u"·", nullptr, u"Center dot"},
    {u"\\cdots", u"⋯", nullptr, u"Center dots"},
    {u"\\ldots", u"…", nullptr, u"Low dots"},
    {u"\\vdots", u"⋮", nullptr, u"Vertical dots"},
    {u"\\ddots", u"⋱", nullptr, u"Diagonal dots"},
    {u"\\oplus", u"⊕", nullptr, u"Direct sum"},
    {u"\\otimes", u"⊗", nullptr, u"Tensor product"},
    {u"\\star", u"⋆", nullptr, u"Star"},
    {u"\\circ", u"∘", nullptr, u"Composition"},
    {u"\\dagger", u"†", nullptr, u"Dagger"},
    {u"\\hbar", u"ℏ", nullptr, u"H-bar"},
    {u"\\ell", u"ℓ", nullptr, u"Script l"},
    {u"\\aleph", u"ℵ", nullptr, u"Aleph"},
    {u"\\angle", u"∠", nullptr, u"Angle"},
    {u"\\triangle", u"△", nullptr, u"Triangle"},
    {u"\\square", u"□", nullptr, u"Square"},
    {u"\\quad", u"  ", nullptr, u"Quad space"},
    {u"\\qquad", u"    ", nullptr, u"Double quad space"},
    {u"\\color", u"color", u"\\color{⬚}{⬚}", u"Colored text"},
    {u"\\boxed", u"☐", u"\\boxed{⬚}", u"Boxed expression"},
    {u"\\cancel", u"⊘", u"\\cancel{⬚}", u"Cancel / strike"},
};
// clang-format on

QList<AutocompleteEntry> buildAutocompleteTable() {
    QList<AutocompleteEntry> table;
    // The row count is known beforehand, so one allocation holds the list; the cast is there
    // because std::size is unsigned and Qt sizes are signed.
    table.reserve(static_cast<qsizetype>(std::size(kRawAutocompleteTable)));
    for (const RawAutocompleteEntry &raw : kRawAutocompleteTable) {
        const QString command = QString::fromUtf16(raw.command);
        // The values go in by position, in the order AutocompleteEntry declares its fields. All
        // four are QString, so a swapped pair would still compile and show up only as wrong text
        // in the list. A null insertText must be caught here, or the entry would insert nothing:
        // \alpha gets "\alpha", while \frac keeps its own "\frac{⬚}{⬚}".
        table.append(AutocompleteEntry{command, QString::fromUtf16(raw.preview),
                                       raw.insertText ? QString::fromUtf16(raw.insertText) : command,
                                       QString::fromUtf16(raw.description)});
    }
    return table;
}

} // namespace

// The static local is built by the first call, and C++ guarantees a single initialisation even if
// two threads arrive together. Later calls hand out the same list, so references to it and its
// entries stay valid until static objects are destroyed at program exit.
const QList<AutocompleteEntry> &LatexAutocompleteService::entries() {
    static const QList<AutocompleteEntry> table = buildAutocompleteTable();
    return table;
}

// The prefix has to come without its backslash, the form autocompletePrefixBefore() returns; "\fr"
// would match nothing because the backslash is removed from the command side only. Matching is by
// prefix and not by substring, so "frac" finds \frac but not \cfrac or \dfrac.
QList<AutocompleteEntry> LatexAutocompleteService::suggest(const QString &prefix) {
    QList<AutocompleteEntry> kept;
    // Every string starts with the empty string, so without this check a bare backslash with no
    // letters yet would bring up the whole table.
    if (prefix.isEmpty()) {
        return kept;
    }
    // Lowered once before the loop, as it is the same for every entry. QString::toLower() does not
    // follow the system locale, so "I" becomes "i" under Turkish settings too and "IN" still finds
    // \in.
    const QString wanted = prefix.toLower();
    // The scan has to run to the end, since matches need not be neighbours: "le" gives \le and
    // \leq from the relations, then four arrows from \leftarrow to \Leftrightarrow, and last \left
    // from the delimiters much further down.
    for (const AutocompleteEntry &entry : entries()) {
        // A view onto the entry's own characters, so dropping the backslash below only moves the
        // start and copies nothing. It stays valid because the entry lives in the static table.
        QStringView name(entry.command);
        if (name.startsWith(QLatin1Char('\\'))) {
            name = name.mid(1);
        }
        // Both sides are lower case here, which is why "ga" and "GA" alike give \gamma followed by
        // \Gamma. The user's capitals therefore do not move the capital letter to the front.
        if (name.toString().toLower().startsWith(wanted)) {
            // Appends a copy, so the caller may change or keep its list without touching the
            // table; the strings are implicitly shared, which keeps the copy cheap.
            kept.append(entry);
        }
    }
    // Empty when nothing matches, which a caller cannot tell apart from the empty-prefix case.
    return kept;
}

} // namespace zd
