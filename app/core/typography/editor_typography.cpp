/*
 * Fits editor blocks to the rows of ruled paper by rounding their heights up to whole rule units.
 * The wrapper functions read an EditorTypography and either return the child as it came or put it
 * in a RuleUnitSnapper, which does the rounding and placing at layout. An image with a caption can
 * instead get a LayoutHeightReporter, which publishes the image's height through a shared
 * HeightNotifier; a snapper given that notifier as its leading rounds the two heights as one. Such
 * a height arrives in the middle of a layout pass, so the snapper asks for its new layout from a
 * later event loop turn. The heading ratios and the builder for empty paragraphs complete the row
 * fitting.
 */
#include "core/typography/editor_typography.h"

#include "core/typography/block_rhythm.h"

#include "folivane/layout/paragraph_component.h"
#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"

#include <QCoreApplication>
#include <QTimer>

#include <cmath>

namespace zd {

// Image and caption get the same notifier whichever asks first. It starts without a value, which a
// snapper reads as a leading of 0.
std::shared_ptr<HeightNotifier> ImageCaptionPairHeights::sinkFor(const QString &captionNodeId) {
    auto &sink = m_sinks[captionNodeId];
    if (!sink) sink = std::make_shared<HeightNotifier>();
    return sink;
}

// EditorTypographyScope::set relies on this to decide whether to notify, so a field left out here
// could change without any listener hearing of it.
bool EditorTypography::operator==(const EditorTypography &o) const {
    return fontSize == o.fontSize && lineHeight == o.lineHeight && ruledPaper == o.ruledPaper &&
           paperColor.rgba() == o.paperColor.rgba() && inkColor.rgba() == o.inkColor.rgba() && ruleUnit == o.ruleUnit &&
           headerHeight == o.headerHeight && captionHeights == o.captionHeights && inkLayoutLocked == o.inkLayoutLocked &&
           unifiedSpacing == o.unifiedSpacing && headerOnRhythm == o.headerOnRhythm && ruleLineOffset == o.ruleLineOffset;
}

// For a baseline at 20 and a body size of 16 the line sits at 22.72 with unified spacing and at
// 21.92 without.
double ruleLineOffsetFor(double baseline, double scaledBodySize, bool unifiedSpacing) {
    return baseline + scaledBodySize * (unifiedSpacing ? 0.17 : 0.12);
}

// The value is stored before notifying, so a listener that calls get() sees the new one.
void EditorTypographyScope::set(std::optional<EditorTypography> typography) {
    if (typography == m_value) return;
    m_value = std::move(typography);
    notify();
}

// With a leading, the sum is rounded and the leading taken off again: height 30, leading 100 and
// unit 24 give 130, then 144, so 44 is returned. Without one, 30 becomes 48. A unit of 0 or less
// leaves the height as it is.
double snapToRuleUnit(double height, double ruleUnit, double leading) {
    if (leading > 0) {
        double t = height + leading;
        if (ruleUnit > 0 && t > 0) t = std::ceil(t / ruleUnit) * ruleUnit;
        return t - leading;
    }
    if (ruleUnit > 0 && height > 0) return std::ceil(height / ruleUnit) * ruleUnit;
    return height;
}

// An inset of 30 with a unit of 24 lies 6 past a line, so the shift is 18 and the content lands at
// 48. No inset, or a unit that is not above 0, gives no shift.
double ruleInsetShift(std::optional<double> contentInset, double ruleUnit) {
    if (!contentInset || !(ruleUnit > 0)) return 0;
    const auto positiveMod = [](double a, double m) {
        // fmod keeps the sign of its first argument, so a negative inset needs one unit added to
        // fall in the range from 0 to m.
        const double r = std::fmod(a, m);
        return r < 0 ? r + m : r;
    };
    const double s = positiveMod(ruleUnit - positiveMod(*contentInset, ruleUnit), ruleUnit);
    // A shift within 0.01 of 0 or of a full unit is rounding noise. Kept, a value such as 23.995
    // would push the block down by almost a whole row.
    return s >= 0.01 && s <= ruleUnit - 0.01 ? s : 0.0;
}

// ---- rule-unit box

RuleUnitSnapper::RuleUnitSnapper(QString key, std::unique_ptr<folivane::Component> child, Options options)
    : BlockBox(std::move(key), std::move(child)), m_options(std::move(options)),
      m_alive(std::make_shared<RuleUnitSnapper *>(this)) {
    // The callback captures this, so the registration has to be removed before the box dies or
    // follows another notifier.
    if (m_options.leading)
        m_leadingListener = m_options.leading->addListener([this] { onLeadingChanged(); });
}

// The notifier is shared and can outlive the box, so the listener is removed here. Clearing the
// holder makes a timer call that is still pending do nothing.
RuleUnitSnapper::~RuleUnitSnapper() {
    *m_alive = nullptr;
    if (m_options.leading) m_options.leading->removeListener(m_leadingListener);
}

void RuleUnitSnapper::setLeading(std::shared_ptr<HeightNotifier> leading) {
    if (leading == m_options.leading) return;
    if (m_options.leading) m_options.leading->removeListener(m_leadingListener);
    m_options.leading = std::move(leading);
    // The listener id belongs to the notifier just stored; it must be replaced together with it,
    // or a later removal would use the wrong id.
    m_leadingListener = m_options.leading ? m_options.leading->addListener([this] { onLeadingChanged(); }) : 0;
    requestLayout();
}

void RuleUnitSnapper::onLeadingChanged() {
    // The image above writes its height while the frame is laid out: the caption's rows are
    // redone only after that frame.
    QTimer::singleShot(0, QCoreApplication::instance(), [alive = std::weak_ptr<RuleUnitSnapper *>(m_alive)] {
        const auto holder = alive.lock();
        if (holder && *holder) (*holder)->requestLayout();
    });
}

// Lays out the child first, then rounds its height together with the inset shift, so the box ends
// on a row. A child of 30 with a shift of 18 and a unit of 24 gives a box of 48.
QSizeF RuleUnitSnapper::layout(double maxWidth) {
    const double unit = m_options.ruleUnit;
    const QSizeF childSize = child().layout(maxWidth);
    const double h = childSize.height();
    const double s = ruleInsetShift(m_options.contentInset, unit);
    const double leading = m_options.leading && m_options.leading->value() ? *m_options.leading->value() : 0.0;
    const double boxHeight = snapToRuleUnit(h + s, unit, leading);
    double top = s;
    // Stretch is tested first and so overrides bottom and center. Those two replace the inset
    // shift: a child of 30 in a box of 48 starts at 18 when aligned to the bottom and at 9 when
    // centered.
    if (m_options.stretch && boxHeight - s > h + 0.01)
        top = s;
    else if (m_options.alignBottom)
        top = std::max(0.0, boxHeight - h);
    else if (m_options.center)
        top = std::max(0.0, (boxHeight - h) / 2);
    setChildOrigin(QPointF(0, top));
    m_size = QSizeF(childSize.width(), boxHeight);
    return m_size;
}

// ---- height reporter

LayoutHeightReporter::LayoutHeightReporter(QString key, std::unique_ptr<folivane::Component> child,
                                           std::shared_ptr<HeightNotifier> sink)
    : BlockBox(std::move(key), std::move(child)), m_sink(std::move(sink)) {}

// A leading of 0 makes snapToRuleUnit round the follower's height on its own again.
LayoutHeightReporter::~LayoutHeightReporter() {
    if (m_sink) m_sink->setValue(0.0);
}

QSizeF LayoutHeightReporter::layout(double maxWidth) {
    m_size = child().layout(maxWidth);
    setChildOrigin(QPointF(0, 0));
    m_laidOut = true;
    // This notifies in the middle of layout, which is why RuleUnitSnapper defers its answer. An
    // unchanged height notifies nobody, so repeated layouts settle.
    if (m_sink) m_sink->setValue(m_size.height());
    return m_size;
}

// The old sink is set to 0 so that its follower stops counting this block. The new one gets the
// last height at once, because no layout is requested here; before the first layout there is no
// height to publish.
void LayoutHeightReporter::setSink(std::shared_ptr<HeightNotifier> sink) {
    if (sink == m_sink) return;
    if (m_sink) m_sink->setValue(0.0);
    m_sink = std::move(sink);
    if (m_sink && m_laidOut) m_sink->setValue(m_size.height());
}

// ---- choosing the snap

std::unique_ptr<folivane::Component> snapBlockToRuleUnit(const EditorTypography *typography,
                                                         std::unique_ptr<folivane::Component> child, bool alignBottom,
                                                         std::shared_ptr<HeightNotifier> leading, RuleFill unifiedFill) {
    if (!typography || !typography->ruledPaper || !(typography->ruleUnit > 0)) return child;
    // The caller's fill counts only with unified spacing on an unlocked layout. alignBottom
    // applies in either case.
    const RuleFill fill = typography->unifiedSpacing && typography->alignsToRule() ? unifiedFill : RuleFill::top;
    RuleUnitSnapper::Options options;
    options.ruleUnit = typography->ruleUnit;
    options.leading = std::move(leading);
    options.alignBottom = alignBottom || fill == RuleFill::bottom;
    options.center = fill == RuleFill::center;
    options.stretch = fill == RuleFill::stretch;
    // The key is read before the call because argument evaluation order is not fixed: the child
    // could already be moved from when its key was asked for.
    QString key = child->key();
    return std::make_unique<RuleUnitSnapper>(std::move(key), std::move(child), std::move(options));
}

std::unique_ptr<folivane::Component> alignBlockToRule(const EditorTypography *typography,
                                                      std::unique_ptr<folivane::Component> child, bool center,
                                                      std::optional<double> contentInset) {
    // Stricter than the test in snapBlockToRuleUnit: a locked ink layout also leaves the child
    // unwrapped.
    if (!typography || !typography->alignsToRule()) return child;
    RuleUnitSnapper::Options options;
    options.ruleUnit = typography->ruleUnit;
    options.center = center;
    options.contentInset = contentInset;
    QString key = child->key();
    return std::make_unique<RuleUnitSnapper>(std::move(key), std::move(child), std::move(options));
}

// With unified spacing in force the image is centered in rows of its own, and without a caption it
// is snapped at the top. With a caption it keeps its height and only reports it: for an image of
// 100, a caption of 30 and a unit of 24, a caption snapper following that height takes 44, and the
// pair fills 144.
std::unique_ptr<folivane::Component> snapImageBlockToRuleUnit(const EditorTypography *typography,
                                                              std::unique_ptr<folivane::Component> image,
                                                              const std::optional<QString> &captionNodeId) {
    if (!typography || !typography->ruledPaper || !(typography->ruleUnit > 0)) return image;
    QString key = image->key();
    RuleUnitSnapper::Options options;
    options.ruleUnit = typography->ruleUnit;
    if (typography->unifiedSpacing && typography->alignsToRule()) {
        options.center = true;
        return std::make_unique<RuleUnitSnapper>(std::move(key), std::move(image), std::move(options));
    }
    if (!captionNodeId || !typography->captionHeights)
        return std::make_unique<RuleUnitSnapper>(std::move(key), std::move(image), std::move(options));
    return std::make_unique<LayoutHeightReporter>(std::move(key), std::move(image),
                                                  typography->captionHeights->sinkFor(*captionNodeId));
}

// ---- heading ratios

double headingRatio(int level, bool unified, bool list) {
    static constexpr double kUnified[] = {2.0, 1.5, 1.25, 1.125, 1.0, 1.0};
    static constexpr double kPlain[] = {2.0, 1.5, 1.25, 1.125, 1.1, 1.0};
    static constexpr double kList[] = {2.0, 1.8, 1.6, 1.4, 1.2, 1.0};
    if (level < 1 || level > 6) return 1.0;
    // Unified spacing wins over the list table when both flags are set.
    if (unified) return kUnified[level - 1];
    if (list) return kList[level - 1];
    return kPlain[level - 1];
}

// Only levels 1 and 2 depend on the row height. The smaller of two size limits, divided by the
// body size and held to 1.54 to 2.0, gives level 1: with u = 28, f = 16 and z = 0 the limits are
// about 27.32 and 28.20, so the ratio is about 1.71.
double ruledHeadingRatio(int level, double ruleUnit, double scaledBodySize, double cjkShift) {
    if (level != 1 && level != 2) return headingRatio(level, true);
    const double u = ruleUnit, f = scaledBodySize, z = cjkShift;
    double r1 = 2.0;
    if (u > 0 && f > 0) {
        const double fit = std::min((u - 1 - 0.5) / 0.97, (u - 0.17 * f + 2 * z - 0.5 - 0.25) / 0.87);
        r1 = std::clamp(fit / f, 1.54, 2.0);
    }
    if (level == 1) return r1;
    // Below 1.75 level 2 shrinks along a power curve that meets 1.5 at 1.75 and would reach level
    // 3's 1.25 at 1.25, so there is no jump. A level 1 ratio of 1.71 gives about 1.48.
    if (r1 >= 1.75) return 1.5;
    const double r3 = 1.25;
    const double k = std::log(1.5 / 1.25) / std::log(1.75 / 1.25);
    return r3 * std::pow(r1 / r3, k);
}

// The ratio moves only for line heights from about 19.35 to 21.63: 20 gives about 1.82, and 24 is
// already held at 2.0.
double ruledH1Ratio(double lineHeight) {
    if (!(lineHeight > 0)) return 2.0;
    return std::clamp((lineHeight - 1.87 - 1.5) / 0.83 / 11.0, 1.75, 2.0);
}

const std::array<int, 7> kHeadingWeights = [] {
    static constexpr int kStandard[] = {100, 200, 300, 400, 500, 600, 700, 800, 900};
    std::array<int, 7> weights{};
    // Division by 100 drops the remainder, so 650 would select 600. headingWeightValue must return
    // 100 to 999 for the index to fall within the table.
    for (int level = 1; level <= 6; ++level) weights[size_t(level)] = kStandard[headingWeightValue(level) / 100 - 1];
    return weights;
}();

// ---- empty paragraph on lined paper

LinedEmptyParagraphHeightBuilder::LinedEmptyParagraphHeightBuilder(bool lined, double lineHeight,
                                                                       const folivane::MutableDocument *document,
                                                                       double indent)
    : m_lined(lined), m_lineHeight(lineHeight), m_document(document), m_indent(indent) {}

std::unique_ptr<folivane::Component>
LinedEmptyParagraphHeightBuilder::createComponent(const folivane::SingleColumnDocumentComponentContext &context,
                                                    const folivane::ComponentViewModelPtr &viewModel) const {
    // Null is the answer for each case that is not an empty plain paragraph on lined paper with a
    // usable line height.
    if (!m_lined || !std::isfinite(m_lineHeight) || !(m_lineHeight > 0)) return nullptr;
    const auto paragraph = std::dynamic_pointer_cast<const folivane::ParagraphComponentViewModel>(viewModel);
    if (!paragraph) return nullptr;
    // A lone zero-width space is how an empty paragraph is held.
    const QString &text = paragraph->text.text();
    if (!text.isEmpty() && text != QStringLiteral("\u200B")) return nullptr;
    // A paragraph without a block type passes as plain; one with a type passes only if the name
    // contains "paragraph" in any letter case.
    if (paragraph->blockType && !paragraph->blockType->toLower().contains(QStringLiteral("paragraph"))) return nullptr;
    if (!m_document) return nullptr;
    const auto node = m_document->getNodeById(paragraph->nodeId);
    // A node that carries this metadata is a special block, even when its text is empty.
    if (!node || node->getMetadataValue(QStringLiteral("qxBlockType")).isValid()) return nullptr;
    auto component = folivane::ParagraphComponentBuilder().createComponent(context, viewModel);
    if (!component) return nullptr;
    if (m_indent > 0)
        component = std::make_unique<PaddedBlock>(context.componentKey, std::move(component),
                                                     folivane::EdgeInsets{m_indent, 0, 0, 0});
    // The fixed height is wrapped last, around the indent, and both wrappers reuse the component's
    // key.
    return std::make_unique<FixedHeightBlock>(context.componentKey, std::move(component), m_lineHeight);
}

} // namespace zd
