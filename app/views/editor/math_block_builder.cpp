/*
 * Turns paragraphs typed "math_block" into components that show their LaTeX text as one centred,
 * left- or right-aligned formula. The builder makes a view model from the node and later a
 * component from that model; the component asks the typesetting service for an image as it is
 * constructed. What comes back sets the content kind, and layout, painting and the scroll limit
 * branch on that kind, so layout has to run again once a pending result arrives. Clicks, menu
 * choices and alignment changes leave through the two callbacks, and the component does not edit
 * the document itself.
 */
#include "views/editor/math_block_builder.h"
#include "views/editor/block_clean_menu.h"

#include "core/math/math_edit_logic.h"
#include "core/math/math_typeset_service.h"
#include "folivane/model/document_node.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPalette>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>

namespace zd {

namespace {

constexpr double kFormulaScale = 1.2;
// Applied on top of kFormulaScale: at an editor font of 16, a parse error is drawn at 0.7 × 1.2 ×
// 16 = 13.44, which mathBlockFont rounds to 13 pixels.
constexpr double kErrorScale = 0.7;
constexpr double kNearFormula = 6;

// Any language other than "zh" and "de" gets the English text, so callers need no fallback of
// their own.
QString pickMathBlockText(const QString &localeName, const char16_t *english, const char16_t *chinese,
                          const char16_t *german) {
    const QString language = mathDialogLanguage(localeName);
    if (language == u"zh") {
        return QString::fromUtf16(chinese);
    }
    if (language == u"de") {
        return QString::fromUtf16(german);
    }
    return QString::fromUtf16(english);
}

QFont mathBlockFont(double pixelSize, bool italic) {
    QFont font;
    // Qt accepts only pixel sizes above zero, so a tiny or zero size is raised to 1.
    font.setPixelSize(std::max(1, qRound(pixelSize)));
    font.setItalic(italic);
    return font;
}

} // namespace

// ---------------------------------------------------------------------------------------

MathBlockViewModel::MathBlockViewModel(QString nodeId, QString latex_, int textLength_, QString align_)
    : SingleColumnLayoutComponentViewModel(std::move(nodeId), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)),
      latex(std::move(latex_)), textLength(textLength_), align(std::move(align_)) {}

// The same four fields make up copy(), equals() and hash(). A field added to the model has to join
// all three, or a change to it could go unnoticed or equal models could hash differently.
folivane::MutableComponentViewModelPtr MathBlockViewModel::copy() const {
    return std::make_shared<MathBlockViewModel>(nodeId, latex, textLength, align);
}

bool MathBlockViewModel::equals(const folivane::SingleColumnLayoutComponentViewModel &other) const {
    const auto *math = dynamic_cast<const MathBlockViewModel *>(&other);
    return math && math->nodeId == nodeId && math->latex == latex && math->textLength == textLength &&
           math->align == align;
}

size_t MathBlockViewModel::hash() const {
    return qHashMulti(0, nodeId, latex, textLength, align);
}

// ---------------------------------------------------------------------------------------

MathBlockComponentBuilder::MathBlockComponentBuilder(MathBlockStyle style, EditMathCallback onEditMath,
                                                         SetAlignCallback onSetAlign,
                                                         std::shared_ptr<BlockSelectionContext> selectionContext)
    : m_style(std::move(style)), m_onEditMath(std::move(onEditMath)), m_onSetAlign(std::move(onSetAlign)),
      m_selectionContext(std::move(selectionContext)) {}

// Recognises a block and records its id, which createComponent() checks later. The set is mutable
// because this const method is where ids enter and leave it.
folivane::MutableComponentViewModelPtr MathBlockComponentBuilder::createViewModel(
    const folivane::MutableDocument &, const std::shared_ptr<const folivane::DocumentNode> &node) const {
    const auto paragraph = folivane::nodeAs<folivane::ParagraphNode>(node);
    if (!paragraph) {
        return nullptr;
    }
    if (paragraph->blockType() != u"math_block") {
        // A paragraph that was a math block and has since changed type loses its id here, so
        // createComponent() refuses a leftover math view model for it.
        m_nodeIds.erase(paragraph->id());
        return nullptr;
    }
    m_nodeIds.insert(paragraph->id());
    const QString &text = paragraph->text().text();
    // An empty block still counts as one character long, so that the positions before and after it
    // stay distinct.
    return std::make_shared<MathBlockViewModel>(paragraph->id(), text, std::max<int>(1, static_cast<int>(text.size())),
                                                  mathBlockAlign(paragraph->getMetadataValue(QStringLiteral("textAlign"))));
}

std::unique_ptr<folivane::Component> MathBlockComponentBuilder::createComponent(
    const folivane::SingleColumnDocumentComponentContext &context, const folivane::ComponentViewModelPtr &viewModel) const {
    const auto *math = dynamic_cast<const MathBlockViewModel *>(viewModel.get());
    // Needs an earlier createViewModel() call on this same builder: a math view model whose id was
    // not recorded here gets no component.
    if (!math || !m_nodeIds.contains(math->nodeId)) {
        return nullptr;
    }
    return std::make_unique<MathBlockSurface>(context.componentKey, *math, m_style, m_onEditMath, m_onSetAlign,
                                                m_selectionContext);
}

// ---------------------------------------------------------------------------------------

MathBlockSurfaceState::PressResult MathBlockSurfaceState::onPointerDown(Qt::MouseButtons buttons, qint64 nowMs) {
    // Left and right held together is ignored as well, and an ignored press leaves the stored time
    // untouched.
    if (buttons != Qt::MouseButtons(Qt::LeftButton)) {
        return PressResult::ignored;
    }
    // The stored time starts at 0, so with a wall-clock `nowMs` the first press is a first click.
    // After a press at time t, one at t + 399 opens the editor, while one at t + 400 is a first
    // click again.
    if (nowMs - m_lastPointerDownMs >= kDoubleClickMs) {
        m_lastPointerDownMs = nowMs;
        return PressResult::firstClick;
    }
    // Forgetting the time makes a quick third press a first click instead of opening the editor a
    // second time.
    m_lastPointerDownMs = 0;
    return PressResult::openEditor;
}

// For example "#1A2B3C" becomes "FF1A2B3C", an opaque colour. Eight digits carry their own alpha
// in front. Empty text, a lone "#", non-hexadecimal text and values beyond 32 bits give
// `fallback`.
QColor MathBlockSurfaceState::parseHexColor(const QString &text, const QColor &fallback) {
    if (text.isEmpty()) {
        return fallback;
    }
    QString digits = text;
    digits.remove(QLatin1Char('#'));
    if (digits.size() == 6) {
        digits.prepend(QStringLiteral("FF"));
    }
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok, 16);
    if (!ok || digits.isEmpty() || value > 0xFFFFFFFFULL) {
        return fallback;
    }
    return QColor::fromRgba(static_cast<QRgb>(value));
}

std::vector<MathBlockMenuEntry> MathBlockSurfaceState::menuEntries(const QString &align, const QString &localeName) {
    const QString check = QString::fromUtf16(u"\u2713");
    // Goes through the same mathBlockAlign() as the node's metadata in createViewModel(), so the
    // tick is decided on the same form of the value that the view model holds.
    const QString shown = mathBlockAlign(align);
    return {
        {QStringLiteral("edit"), 0xF097, pickMathBlockText(localeName, u"Edit", u"编辑", u"Bearbeiten"), QString()},
        {QString(), 0, QString(), QString()},
        {QStringLiteral("left"), 0xE236, pickMathBlockText(localeName, u"Align Left", u"左对齐", u"Linksbündig"),
         shown == u"left" ? check : QString()},
        {QStringLiteral("center"), 0xE234, pickMathBlockText(localeName, u"Align Center", u"居中", u"Zentriert"),
         shown == u"center" ? check : QString()},
        {QStringLiteral("right"), 0xE237, pickMathBlockText(localeName, u"Align Right", u"右对齐", u"Rechtsbündig"),
         shown == u"right" ? check : QString()},
    };
}

// ---------------------------------------------------------------------------------------

MathBlockSurface::MathBlockSurface(QString key, const MathBlockViewModel &viewModel, MathBlockStyle style,
                                       EditMathCallback onEditMath, SetAlignCallback onSetAlign,
                                       std::shared_ptr<BlockSelectionContext> selectionContext)
    : AtomicBlockComponent(std::move(key), viewModel.textLength), m_nodeId(viewModel.nodeId), m_latex(viewModel.latex), m_textLength(viewModel.textLength),
      m_align(viewModel.align), m_style(std::move(style)), m_onEditMath(std::move(onEditMath)),
      m_onSetAlign(std::move(onSetAlign)), m_selectionContext(std::move(selectionContext)) {
    const QColor ambient = QGuiApplication::palette().color(QPalette::WindowText);
    // The ink has to be settled before typeset(), which puts it into the request: the colour is
    // part of the typeset image, not applied when painting.
    m_ink = MathBlockSurfaceState::parseHexColor(m_style.inkColorHex, ambient);
    typeset();
}

MathBlockSurface::~MathBlockSurface() = default;

// Runs once, from the constructor. It ends in the hint, in a finished result taken from the cache,
// or in `pending` with a watcher that completes the work later.
void MathBlockSurface::typeset() {
    // Unicode white space only: the stored empty marker U+200B is a formula.
    const QString formula = m_latex.trimmed();
    if (formula.isEmpty()) {
        m_content = Content::hint;
        m_text = pickMathBlockText(m_style.localeName, u"Click to edit formula", u"点击编辑公式",
                                   u"Klicken, um die Formel zu bearbeiten");
        return;
    }
    MathTypesetRequest request;
    request.latex = formula;
    request.display = true;
    request.color = m_ink;
    request.fontSize = kFormulaScale * m_style.fontSize;
    request.devicePixelRatio = m_style.devicePixelRatio;
    // Shared by the cached and the awaited path, so both leave the same state. A parse error shows
    // its bare message; other errors get a localised "Error: " in front.
    const auto take = [this](const MathTypesetResult &result) {
        m_image = result.image;
        m_ascent = result.ascent;
        if (result.ok()) {
            m_content = Content::formula;
            m_text.clear();
        } else if (result.error->isParseError) {
            m_content = Content::parseError;
            m_text = result.error->text();
        } else {
            m_content = Content::otherError;
            m_text = pickMathBlockText(m_style.localeName, u"Error: ", u"错误：", u"Fehler: ") + result.error->text();
        }
    };
    MathTypesetService &typesetter = mathTypesetService();
    // A cache hit gives the first layout its final height, so the block does not pass through the
    // pending size.
    if (std::optional<MathTypesetResult> hit = typesetter.cached(request)) {
        take(*hit);
        return;
    }
    m_content = Content::pending;
    m_watcher = std::make_unique<QFutureWatcher<MathTypesetResult>>();
    // Connected before setFuture(), so that a future which is already finished still reports.
    // `this` is captured raw, which holds because the component owns the watcher and the
    // connection ends with it.
    QObject::connect(m_watcher.get(), &QFutureWatcher<MathTypesetResult>::finished, m_watcher.get(), [this, take] {
        take(m_watcher->result());
        // The pending block was laid out with a placeholder height, so the real image needs a new
        // layout and not just a repaint.
        invalidateLayout();
    });
    m_watcher->setFuture(typesetter.typeset(request));
}

QSizeF MathBlockSurface::layout(double maxWidth) {
    // Half a ruled row, or 2 pixels on unruled paper. maxScrollX() and paint() repeat this
    // formula; change all three together, or the scroll range and the clip stop matching the
    // layout.
    const double sidePadding = m_style.ruleUnit > 0 ? m_style.ruleUnit / 2 : 2;
    const double inner = std::max(0.0, maxWidth - 2 * sidePadding);
    double contentHeight = 0;
    switch (m_content) {
    case Content::formula: {
        // The image is stored in device pixels; dividing by its ratio gives layout units, so 400
        // pixels at ratio 2 take up 200.
        const QSizeF image = m_image.isNull() ? QSizeF() : QSizeF(m_image.size()) / m_image.devicePixelRatio();
        contentHeight = image.height();
        double x = (inner - image.width()) / 2;
        // With an inner width of 296 and an image 96 wide, x is 100 centred and 200 right-aligned.
        // A formula wider than the block starts at 0 whatever its alignment, since the scroll
        // offset cannot go below 0 to reach a start lying further left.
        if (m_align == u"left" || image.width() > inner) {
            x = 0;
        } else if (m_align == u"right") {
            x = inner - image.width();
        }
        m_formulaRect = QRectF(QPointF(sidePadding + x, m_style.blockMarginV + 2), image);
        break;
    }
    case Content::pending:
        // An estimate of one line at formula size, used until the result arrives.
        contentHeight = kFormulaScale * m_style.fontSize;
        m_formulaRect = QRectF();
        break;
    case Content::hint:
        contentHeight = QFontMetricsF(mathBlockFont(13, true)).height();
        m_formulaRect = QRectF();
        break;
    case Content::parseError:
        // Measured with the same font that paint() uses for this kind, as the other text kinds
        // are; a change on one side only would clip or misplace the text.
        contentHeight = QFontMetricsF(mathBlockFont(kErrorScale * kFormulaScale * m_style.fontSize, false)).height();
        m_formulaRect = QRectF();
        break;
    case Content::otherError:
        contentHeight = QFontMetricsF(QFont()).height();
        m_formulaRect = QRectF();
        break;
    }
    // Content plus 2 pixels of padding and the vertical margin on both sides: an image 30 high
    // with a margin of 4 gives 30 + 4 + 8 = 42.
    double height = contentHeight + 2 * 2 + 2 * m_style.blockMarginV;
    if (m_style.ruleUnit > 0) {
        // With a rule unit of 24, a height of 42 becomes 48. The small subtraction keeps a height
        // that is already whole rows, but a rounding error above them, from gaining an extra row.
        height = std::ceil(height / m_style.ruleUnit - 1e-9) * m_style.ruleUnit; // whole ruled lines
    }
    if (m_content == Content::formula) {
        // Rounding up to whole rows adds space, so the provisional top set above is replaced: an
        // image 30 high in a block of 48 starts at 9.
        m_formulaRect.moveTop((height - m_formulaRect.height()) / 2); // centred in the block
    }
    // A wider block or a smaller formula can leave the old offset beyond the new limit. Without a
    // formula the rectangle is empty and the offset returns to 0.
    m_scrollX = std::clamp(m_scrollX, 0.0, std::max(0.0, m_formulaRect.width() - inner));
    return finishLayout(QSizeF(maxWidth, height));
}

QRectF MathBlockSurface::contentRect() const {
    return QRectF(0, m_style.blockMarginV, m_size.width(), std::max(0.0, m_size.height() - 2 * m_style.blockMarginV));
}

// Without a selection context or its document the block reports `none`, so a builder made without
// a context still works.
BlockSelectionState MathBlockSurface::selectionState() const {
    if (!m_selectionContext || !m_selectionContext->document) {
        return BlockSelectionState::none;
    }
    return blockSelectionState(true, *m_selectionContext->document, m_nodeId, m_selectionContext->currentSelection());
}

double MathBlockSurface::maxScrollX() const {
    const double sidePadding = m_style.ruleUnit > 0 ? m_style.ruleUnit / 2 : 2;
    const double inner = std::max(0.0, m_size.width() - 2 * sidePadding);
    return m_content == Content::formula ? std::max(0.0, m_formulaRect.width() - inner) : 0.0;
}

// With a limit of 200, a step of 50 from 180 stops at 200 and answers true; the next answers
// false, which tells the caller that nothing moved. Layout is unaffected, because formulaRect()
// applies the offset when it is read.
bool MathBlockSurface::scrollBy(double dx) {
    const double next = std::clamp(m_scrollX + dx, 0.0, maxScrollX());
    if (next == m_scrollX) {
        return false;
    }
    m_scrollX = next;
    return true;
}

void MathBlockSurface::paint(QPainter &painter, const QPointF &topLeft) const {
    const QRectF box(topLeft, m_size);
    const double sidePadding = m_style.ruleUnit > 0 ? m_style.ruleUnit / 2 : 2;
    const QRectF content = box.adjusted(sidePadding, m_style.blockMarginV + 2, -sidePadding, -(m_style.blockMarginV + 2));
    if (m_style.background && m_style.background->alpha() > 0)
        painter.fillRect(box, *m_style.background);
    if (m_selectionContext) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // The fade advances only here, as the block paints. update() comes before the opacity and
        // look are read, and both calls share one `now` so that they describe the same moment.
        const bool fading = m_fade.update(selectionState(), now);
        const double opacity = m_fade.opacityAt(now);
        if (opacity > 0) {
            painter.save();
            painter.setOpacity(painter.opacity() * opacity);
            paintBlockSelection(painter, contentRect().translated(topLeft), m_fade.look(), m_selectionContext->color,
                                  kSelectionRadius);
            painter.restore();
        }
        // The flag allows one outstanding timer, however often the block paints in between. Each
        // tick clears it before asking for a new layout, so the next paint can queue another step
        // until the fade ends.
        if (fading && !m_fadeTickQueued) {
            // The next step of the fade: the block is painted again shortly.
            m_fadeTickQueued = true;
            // The timer is not tied to the component's lifetime, so the callback tests this token
            // before it touches `this`.
            std::weak_ptr<int> alive = m_alive;
            QTimer::singleShot(16, [this, alive] {
                if (alive.expired())
                    return;
                m_fadeTickQueued = false;
                invalidateLayout();
            });
        }
    }
    painter.save();
    // Widened by the 2 pixels of vertical padding but not sideways, so a scrolled formula is cut
    // at the side padding.
    painter.setClipRect(content.adjusted(0, -2, 0, 2));
    switch (m_content) {
    case Content::formula:
        if (!m_image.isNull()) {
            const QRectF target = formulaRect().translated(topLeft);
            painter.drawImage(QRectF(target.topLeft(), QSizeF(m_image.size()) / m_image.devicePixelRatio()), m_image);
        }
        break;
    case Content::pending:
        break;
    case Content::hint: {
        QColor ink = m_ink;
        ink.setAlphaF(0.4F);
        painter.setPen(ink);
        painter.setFont(mathBlockFont(13, true));
        painter.drawText(content, Qt::AlignCenter, m_text);
        break;
    }
    case Content::parseError:
    case Content::otherError:
        painter.setPen(QColor::fromRgba(kErrorColor));
        painter.setFont(m_content == Content::parseError
                            ? mathBlockFont(kErrorScale * kFormulaScale * m_style.fontSize, false)
                            : QFont());
        // Layout reserved the height of one line, so a message containing line breaks is drawn on
        // a single line.
        painter.drawText(content, Qt::AlignCenter | Qt::TextSingleLine, m_text);
        break;
    }
    painter.restore();
}

void MathBlockSurface::openMathEditor(const QRectF &globalRect) const {
    // An empty rectangle gives the dialog nothing to anchor to, so the request is dropped.
    if (globalRect.isEmpty() || !m_onEditMath) {
        return;
    }
    m_onEditMath(m_nodeId, m_latex, globalRect);
}

// The ids pass through unchanged, because runMenuEntry() later receives the chosen one. An entry
// with an empty id becomes a separator.
std::vector<BlockMenuItem> MathBlockSurface::blockMenuItems(const QString &align, const QString &localeName,
                                                              bool rightToLeft) {
    std::vector<BlockMenuItem> items;
    for (const MathBlockMenuEntry &entry : MathBlockSurfaceState::menuEntries(align, localeName)) {
        if (entry.id.isEmpty()) {
            items.push_back(BlockMenuItem::separator());
            continue;
        }
        BlockMenuItem item;
        item.id = entry.id;
        item.icon = int(entry.icon);
        // A mirrored "align left" glyph is the "align right" one, and the other way round.
        if (rightToLeft && (entry.id == u"left" || entry.id == u"right"))
            item.icon = entry.id == u"left" ? 0xE237 : 0xE236;
        item.label = entry.label;
        if (!entry.trailing.isEmpty())
            item.trailing = entry.trailing;
        items.push_back(std::move(item));
    }
    return items;
}

QColor MathBlockSurface::surfaceColor() const {
    return MathBlockSurfaceState::parseHexColor(m_style.paperColorHex, QGuiApplication::palette().color(QPalette::Base));
}

// The menu can outlive this component, so the handler holds a weak token and tests it before using
// `self`. `globalRect` is called when the choice is made, not when the menu opens, so the dialog
// is anchored where the block is by then.
QWidget *MathBlockSurface::showBlockMenu(QWidget *context, QPointF globalPosition,
                                           std::function<QRectF()> globalRect) const {
    std::weak_ptr<int> alive = m_alive;
    const MathBlockSurface *self = this;
    const bool rightToLeft = context ? context->layoutDirection() == Qt::RightToLeft : QGuiApplication::isRightToLeft();
    return openBlockCleanMenu(context, m_ink, blockMenuItems(m_align, m_style.localeName, rightToLeft), surfaceColor(),
                              globalPosition,
                              [alive, self, globalRect = std::move(globalRect)](std::optional<QString> chosen) {
                                  if (!chosen || alive.expired())
                                      return;
                                  // Without a `globalRect` function the rectangle is empty: "edit"
                                  // then does nothing, while alignment choices still go through.
                                  self->runMenuEntry(*chosen, globalRect ? globalRect() : QRectF());
                              });
}

void MathBlockSurface::runMenuEntry(const QString &id, const QRectF &globalRect) const {
    if (id == u"edit") {
        openMathEditor(globalRect);
    } else if (!id.isEmpty() && m_onSetAlign) {
        // Any id other than "edit" is passed on as an alignment, so a new menu entry needs its own
        // branch before this one. m_align is left as it is; the callback carries the change.
        m_onSetAlign(m_nodeId, id);
    }
}

} // namespace zd
