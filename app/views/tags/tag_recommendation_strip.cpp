/*
 * Turns a list of tag recommendations into a row of clickable chips, and turns an accepted
 * recommendation into a usable tag id. The strip keeps its config and its expanded flag as its
 * only lasting state; a new config or a click on the toggle throws away the whole body and builds
 * it again from those two. Clicking a chip only passes its recommendation to the config's adopt
 * callback, so the strip itself changes no tags. The free function adoptRecommendedTag does that
 * work against the tag service, and nothing here calls it: joining the two is left to the strip's
 * owner.
 */
#include "views/tags/tag_recommendation_strip.h"

#include "core/overlay/app_toast.h"
#include "core/tags/tag_graph.h"
#include "core/tags/tag_service.h"
#include "l10n/localization_scope.h"
#include "core/tags/tag_style.h"
#include "theme/colors.h"
#include "ui/common/flow_layout.h"
#include "ui/common/material_icons.h"
#include "views/tags/tag_view_support.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>

namespace zd {

namespace {

// Code points from Unicode's private use area, which have no shape in ordinary text fonts, so they
// are drawn through tagIconLabel and not recLabel.
constexpr char32_t kRecPlusGlyph = 0xE145;
constexpr char32_t kRecSparkleGlyph = 0xE65F;
constexpr char32_t kRecCollapseGlyph = 0xE5CE;
// In pixels; used both as the width to elide at and as the label's maximum width.
constexpr int kLabelMaxWidth = 140;

// The texts are functions and not constants, so each rebuild asks S::current() again and shows the
// localization in force at that moment.
QString smartSuggestionsText() { return S::current().tag_view_smart_suggestions(); }
QString localRulesOnlyText() {
    return S::current().tag_view_local_rules_only_note_password();
}
QString loadingText() {
    return S::current().tag_view_getting_suggestions();
}
QString newTagText() { return S::current().tag_view_new_tag(); }
QString inTrashText(const QString &name) {
    return S::current().tag_view_in_trash_restore_first(name);
}

// A fractional pixelSize is cut down, not rounded: 11.5 would give 11.
QLabel *recLabel(const QString &text, double pixelSize, const QColor &color, QWidget *parent, bool bold = false) {
    auto *label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(int(pixelSize));
    f.setBold(bold);
    label->setFont(f);
    // A style sheet colour holds inside buttons and styled hosts, where a palette may not.
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(color.name(QColor::HexArgb)));
    // The label covers part of its button; without this a press on the text would land on the
    // label first instead of the button.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The hex values carry no alpha and need none: fromRgb ignores it and gives an opaque colour.
QColor sourceColor(bool ai, bool dark) {
    if (ai)
        return QColor::fromRgb(dark ? 0xB388FF : 0x7C4DFF);
    return QColor::fromRgb(dark ? 0x4DB6AC : 0x00897B);
}

// A small outlined pill holding one text or glyph: the "+N" and collapse chips.
class StripToggleChip : public QAbstractButton {
public:
    StripToggleChip(const QString &text, bool glyph, const QColor &accent, QWidget *parent)
        : QAbstractButton(parent), m_accent(accent) {
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(8, 3, 8, 3);
        // With `glyph` set the chip shows the collapse arrow whatever `text` holds; otherwise it
        // shows `text` in bold.
        QLabel *label = glyph ? tagIconLabel(kRecCollapseGlyph, 14, accent, this) : recLabel(text, 11, accent, this, true);
        row->addWidget(label);
        setText(text);
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A one pixel pen is centred on its path, so the half pixel inset keeps the outline inside
        // the widget. A chip of 60 by 20 gets a path 59 by 19 and a corner radius of 9.5, which
        // makes the ends full half circles.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(colorWithOpacity(m_accent, 0.5), 1));
        p.setBrush(colorWithOpacity(m_accent, underMouse() ? 0.12 : 0.06));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }

private:
    QColor m_accent;
};

} // namespace

// The presence of suggestedName decides two things at once: it becomes the label and marks the tag
// as new. Without it the id is the label, so id "work" alone shows "work" with no new badge. Only
// the first reason is kept, and an empty source leaves the view's default in place.
TagRecommendationView TagRecommendationView::from(const TagRecommendation &recommendation) {
    TagRecommendationView v;
    v.tagId = recommendation.tagId;
    v.label = recommendation.suggestedName.value_or(recommendation.tagId);
    v.confidence = recommendation.confidence;
    if (!recommendation.reasons.isEmpty())
        v.reason = recommendation.reasons.first();
    v.isNew = recommendation.suggestedName.has_value();
    if (!recommendation.source.isEmpty())
        v.source = recommendation.source;
    return v;
}

// Returns the id to select, or nothing when the tag cannot be used. Callers should take the
// returned id and not the recommendation's, since lookupExisting may answer with a different one.
std::optional<QString> adoptRecommendedTag(TagService &service, const TagRecommendation &recommendation,
                                           std::function<std::optional<QString>(const QString &)> lookupExisting) {
    // Before the service is loaded nothing is looked up or created, and the user gets no message.
    if (!service.isLoaded())
        return std::nullopt;
    const QString id = recommendation.tagId;
    const QString name = recommendation.suggestedName.value_or(id);
    // A given lookup replaces the check for an active node. When it finds nothing, control goes on
    // to creation, where addTag may still refuse the id.
    if (lookupExisting) {
        if (std::optional<QString> known = lookupExisting(id))
            return known;
    } else if (service.graph().getActiveNode(id)) {
        return id;
    }
    TagNode node(id, name);
    node.createdAt = TagGraph::clock();
    // The node is moved away here, so the code below uses the separate `id` and `name`. The id is
    // returned whatever becomes of the two style tasks, and the style request is issued before the
    // save.
    if (service.graph().addTag(std::move(node))) {
        runTagTaskDetached(service.setStyle(id, SmartPresets::suggestForName(name)), QStringLiteral("setStyle of ") + id);
        runTagTaskDetached(service.saveStyles(), QStringLiteral("saving the tag files"));
        return id;
    }
    // addTag refused. A live node under this id is as good as a new one, which also covers a tag
    // that lookupExisting did not report; anything else ends in the trash message and no id.
    if (const TagNode *existing = service.graph().getNode(id); existing && existing->isLive())
        return id;
    AppToast::instance().showLegacySnackBar(SnackBarDescription{inTrashText(name), std::nullopt});
    return std::nullopt;
}

// ---- chip -----------------------------------------------------------------------------------

TagRecommendationChip::TagRecommendationChip(const TagRecommendation &recommendation, const ColorScheme &scheme,
                                             QWidget *parent)
    : QAbstractButton(parent), m_view(TagRecommendationView::from(recommendation)),
      m_accent(TagRecommendationStrip::accentColor(scheme)) {
    setObjectName(QStringLiteral("tagRecommendationChip"));
    setCursor(Qt::PointingHandCursor);
    setToolTip(m_view.reason.value_or(QString()));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 3, 8, 3);
    row->setSpacing(4);
    row->addWidget(tagIconLabel(kRecPlusGlyph, 13, m_accent, this));
    m_label = recLabel(QString(), 12, m_accent, this);
    // Only the visible label is shortened. The button's own text, set at the end of the
    // constructor, keeps the full name.
    m_label->setText(QFontMetrics(m_label->font()).elidedText(m_view.label, Qt::ElideRight, kLabelMaxWidth));
    m_label->setMaximumWidth(kLabelMaxWidth);
    row->addWidget(m_label);
    if (m_view.isNew) {
        m_newBadge = recLabel(newTagText(), 9, m_accent, this, true);
        m_newBadge->setObjectName(QStringLiteral("newTagBadge"));
        row->addWidget(m_newBadge);
    }
    // Exactly "ai" gives the AI badge and colour; every other source, an empty one included, is
    // shown as a rule.
    const bool ai = recommendation.source == QStringLiteral("ai");
    m_sourceBadge = recLabel(ai ? QStringLiteral("AI") : S::current().tag_view_rule_badge(), 9, sourceColor(ai, scheme.isDark()),
                              this, true);
    m_sourceBadge->setObjectName(QStringLiteral("sourceBadge"));
    row->addWidget(m_sourceBadge);
    setText(m_view.label);
}

QString TagRecommendationChip::labelText() const { return m_label->text(); }
QString TagRecommendationChip::sourceBadgeText() const { return m_sourceBadge->text(); }
QSize TagRecommendationChip::sizeHint() const { return layout()->sizeHint(); }

void TagRecommendationChip::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(colorWithOpacity(m_accent, 0.6), 1));
    p.setBrush(colorWithOpacity(m_accent, isDown() ? 0.18 : underMouse() ? 0.1 : 0.04));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

// ---- strip ----------------------------------------------------------------------------------

TagRecommendationStrip::TagRecommendationStrip(TagRecommendationStripConfig config, QWidget *parent)
    : QWidget(parent), m_config(std::move(config)) {
    setObjectName(QStringLiteral("tagRecommendationStrip"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

QColor TagRecommendationStrip::accentColor(const ColorScheme &scheme) {
    return QColor::fromRgb(scheme.isDark() ? 0x9FA8DA : 0x5C6BC0);
}

// m_expanded is left alone, so a strip the user opened stays open when new recommendations or a
// loading state arrive.
void TagRecommendationStrip::setConfig(TagRecommendationStripConfig config) {
    m_config = std::move(config);
    rebuild();
}

// Needs m_layout, so the constructor creates that first. All the child pointers are reset up front
// because they point into the old body, and some are not set again: there is no toggle for a short
// list and no loading row once loading ends.
void TagRecommendationStrip::rebuild() {
    m_chips.clear();
    m_toggle = nullptr;
    m_loadingRow = nullptr;
    m_localNotice = nullptr;
    // Null on the first call from the constructor. Later the old body survives until the event
    // loop deletes it, so it is taken out of the layout and hidden to keep it from showing beside
    // the new one.
    if (m_body) {
        m_layout->removeWidget(m_body);
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 6);
    column->setSpacing(6);
    const ColorScheme &scheme = m_config.scheme;
    const QColor accent = accentColor(scheme);
    const int inset = int(m_config.horizontalInset);

    // Excluded tags are dropped before any counting, so the "+N" chip counts only what expanding
    // would really reveal.
    QList<TagRecommendation> visible;
    for (const TagRecommendation &r : m_config.recommendations) {
        if (!m_config.excludedTagIds.contains(r.tagId))
            visible.append(r);
    }

    if (m_config.divider) {
        auto *line = new QFrame(m_body);
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("background:%1;").arg(
            colorWithOpacity(scheme.outlineVariant.value_or(scheme.outline), 0.6).name(QColor::HexArgb)));
        auto *holder = new QHBoxLayout();
        holder->setContentsMargins(inset, 0, inset, 0);
        holder->addWidget(line);
        column->addLayout(holder);
    }

    auto *heading = new QHBoxLayout();
    heading->setContentsMargins(inset + 4, 0, inset + 4, 0);
    heading->setSpacing(4);
    heading->addWidget(tagIconLabel(kRecSparkleGlyph, 13, accent, m_body));
    heading->addWidget(recLabel(smartSuggestionsText(), 11, accent, m_body, true));
    if (m_config.localRulesOnly) {
        m_localNotice = recLabel(QString(), 10, getMutedInkColor(scheme.surface), m_body);
        m_localNotice->setObjectName(QStringLiteral("localRulesNotice"));
        m_localNotice->setToolTip(localRulesOnlyText());
        m_localNotice->setMinimumWidth(0);
        // Ignoring the text's width lets the notice be cut off in a narrow strip instead of
        // forcing the strip wider; the stretch factor gives it whatever room is left in the
        // heading.
        m_localNotice->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        m_localNotice->setText(localRulesOnlyText());
        heading->addWidget(m_localNotice, 1);
    } else {
        heading->addStretch(1);
    }
    column->addLayout(heading);

    // Loading replaces the chips altogether: even if the config holds recommendations, no chip or
    // toggle is made until a config with loading off arrives.
    if (m_config.loading) {
        m_loadingRow = new QWidget(m_body);
        m_loadingRow->setObjectName(QStringLiteral("recommendationLoading"));
        auto *row = new QHBoxLayout(m_loadingRow);
        row->setContentsMargins(inset + 4, 0, inset, 0);
        auto *ring = new QProgressBar(m_loadingRow);
        // An equal minimum and maximum of 0 puts QProgressBar in its busy state, with no
        // percentage.
        ring->setRange(0, 0);
        ring->setTextVisible(false);
        ring->setFixedSize(14, 14);
        row->addWidget(ring);
        row->addWidget(recLabel(loadingText(), 11, getMutedInkColor(scheme.surface), m_loadingRow));
        row->addStretch(1);
        column->addWidget(m_loadingRow);
    } else {
        auto *wrapHost = new QWidget(m_body);
        auto *wrap = new FlowLayout({.itemGap = 6, .lineGap = 6, .centreInLine = true, .fitToWidth = true, .oneLineHint = true,
                                   .hintPlacedLines = true, .skipHidden = true, .holdHostHeight = true},
                                  wrapHost);
        // Chips start 4 pixels outside the inset, clamped at the edge: an inset of 16 gives 12, an
        // inset of 3 gives 0.
        const int wrapInset = inset > 4 ? inset - 4 : 0;
        wrap->setContentsMargins(wrapInset, 0, wrapInset, 0);
        const qsizetype shown = m_expanded ? visible.size() : std::min<qsizetype>(visible.size(), kCollapsedCount);
        for (qsizetype i = 0; i < shown; ++i) {
            // A copy, because the click handler captures it and runs long after `visible` is gone.
            const TagRecommendation r = visible.at(i);
            auto *chip = new TagRecommendationChip(r, scheme, wrapHost);
            connect(chip, &QAbstractButton::clicked, this, [this, r] {
                // Read from m_config at click time; calling an empty std::function would throw.
                if (m_config.adopt)
                    m_config.adopt(r);
            });
            wrap->addWidget(chip);
            m_chips.append(chip);
        }
        // With kCollapsedCount + 2 visible tags, the collapsed strip shows kCollapsedCount chips
        // and "+2"; expanded, it shows all of them and the collapse arrow. At kCollapsedCount or
        // fewer there is no toggle, though m_expanded keeps its value for a later, longer list.
        if (visible.size() > kCollapsedCount) {
            const bool collapse = m_expanded;
            auto *toggle = new StripToggleChip(
                collapse ? QString() : QStringLiteral("+%1").arg(visible.size() - kCollapsedCount), collapse, accent,
                wrapHost);
            toggle->setObjectName(collapse ? QStringLiteral("collapseChip") : QStringLiteral("expandChip"));
            connect(toggle, &QAbstractButton::clicked, this, [this] {
                // The old chips are deleted later, so the clicked one outlives its signal.
                m_expanded = !m_expanded;
                rebuild();
            });
            wrap->addWidget(toggle);
            m_toggle = toggle;
        }
        column->addWidget(wrapHost);
    }
    m_layout->addWidget(m_body);
    // The new body may differ in height, so parent layouts are told to ask for the size hint
    // again.
    updateGeometry();
}

} // namespace zd
