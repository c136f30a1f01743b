/*
 * Shows a floating panel in which the user picks, creates or restores tags for a note, and hands
 * the chosen list to the caller on confirmation. show() closes the popover already open, gathers
 * live and deleted tags into a shared State and builds the widget on the overlay. User actions
 * change that State and then call refresh(), which rebuilds the rows, suggestions and confirm
 * button from it and places the panel last, since placing measures the content. Coroutines keep
 * the State alive by shared pointer and look at its closed flag after a wait before touching the
 * widget. The selection reaches the caller through applyTags(), while a tag created or restored on
 * the way stays in the tag service even if the popover is then cancelled.
 */
#include "views/tags/tag_quick_popover.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/overlay/app_toast.h"
#include "core/overlay/frost_style.h"
#include "core/tags/tag_graph.h"
#include "core/tags/tag_service.h"
#include "l10n/localization_scope.h"
#include "services/vault/note_index.h"
#include "theme/colors.h"
#include "theme/theme.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "ui/common/overlay_layer.h"
#include "utils/errors.h"
#include "views/tags/compact_selected_tags.h"
#include "views/tags/tag_chip.h"
#include "views/tags/tag_recommendation_strip.h"
#include "views/tags/tag_view_support.h"

#include <QAbstractButton>
#include <QDebug>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace zd {

namespace {

constexpr char32_t kPopCheckGlyph = 0xE5CA;
constexpr char32_t kPopChevronGlyph = 0xE5CC;
constexpr char32_t kPopAddGlyph = 0xE145;
constexpr char32_t kPopRestoreGlyph = 0xE929;
constexpr char32_t kPopTagCenterGlyph = 0xE892;
constexpr int kHandleSize = 14;

// The open popover. It is cleared as soon as closing begins, before the delayed deletion, so
// current() does not hand out one that is on its way out; the QPointer also turns null if the
// overlay destroys the widget.
QPointer<TagQuickPopover> s_current;

QString tagsHeading() { return S::current().tag_view_tags_heading(); }
QString tagCenterTip() { return S::current().tag_view_tag_management_center(); }
QString searchHint() {
    return S::current().tag_view_search_or_type_to_create();
}
QString createRowText(const QString &query) {
    return S::current().tag_view_create_named(query);
}
QString restoreRowText(const QString &query) {
    return S::current().tag_view_restore_and_use(query);
}
QString noResultsText() { return S::current().tag_view_no_matching_results(); }
QString cancelText() { return S::current().tag_view_cancel(); }
QString doneText() { return S::current().tag_view_done(); }
QString createDoneText() { return S::current().tag_view_create_done(); }
QString restoreDoneText() { return S::current().tag_view_restore_done(); }
QString conflictText(const QString &name) {
    return S::current().tag_view_conflicts_with_existing(name);
}
QString restoreFailedText() {
    return S::current().tag_view_could_not_restore_the_tag();
}
QString restoredText(const QString &id) {
    return S::current().tag_view_restored_tag() + id;
}

void popToast(const QString &text) { AppToast::instance().showLegacySnackBar(SnackBarDescription{text, std::nullopt}); }

void popLog(const QString &line) {
    qWarning().noquote() << line;
    DiagnosticLog::instance().record(line);
}

QLabel *popLabel(const QString &text, int pixelSize, const QColor &color, QWidget *parent, bool bold = false) {
    auto *label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    label->setFont(f);
    // A style sheet colour holds inside buttons and styled hosts, where a palette may not.
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(color.name(QColor::HexArgb)));
    // Clicks and hovers pass to the row or button underneath. A label that needs its own tooltip
    // must switch this off again.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The create or restore row at the top of the list.
class CreateRow : public QAbstractButton {
public:
    CreateRow(char32_t glyph, const QString &text, const ColorScheme &scheme, QWidget *parent)
        : QAbstractButton(parent), m_scheme(scheme) {
        setObjectName(QStringLiteral("createTagRow"));
        // The button's own text is not painted, because paintEvent() draws just the background;
        // the visible text is the wrapping label below.
        setText(text);
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 6, 10, 6);
        row->setSpacing(8);
        row->addWidget(tagIconLabel(glyph, 16, scheme.primary, this));
        auto *label = popLabel(text, 13, scheme.onSurface, this);
        label->setWordWrap(true);
        row->addWidget(label, 1);
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The tint doubles under the pointer, from 6% to 12% of the primary colour.
        p.setBrush(colorWithOpacity(m_scheme.primary, underMouse() ? 0.12 : 0.06));
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 1, -2, -1), 8, 8);
    }

private:
    ColorScheme m_scheme;
};

// The bottom-right corner of the panel that resizes it.
class ResizeHandle : public QWidget {
public:
    // onDrag receives the movement since the previous mouse event, not the distance from where the
    // drag began, so the receiver has to add the steps up.
    ResizeHandle(const QColor &ink, std::function<void(QPoint)> onDrag, QWidget *parent)
        : QWidget(parent), m_ink(ink), m_onDrag(std::move(onDrag)) {
        setObjectName(QStringLiteral("popoverResizeHandle"));
        setFixedSize(kHandleSize, kHandleSize);
        setCursor(Qt::SizeFDiagCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(colorWithOpacity(m_ink, 0.35), 1.2));
        p.drawLine(QPointF(width() - 3, 5), QPointF(5, height() - 3));
        p.drawLine(QPointF(width() - 3, 9), QPointF(9, height() - 3));
    }
    void mousePressEvent(QMouseEvent *e) override {
        // Global coordinates are needed because the handle moves with the panel corner while
        // dragging; a local position would shift under a pointer that stands still.
        m_last = e->globalPosition().toPoint();
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent *e) override {
        const QPoint now = e->globalPosition().toPoint();
        if (m_onDrag)
            m_onDrag(now - m_last);
        // Moving the reference point on keeps the steps separate: a pointer going from 100 to 110
        // to 125 reports 10 and then 15.
        m_last = now;
        e->accept();
    }

private:
    QColor m_ink;
    std::function<void(QPoint)> m_onDrag;
    QPoint m_last;
};

} // namespace

// ---- free functions -------------------------------------------------------------------------

PendingTagIntent resolvePendingTagIntent(const QString &text, const QSet<QString> &liveKeys,
                                         const QSet<QString> &deletedKeys) {
    // Both key sets must hold lower-cased canonical ids, as State builds them. Typed " #Work "
    // becomes "Work" and is looked up as "work"; text made of nothing but # signs and spaces
    // counts as no input.
    const QString canonical = TagQuickPopover::canon(text);
    if (canonical.isEmpty())
        return PendingTagIntent::none;
    const QString key = canonical.toLower();
    // Live tags are checked first, so a key that is both live and in the recycle bin selects the
    // live tag instead of restoring the other.
    if (liveKeys.contains(key))
        return PendingTagIntent::selectExisting;
    if (deletedKeys.contains(key))
        return PendingTagIntent::restoreDeleted;
    return PendingTagIntent::createNew;
}

// Answers true whenever the note's state cannot be established: no index, no record with this id,
// or an exception while reading. An empty id gives false, as there is no stored note to look up.
bool tagRecoNpBlocksAi(const NoteIndex *index, const QString &noteId) {
    if (noteId.isEmpty())
        return false;
    try {
        if (!index)
            return true;
        for (const IndexRecord &record : index->items()) {
            if (record.id == noteId)
                return record.hasNp;
        }
        return true;
    } catch (const std::exception &e) {
        popLog(QStringLiteral("[Tags] note password check failed: ") + QString::fromUtf8(e.what()));
        return true;
    }
}

// Derives a scheme from two colours: the paper decides light or dark, and the ink at falling
// opacity supplies outlines and secondary text. Roles not set here keep the values of the base
// scheme.
ColorScheme inkColorScheme(const ColorScheme &base, const QColor &paper, const QColor &ink) {
    ColorScheme s = base;
    s.brightness = isLightColor(paper) ? Brightness::light : Brightness::dark;
    s.surface = paper;
    s.onSurface = ink;
    s.surfaceContainerHigh = colorWithOpacity(ink, 0.10);
    s.outline = colorWithOpacity(ink, 0.30);
    s.outlineVariant = colorWithOpacity(ink, 0.20);
    s.primary = ink;
    s.secondary = colorWithOpacity(ink, 0.70);
    return s;
}

// Works purely from numbers in overlay coordinates. `edge` is the panel's top when `below` is true
// and its bottom otherwise, and place() relies on that meaning.
TagQuickPopoverPlacement TagQuickPopoverPlacement::compute(const QRect &anchor, const QSize &area,
                                                           std::optional<int> width) {
    TagQuickPopoverPlacement p;
    const int W = area.width();
    const int H = area.height();
    p.narrow = W < 500;
    const int largest = p.narrow ? 560 : 440;
    // On a narrow overlay the panel ignores the anchor and any requested width, and sits centred 8
    // px above the bottom. For W = 400 the width is 384 and left is 8.
    if (p.narrow) {
        p.width = std::clamp(W - 16, 280, 520);
        p.left = (W - p.width) / 2;
        p.below = false;
        p.edge = H - 8;
        p.availableHeight = (H - 8) - 8;
    } else {
        p.width = std::clamp(width.value_or(360), 280, 520);
        // The inner max keeps the upper bound from falling under the lower one, which std::clamp
        // requires. With W = 500 and a width of 520 the bound would be -28, so left becomes 8.
        p.left = std::clamp(anchor.x(), 8, std::max(8, W - p.width - 8));
        const int anchorBottom = anchor.y() + anchor.height();
        // The panel goes below the anchor just when its largest default height fits there. With H
        // = 800, an anchor bottom of 300 gives 740 < 792, so the edge is 306 and 486 px are
        // available. An anchor from 370 to 400 gives 840, so the panel goes above with its bottom
        // at 364 and 356 px available.
        if (anchorBottom + largest < H - 8) {
            p.below = true;
            p.edge = anchorBottom + 6;
            p.availableHeight = (H - 8) - (anchorBottom + 6);
        } else {
            p.below = false;
            p.edge = anchor.y() - 6;
            p.availableHeight = anchor.y() - 8 - 6;
        }
    }
    // The opening height is capped at 440, or 560 when narrow, while the limit for a user's resize
    // may reach 800. With 486 px available these come to 440 and 486. The lower bounds hold even
    // when less room is free.
    p.initialHeight = std::clamp(p.availableHeight, 160, largest);
    p.heightLimit = std::clamp(p.availableHeight, 240, 800);
    return p;
}

// Without a user height the opening height applies, but not under 240: an initialHeight of 160 is
// shown as 240. A user height of 900 with a limit of 486 gives 486. The inner max keeps the clamp
// bounds in order for any heightLimit.
int TagQuickPopoverPlacement::shownHeight(std::optional<int> userHeight) const {
    return std::clamp(userHeight.value_or(initialHeight), 240, std::max(240, heightLimit));
}

// ---- candidate row --------------------------------------------------------------------------

TagCandidateItem::TagCandidateItem(const TagService &tags, const QString &tagId, bool selected, const ColorScheme &scheme,
                                   std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_tagId(tagId), m_selected(selected), m_scheme(scheme), m_onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("tagCandidate"));
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 3, 8, 3);
    row->setSpacing(4);
    // An unselected row gets an empty label of the same fixed width, so names line up whether or
    // not a row carries the check mark.
    auto *mark = selected ? tagIconLabel(kPopCheckGlyph, 16, scheme.primary, this) : new QLabel(this);
    mark->setFixedWidth(20);
    mark->setObjectName(QStringLiteral("selectionMark"));
    row->addWidget(mark);
    const QStringList parents = tagParentsOf(tags.graph(), tagId);
    const QColor muted = colorWithOpacity(scheme.onSurface, 0.55);
    // Just the first parent is written out before the tag. Further parents are reduced to a count,
    // with the full list in the tooltip.
    if (!parents.isEmpty()) {
        m_parentLabel = popLabel(parents.first(), 10, muted, this);
        m_parentLabel->setObjectName(QStringLiteral("parentLabel"));
        row->addWidget(m_parentLabel);
        if (parents.size() >= 2) {
            // The first parent is already shown, so three parents give a superscript plus followed
            // by 2.
            m_marker = popLabel(QStringLiteral("\u207A%1").arg(parents.size() - 1), 9, muted, this);
            m_marker->setObjectName(QStringLiteral("extraParentMarker"));
            // popLabel() makes labels invisible to the mouse, which would also suppress the
            // tooltip set on the next line.
            m_marker->setAttribute(Qt::WA_TransparentForMouseEvents, false);
            m_marker->setToolTip(tagBelongsToText() + QStringLiteral(": ") + parents.join(QStringLiteral(", ")));
            row->addWidget(m_marker, 0, Qt::AlignTop);
        }
        row->addWidget(tagIconLabel(kPopChevronGlyph, 12, muted, this));
    }
    TagChipOptions options;
    options.dense = true;
    TagChip *chip = TagChip::fromStyle(tagId, tags.getStyle(tagId), options, this);
    chip->setColorScheme(scheme);
    // The chip serves as a picture here; letting the mouse through makes a click on it count as a
    // click on the row.
    chip->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(chip);
    row->addStretch(1);
}

void TagCandidateItem::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Selection takes precedence over hover, so a selected row keeps its tint with the pointer
    // over it.
    if (m_selected) {
        p.setBrush(colorWithOpacity(m_scheme.primary, 0.08));
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 1, -2, -1), 8, 8);
    } else if (underMouse()) {
        p.setBrush(colorWithOpacity(m_scheme.onSurface, 0.05));
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 1, -2, -1), 8, 8);
    }
}

void TagCandidateItem::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
    // The tap runs on release and inside the row, so pressing and then dragging off cancels it.
    // The callback may rebuild the list that owns this row, which works because refreshList()
    // deletes old rows later, not at once.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
}

// ---- the popover ----------------------------------------------------------------------------

struct TagQuickPopover::State {
    // The widget and its running coroutines each hold a shared pointer to this State, so it can
    // outlive the widget.
    TagQuickPopoverArgs args;
    QColor ink;
    ColorScheme scheme;
    // Lower-cased canonical id of every live tag -> its canonical id.
    QHash<QString, QString> live;
    // Lower-cased canonical ids, then names, of the tags in the recycle bin -> their ids.
    QHash<QString, QString> deleted;
    // Ids offered in the list, in display order: the graph's live tags first, then tags created,
    // restored or adopted while the popover is open.
    QStringList known;
    // Shared with the CompactSelectedTags widget, which can therefore show and edit the same
    // selection. `set` answers membership and `list` keeps the order, so a change has to be made
    // to both.
    std::shared_ptr<TagSelection> selection = std::make_shared<TagSelection>();
    QString query;
    // Goes from false to true once and is not reset. Coroutines read it after a wait to learn
    // whether the widget may still be used.
    bool closed = false;
    QList<TagRecommendation> recommendations;
    bool loading = false;
    // Set by the first request for recommendations, which makes later calls return at once.
    bool requested = false;
    // The note has its own password (or that cannot be told): local rules only.
    bool localRulesOnly = false;
    QRect anchor; // in the overlay
    TagQuickPopoverPlacement placement;
    // Sizes dragged by the user, empty until the first drag. They are wishes: compute() and
    // shownHeight() clamp them to the overlay at hand.
    std::optional<int> userWidth;
    std::optional<int> userHeight;

    QSet<QString> liveKeys() const {
        QSet<QString> keys;
        for (auto it = live.cbegin(); it != live.cend(); ++it)
            keys.insert(it.key());
        return keys;
    }
    QSet<QString> deletedKeys() const {
        QSet<QString> keys;
        for (auto it = deleted.cbegin(); it != deleted.cend(); ++it)
            keys.insert(it.key());
        return keys;
    }
    void addKnown(const QString &id) {
        if (!known.contains(id))
            known.append(id);
    }
    // The check against the set keeps duplicates out of the list. It compares exact ids, so
    // callers pass the canonical spelling taken from `live` where there is one.
    void select(const QString &id) {
        if (selection->set.contains(id))
            return;
        selection->set.insert(id);
        selection->list.append(id);
    }
};

// Removes each # wherever it stands and trims afterwards, so "# work" leaves no leading space and
// "a#b" becomes "ab". Case is kept; callers lower it themselves when they need a key.
QString TagQuickPopover::canon(const QString &text) {
    QString out = text;
    out.remove(QLatin1Char('#'));
    return out.trimmed();
}

TagQuickPopover *TagQuickPopover::current() { return s_current.data(); }

void TagQuickPopover::hide() {
    if (s_current)
        s_current->closeAndDispose();
}

TagQuickPopover *TagQuickPopover::show(TagService &tags, const NoteIndex *noteIndex, TagQuickPopoverArgs args) {
    // The previous popover closes even if one of the checks below makes this call return null.
    hide();
    QWidget *context = args.context;
    if (!context || !context->window())
        return nullptr;
    QWidget *overlay = overlayFor(context);
    if (!overlay)
        return nullptr;
    QRect anchorGlobal;
    // An explicit offset is a global point of zero size, and the context then need not be visible.
    // Without it the context's own rectangle is the anchor, so it must be on screen and not empty.
    if (args.anchorOffset) {
        anchorGlobal = QRect(*args.anchorOffset, QSize(0, 0));
    } else {
        if (!context->isVisible() || context->size().isEmpty())
            return nullptr;
        anchorGlobal = QRect(context->mapToGlobal(QPoint(0, 0)), context->size());
    }

    auto state = std::make_shared<State>();
    state->ink = getSubtleInkColor(args.paper);
    const ColorScheme base = args.baseScheme.value_or(Theme::getLightTheme(QColor::fromRgba(0xFF5B7553)).colorScheme);
    state->scheme = inkColorScheme(base, args.paper, state->ink);
    // Just the position is converted to overlay coordinates; the size is carried over as it is.
    state->anchor = QRect(overlay->mapFromGlobal(anchorGlobal.topLeft()), anchorGlobal.size());

    const TagGraph &graph = tags.graph();
    for (const TagNode *node : graph.nodes()) {
        const QString id = canon(node->tagId);
        const QString key = id.toLower();
        // If two live ids differ merely in case, the first one in the graph's order is kept and
        // the other is not offered.
        if (key.isEmpty() || state->live.contains(key))
            continue;
        state->live.insert(key, id);
        state->known.append(id);
    }
    const QList<TagNode *> deletedNodes = graph.deletedNodes();
    for (const TagNode *node : deletedNodes) {
        const QString key = canon(node->tagId).toLower();
        // The value is the raw id, not the canonical one, because restoreTag() and getTag() are
        // later called with it.
        if (!key.isEmpty() && !state->deleted.contains(key))
            state->deleted.insert(key, node->tagId);
    }
    // Names get a second pass so that an id always beats another tag's name. If one deleted tag is
    // named "b" and another has the id "b", typing "b" restores the second, whichever comes first
    // in the list.
    for (const TagNode *node : deletedNodes) {
        const QString key = canon(node->name).toLower();
        if (!key.isEmpty() && !state->deleted.contains(key))
            state->deleted.insert(key, node->tagId);
    }
    for (const QString &tag : args.currentTags)
        state->select(canon(tag));
    // A current tag that is blank or just "#" becomes an empty id; it is dropped from list and set
    // alike to keep them in step.
    state->selection->list.removeAll(QString());
    state->selection->set.remove(QString());
    state->localRulesOnly = tagRecoNpBlocksAi(noteIndex, args.noteId);
    // The arguments are moved away here, so whatever reads them, such as the note id just above,
    // has to come before this line.
    state->args = std::move(args);

    // The overlay is the parent and so owns the popover; callers get a plain pointer that becomes
    // invalid after closing.
    auto *popover = new TagQuickPopover(tags, state, overlay);
    s_current = popover;
    return popover;
}

TagQuickPopover::TagQuickPopover(TagService &tags, std::shared_ptr<State> state, QWidget *overlay)
    : QWidget(overlay), m_tags(tags), m_state(std::move(state)) {
    setObjectName(QStringLiteral("tagQuickPopover"));
    setAttribute(Qt::WA_NoSystemBackground);
    // The popover covers the whole overlay and the visible panel is a child of it. That is how a
    // click beside the panel arrives in mousePressEvent() and closes it.
    setGeometry(overlay->rect());
    overlay->installEventFilter(this);
    buildContent();
    // Qualified because the class's static show() hides QWidget's member of that name.
    QWidget::show();
    raise();
    refresh();
    m_search->setFocus();
    // Fade in from 0.96 of the size: here a fade of the panel over 200 ms.
    auto *effect = new QGraphicsOpacityEffect(m_frame);
    effect->setOpacity(0);
    m_frame->setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", m_frame);
    fade->setDuration(200);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    QPointer<QWidget> frame(m_frame);
    // The effect is removed once the fade ends, so the panel is no longer painted through an
    // opacity layer. The widget takes its effect with it, hence no separate delete.
    connect(fade, &QPropertyAnimation::finished, m_frame, [frame] {
        if (frame)
            frame->setGraphicsEffect(nullptr);
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    // Started last: requestRecommendations() calls refresh() before its first wait, so the widgets
    // must already exist.
    runTagTaskDetached(requestRecommendations(), QStringLiteral("tag recommendations"));
}

TagQuickPopover::~TagQuickPopover() {
    // Covers the case where the overlay is destroyed with the popover still open and
    // closeAndDispose() has not run; coroutines still waiting then see that it is closed.
    m_state->closed = true;
    if (s_current == this)
        s_current = nullptr;
}

void TagQuickPopover::buildContent() {
    const ColorScheme &scheme = m_state->scheme;
    const QColor ink = m_state->ink;
    // Created without a parent, because the frosted panel that takes it in is made at the end of
    // this method.
    m_content = new QWidget();
    m_content->setObjectName(QStringLiteral("tagQuickPopoverContent"));
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 10, 0, 8);
    column->setSpacing(6);

    auto *header = new QHBoxLayout();
    header->setContentsMargins(16, 0, 10, 0);
    header->addWidget(popLabel(tagsHeading(), 11, colorWithOpacity(ink, 0.7), m_content, true));
    header->addStretch(1);
    if (m_state->args.openTagCenter) {
        auto *button = new QToolButton(m_content);
        button->setObjectName(QStringLiteral("tagCenterButton"));
        button->setText(MaterialIcons::text(kPopTagCenterGlyph));
        button->setFont(MaterialIcons::font(18));
        button->setToolTip(tagCenterTip());
        button->setAutoRaise(true);
        // Clicking the button leaves the keyboard focus in the search field.
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;color:%1;}")
                                  .arg(ink.name(QColor::HexArgb)));
        connect(button, &QToolButton::clicked, this, [this] {
            // The callback is copied so that it stays valid while it runs, whatever happens to the
            // popover. Closing first means the tag centre does not open under this overlay, and
            // the selection made so far is not applied.
            const std::function<void()> open = m_state->args.openTagCenter;
            closeAndDispose();
            if (open)
                open();
        });
        header->addWidget(button);
        m_tagCenter = button;
    }
    column->addLayout(header);

    CompactSelectedTagsConfig selectedConfig;
    selectedConfig.scheme = scheme;
    selectedConfig.selection = m_state->selection;
    // The selected-tags widget passes its edits here as a function, so that the list, suggestions
    // and button are refreshed after the change has been made.
    selectedConfig.update = [this](std::function<void()> change) {
        change();
        refresh();
    };
    auto *selectedHolder = new QHBoxLayout();
    selectedHolder->setContentsMargins(14, 0, 14, 0);
    m_selected = new CompactSelectedTags(m_tags, std::move(selectedConfig), m_content);
    selectedHolder->addWidget(m_selected);
    column->addLayout(selectedHolder);
    m_selectedDivider = new QFrame(m_content);
    m_selectedDivider->setFixedHeight(1);
    m_selectedDivider->setStyleSheet(
        QStringLiteral("background:%1;").arg(colorWithOpacity(ink, 0.2).name(QColor::HexArgb)));
    column->addWidget(m_selectedDivider);

    m_search = new QLineEdit(m_content);
    m_search->setObjectName(QStringLiteral("tagSearchField"));
    m_search->setPlaceholderText(searchHint());
    m_search->setStyleSheet(QStringLiteral("QLineEdit{background:%1;color:%2;border:1px solid %3;border-radius:8px;"
                                           "padding:6px 8px;selection-background-color:%4;}")
                                .arg(colorWithOpacity(ink, 0.06).name(QColor::HexArgb), ink.name(QColor::HexArgb),
                                     colorWithOpacity(ink, 0.2).name(QColor::HexArgb),
                                     colorWithOpacity(ink, 0.2).name(QColor::HexArgb)));
    QPalette sp = m_search->palette();
    sp.setColor(QPalette::PlaceholderText, colorWithOpacity(ink, 0.45));
    m_search->setPalette(sp);
    // Typing goes through refresh(), which filters by State::query but reads the pending intent
    // from the field itself. Code that clears one has to clear the other.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_state->query = text.trimmed();
        refresh();
    });
    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        const QString text = m_search->text();
        if (text.isEmpty())
            return;
        // Enter adds the typed tag and leaves the popover open. createTag() empties the field with
        // its signals blocked, so the refresh has to be passed in as the final step.
        runTagTaskDetached(createTag(text, [this] { refresh(); }), QStringLiteral("creating a tag"));
    });
    auto *searchHolder = new QHBoxLayout();
    searchHolder->setContentsMargins(14, 0, 14, 0);
    searchHolder->addWidget(m_search);
    column->addLayout(searchHolder);

    m_list = new QScrollArea(m_content);
    m_list->setObjectName(QStringLiteral("tagCandidateList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;border:none;}"));
    m_list->viewport()->setStyleSheet(QStringLiteral("background:transparent;"));
    m_list->viewport()->setAutoFillBackground(false);
    m_listBody = new QWidget(m_list);
    m_listBody->setAutoFillBackground(false);
    m_listBody->setObjectName(QStringLiteral("tagCandidateRows"));
    m_listBody->setStyleSheet(QStringLiteral("QWidget#tagCandidateRows{background:transparent;}"));
    m_listLayout = new QVBoxLayout(m_listBody);
    m_listLayout->setContentsMargins(10, 0, 10, 0);
    m_listLayout->setSpacing(1);
    m_list->setWidget(m_listBody);
    // Rows are made as the list scrolls towards its end, so a vault of many tags opens and
    // filters at once.
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        const QScrollBar *bar = m_list->verticalScrollBar();
        // Fires within one page of the end, before the user reaches the last row. The size
        // comparison stops it once the matches all have rows.
        if (value >= bar->maximum() - bar->pageStep() && m_rows.size() < m_matching.size())
            appendCandidateRows(kRowBatch);
    });
    column->addWidget(m_list, 1);

    TagRecommendationStripConfig stripConfig;
    stripConfig.scheme = scheme;
    // Gets no more than its colours here; refresh() supplies the suggestions, the loading state
    // and the adopt callback.
    m_strip = new TagRecommendationStrip(stripConfig, m_content);
    column->addWidget(m_strip);

    auto *footer = new QHBoxLayout();
    footer->setContentsMargins(14, 2, 14, 0);
    footer->addStretch(1);
    m_cancel = new QPushButton(cancelText(), m_content);
    m_cancel->setObjectName(QStringLiteral("popoverCancel"));
    m_cancel->setFocusPolicy(Qt::NoFocus);
    m_cancel->setStyleSheet(QStringLiteral("QPushButton{background:transparent;color:%1;border:none;padding:6px 12px;}")
                                .arg(ink.name(QColor::HexArgb)));
    connect(m_cancel, &QPushButton::clicked, this, [this] { closeAndDispose(); });
    footer->addWidget(m_cancel);
    m_confirm = new QPushButton(doneText(), m_content);
    m_confirm->setObjectName(QStringLiteral("popoverConfirm"));
    m_confirm->setFocusPolicy(Qt::NoFocus);
    m_confirm->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:8px;"
                                            "padding:6px 14px;font-weight:600;}")
                                 .arg(ink.name(QColor::HexArgb), m_state->args.paper.name(QColor::HexArgb)));
    connect(m_confirm, &QPushButton::clicked, this,
            [this] { runTagTaskDetached(applyTags(), QStringLiteral("applying the tags")); });
    footer->addWidget(m_confirm);
    column->addLayout(footer);

    FrostedPanelOptions options;
    options.borderRadius = 12;
    m_frame = FrostedPanel::level(FrostStyle::menu, m_content, ink, m_state->args.paper, options, this);
    m_frame->setObjectName(QStringLiteral("tagQuickPopoverPanel"));
    // A child of the panel instead of the content, so it can lie over the content in the corner
    // without taking part in its layout.
    m_resizeHandle = new ResizeHandle(
        ink,
        [this](QPoint delta) {
            // compute() derives the narrow width from the overlay alone, so dragging has no effect
            // there.
            if (m_state->placement.narrow)
                return;
            // Starts from the width on screen, so the first drag continues from the default: 360
            // and a step of 15 give 375.
            m_state->userWidth = std::clamp(m_state->placement.width + delta.x(), 280, 520);
            // Adding to the clamped height keeps overshoot from piling up: the stored value passes
            // the limit by one step at most, and dragging back responds at once.
            m_state->userHeight = m_state->placement.shownHeight(m_state->userHeight) + delta.y();
            place();
        },
        m_frame);
}

QWidget *TagQuickPopover::panel() const { return m_frame; }
const ColorScheme &TagQuickPopover::inkScheme() const { return m_state->scheme; }
const TagQuickPopoverPlacement &TagQuickPopover::placement() const { return m_state->placement; }
QStringList TagQuickPopover::selection() const { return m_state->selection->list; }
QStringList TagQuickPopover::knownTags() const { return m_state->known; }
QList<TagRecommendation> TagQuickPopover::recommendations() const { return m_state->recommendations; }
bool TagQuickPopover::recommendationsLoading() const { return m_state->loading; }
bool TagQuickPopover::isClosed() const { return m_state->closed; }

QString TagQuickPopover::pendingInput() const { return canon(m_search ? m_search->text() : QString()); }

// Uses the field's current text, not State::query, so the answer is right even before the
// textChanged handler has run.
PendingTagIntent TagQuickPopover::pendingIntent() const {
    return resolvePendingTagIntent(pendingInput(), m_state->liveKeys(), m_state->deletedKeys());
}

void TagQuickPopover::place() {
    State &s = *m_state;
    s.placement = TagQuickPopoverPlacement::compute(s.anchor, size(), s.userWidth);
    const int width = s.placement.width;
    // The width must be fixed before the height is asked for, because wrapped chips and labels
    // change their height with it.
    m_content->setFixedWidth(width);
    // The shown height is a maximum: shorter content keeps the panel shorter unless the user
    // sized it.
    const int wanted = m_frame->sizeHint().height();
    const int limit = s.placement.shownHeight(s.userHeight);
    const int shown = s.userHeight ? limit : std::min(wanted, limit);
    // When the panel sits above the anchor, `edge` is its bottom: an edge of 364 and a height of
    // 300 put the top at 64.
    const int top = s.placement.below ? s.placement.edge : s.placement.edge - shown;
    m_frame->setGeometry(s.placement.left, std::max(0, top), width, shown);
    m_resizeHandle->move(width - kHandleSize - 4, shown - kHandleSize - 4);
    // Keeps the handle above the content it overlaps, so it stays visible and receives the drag.
    m_resizeHandle->raise();
}

void TagQuickPopover::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (m_frame)
        place();
}

void TagQuickPopover::refresh() {
    if (m_state->closed)
        return;
    State &s = *m_state;
    const bool anySelected = !s.selection->list.isEmpty();
    m_selected->rebuild();
    m_selected->setVisible(anySelected);
    m_selectedDivider->setVisible(anySelected);
    refreshList();

    TagRecommendationStripConfig stripConfig;
    stripConfig.scheme = s.scheme;
    stripConfig.loading = s.loading;
    stripConfig.recommendations = s.recommendations;
    stripConfig.localRulesOnly = s.localRulesOnly;
    // Tags already chosen are withheld from the strip, so deselecting one can bring its suggestion
    // back without a new request.
    stripConfig.excludedTagIds = s.selection->set;
    stripConfig.adopt = [this](const TagRecommendation &r) { adopt(r); };
    stripConfig.horizontalInset = 16;
    stripConfig.divider = true;
    m_strip->setConfig(stripConfig);
    m_strip->setVisible(s.loading || !s.recommendations.isEmpty());

    switch (pendingIntent()) {
    case PendingTagIntent::createNew:
        m_confirm->setText(createDoneText());
        break;
    case PendingTagIntent::restoreDeleted:
        m_confirm->setText(restoreDoneText());
        break;
    // Covers empty input and the name of a live tag. In the latter case the button still reads as
    // plain done, although applyTags() will add that tag.
    default:
        m_confirm->setText(doneText());
        break;
    }
    place();
    // Wrapped chips know their lines once laid out: place the panel again after that.
    QPointer<TagQuickPopover> self(this);
    // The popover may be closed but not yet deleted when this runs, so checking the pointer alone
    // would not be enough.
    QTimer::singleShot(0, this, [self] {
        if (self && !self->m_state->closed)
            self->place();
    });
}

void TagQuickPopover::refreshList() {
    State &s = *m_state;
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Deletion is deferred because this can run inside a click handler of one of these
            // very rows. Hiding comes first, or the old rows would stay visible beside the new
            // ones until the event loop gets to them. The layout item itself is ours to delete
            // after takeAt().
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    m_rows.clear();
    m_createRow = nullptr;
    m_noResults = nullptr;
    const PendingTagIntent intent = pendingIntent();
    if (intent == PendingTagIntent::createNew || intent == PendingTagIntent::restoreDeleted) {
        const bool restore = intent == PendingTagIntent::restoreDeleted;
        auto *row = new CreateRow(restore ? kPopRestoreGlyph : kPopAddGlyph,
                                  restore ? restoreRowText(s.query) : createRowText(s.query), s.scheme, m_listBody);
        connect(row, &QAbstractButton::clicked, this, [this] {
            // Reads the query at the time of the click instead of capturing it; createTag()
            // decides again whether to create or restore.
            runTagTaskDetached(createTag(m_state->query, [this] { refresh(); }), QStringLiteral("creating a tag"));
        });
        m_listLayout->addWidget(row);
        m_createRow = row;
    }
    const QString needle = s.query.toLower();
    m_matching.clear();
    for (const QString &id : s.known) {
        // A case-insensitive substring match on the id, so "or" finds "Work". An empty query
        // matches the whole list.
        if (needle.isEmpty() || id.toLower().contains(needle))
            m_matching.append(id);
    }
    // The stretch stays the last item and pushes rows to the top. That is why widgets are inserted
    // at count() - 1 here and in appendCandidateRows().
    m_listLayout->addStretch(1);
    // Not shown next to a create or restore row. It also appears for an empty search when there
    // are no tags at all.
    if (m_matching.isEmpty() && !m_createRow) {
        m_noResults = popLabel(noResultsText(), 12, colorWithOpacity(s.ink, 0.5), m_listBody);
        m_noResults->setObjectName(QStringLiteral("noMatchingResults"));
        m_noResults->setAlignment(Qt::AlignCenter);
        m_listLayout->insertWidget(m_listLayout->count() - 1, m_noResults);
    }
    appendCandidateRows(kRowBatch);
    // The list asks for the height of its rows but no more than 96 px: two short rows take just
    // what they need, while a long list scrolls.
    m_list->setMinimumHeight(std::min(m_listBody->layout()->totalSizeHint().height(), 96));
}

void TagQuickPopover::appendCandidateRows(int count) {
    const State &s = *m_state;
    // Rows are a prefix of the matches: row i shows m_matching[i], so the number of rows is also
    // the index of the next one. With 100 matches, 40 rows and a count of 30, this makes rows 40
    // to 69.
    const qsizetype end = std::min<qsizetype>(m_matching.size(), m_rows.size() + count);
    for (qsizetype i = m_rows.size(); i < end; ++i) {
        const QString id = m_matching.at(i);
        const bool selected = s.selection->set.contains(id);
        auto *row = new TagCandidateItem(m_tags, id, selected, s.scheme,
                                         [this, id, selected] { toggleCandidate(id, selected); }, m_listBody);
        m_listLayout->insertWidget(m_listLayout->count() - 1, row);
        m_rows.append(row);
    }
}

void TagQuickPopover::toggleCandidate(const QString &id, bool wasSelected) {
    State &s = *m_state;
    if (wasSelected) {
        s.selection->set.remove(id);
        s.selection->list.removeAll(id);
    } else {
        s.select(id);
    }
    s.query.clear();
    // clear() on an empty field emits no textChanged, so refresh() must be called directly;
    // otherwise the signal handler does it and a direct call would do the work twice.
    if (m_search->text().isEmpty())
        refresh();
    else
        m_search->clear();
}

void TagQuickPopover::adopt(const TagRecommendation &recommendation) {
    const std::shared_ptr<State> s = m_state;
    const std::optional<QString> id =
        adoptRecommendedTag(m_tags, recommendation, [s](const QString &tagId) -> std::optional<QString> {
            const auto it = s->live.constFind(tagId.toLower());
            return it == s->live.cend() ? std::nullopt : std::optional<QString>(*it);
        });
    // No id means nothing was adopted: selection, known tags and suggestions stay as they were.
    if (!id)
        return;
    if (!s->live.contains(id->toLower()))
        s->live.insert(id->toLower(), *id);
    s->addKnown(*id);
    s->select(*id);
    // Compared with the suggested id, not the adopted one, since the two may be spelled
    // differently.
    s->recommendations.removeIf([&](const TagRecommendation &r) { return r.tagId == recommendation.tagId; });
    refresh();
}

// The text is taken by value because the coroutine can outlive the caller's string. An existing
// tag is just selected, one in the recycle bin is restored, and anything else is created; `done`
// runs at the end unless a step gave up or the popover closed.
QCoro::Task<void> TagQuickPopover::createTag(QString text, std::function<void()> done) {
    const std::shared_ptr<State> s = m_state;
    QPointer<TagQuickPopover> self(this);
    const QString t = canon(text);
    if (t.isEmpty())
        co_return;
    const QString key = t.toLower();
    TagService &service = m_tags;
    if (!s->live.contains(key)) {
        // Nothing is created or restored until the service has loaded its tags; the typed text
        // stays in the field.
        if (!service.isLoaded())
            co_return;
        const auto deletedIt = s->deleted.constFind(key);
        if (deletedIt == s->deleted.cend()) {
            TagNode node(t, t);
            node.createdAt = TagGraph::clock();
            // The graph may refuse the new tag. The field and selection are then left alone, so
            // the user can correct the name.
            if (!service.graph().addTag(std::move(node))) {
                popToast(conflictText(t));
                co_return;
            }
            // The tag is selected without waiting for the save, which runs on its own.
            runTagTaskDetached(service.saveStyles(), QStringLiteral("saving the tag files"));
            s->live.insert(key, t);
            s->addKnown(t);
        } else {
            // Copied out because the hash may change during the wait below, which would leave the
            // iterator invalid.
            const QString deletedId = *deletedIt;
            bool failed = false;
            try {
                co_await service.restoreTag(deletedId);
            } catch (const std::exception &e) {
                popLog(QStringLiteral("[Tags] restoring ") + deletedId + QStringLiteral(" failed: ") +
                        QString::fromUtf8(e.what()));
                failed = true;
            }
            // After the wait the widget may be gone, so this has to come before anything else that
            // uses it; no message is shown for a popover the user has closed.
            if (s->closed)
                co_return;
            const std::optional<TagNode> restored = failed ? std::nullopt : service.getTag(deletedId);
            // The absence of an exception is not taken as success: the tag must also exist and be
            // live.
            if (!restored || !restored->isLive()) {
                popToast(restoreFailedText());
                co_return;
            }
            const QString r = canon(restored->tagId);
            // The typed key may be the tag's name instead of its id. If "plans" restores the tag
            // with id "p1", both "plans" and "p1" must lead to "p1", or the lookup at the end
            // would find nothing.
            s->live.insert(key, r);
            if (!s->live.contains(r.toLower()))
                s->live.insert(r.toLower(), r);
            s->addKnown(r);
            // Both keys leave the deleted map so that neither offers a restore again.
            s->deleted.remove(key);
            s->deleted.remove(r.toLower());
            popToast(restoredText(r));
        }
    }
    // Selects the stored spelling: typing "WORK" when the live tag is "Work" adds "Work".
    s->select(s->live.value(key));
    s->query.clear();
    if (self && !s->closed) {
        // Signals are blocked so that clearing does not trigger a refresh; callers that want one
        // pass it as `done`, and applyTags() does without because it closes the popover next.
        const QSignalBlocker block(self->m_search);
        self->m_search->clear();
    }
    if (done && self && !s->closed)
        done();
}

QCoro::Task<void> TagQuickPopover::applyTags() {
    const std::shared_ptr<State> s = m_state;
    if (s->closed)
        co_return;
    // Text still in the field counts as a choice, so the user need not press Enter first. Whatever
    // comes of it, the selection as it then stands is applied.
    if (pendingIntent() != PendingTagIntent::none) {
        co_await createTag(pendingInput());
        // Closing during the wait acts as a cancel: `apply` is not called.
        if (s->closed)
            co_return;
    }
    // The callback gets a copy in selection order, which later changes to the State cannot touch.
    const QStringList chosen = s->selection->list;
    if (s->args.apply)
        s->args.apply(chosen);
    closeAndDispose();
}

void TagQuickPopover::closeAndDispose() {
    // Makes repeated calls harmless, for example Escape followed by a click before the deletion
    // has happened.
    if (m_state->closed)
        return;
    m_state->closed = true;
    if (s_current == this)
        s_current = nullptr;
    // Qualified because the class's static hide() acts on the current popover, which has just been
    // cleared. The widget vanishes at once and is deleted after the delay.
    QWidget::hide();
    QTimer::singleShot(kCloseDisposeMs, this, [this] { deleteLater(); });
}

QCoro::Task<void> TagQuickPopover::requestRecommendations() {
    const std::shared_ptr<State> s = m_state;
    QPointer<TagQuickPopover> self(this);
    if (s->requested)
        co_return;
    s->requested = true;
    s->loading = true;
    // Shows the loading state before the wait begins.
    refresh();
    try {
        const QList<TagRecommendation> answer = co_await m_tags.getRecommendations(
            s->args.content, s->selection->list, s->args.noteId, s->args.title);
        if (s->closed)
            co_return;
        QList<TagRecommendation> kept;
        for (const TagRecommendation &r : answer) {
            // The selection may have changed during the wait, so it is checked again. Skipped tags
            // do not count towards the maximum, which leaves the places to usable suggestions, in
            // the order received.
            if (s->selection->set.contains(r.tagId))
                continue;
            kept.append(r);
            if (kept.size() == kMaxRecommendations)
                break;
        }
        s->recommendations = kept;
    } catch (const std::exception &e) {
        // A failure is logged and not shown to the user; execution then continues below, so the
        // loading state still ends.
        popLog(QStringLiteral("[Tags] tag recommendations failed: ") + QString::fromUtf8(e.what()));
        if (s->closed)
            co_return;
    }
    s->loading = false;
    if (self)
        self->refresh();
}

bool TagQuickPopover::eventFilter(QObject *watched, QEvent *event) {
    // Follows the overlay's size; the new geometry leads to resizeEvent(), which places the panel
    // again. The event is merely observed and still reaches the overlay.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void TagQuickPopover::keyPressEvent(QKeyEvent *event) {
    // Escape closes without applying the selection. A key press that the focused child leaves
    // unhandled travels up to this widget.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        closeAndDispose();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TagQuickPopover::mousePressEvent(QMouseEvent *event) {
    // Accepted in both cases, so a click does not reach what lies under the popover. Clicks in
    // gaps of the panel end here too and leave it open.
    event->accept();
    if (!m_frame->geometry().contains(event->position().toPoint()))
        closeAndDispose();
}

} // namespace zd
