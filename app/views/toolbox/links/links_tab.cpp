/*
 * Shows a note's links in four switchable segments: incoming, outgoing, unlinked mentions and
 * related notes. Inputs arrive as one bundle. Suggestions are computed on the spot, while related
 * notes come from a coroutine whose late answers are discarded. Changes end in rebuild, which
 * refreshes the counts and the sliding highlight in the bar and then replaces the scrolled
 * content. Old content is deleted later, because the tap that caused the rebuild may come from
 * inside it. Callbacks on rows hold a guarded pointer to the tab and look up the host when tapped.
 */
#include "views/toolbox/links/links_tab.h"
#include "views/toolbox/tap_row.h"

#include "core/derived/derived_service.h"
#include "core/diagnostics/diagnostic_log.h"
#include "l10n/localization_scope.h"
#include "models/note/note_entry.h"
#include "services/graph/title_mention_matcher.h"
#include "theme/colors.h"
#include "ui/common/material_icons.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace zd {

namespace {

constexpr char32_t kIconIncoming = 0xE5C4;  // arrow_back
constexpr char32_t kIconOutgoing = 0xE5C8;  // arrow_forward
constexpr char32_t kIconUnlinked = 0xE16F;  // link_off
constexpr char32_t kIconRelated = 0xE8B6;   // search
constexpr char32_t kIconOpen = 0xE5CC;      // chevron_right
constexpr char32_t kIconOpenBlock = 0xE55C; // my_location
constexpr char32_t kIconConvert = 0xE157;   // link
constexpr char32_t kIconIgnore = 0xE5CD;    // close
constexpr char32_t kIconRefresh = 0xE5D5;   // refresh
constexpr char32_t kIconNote = 0xE873;      // description
constexpr char32_t kIconSubArrow = 0xE5DA;  // subdirectory_arrow_right
// Marks links whose target note was not found: the row's dot, its badge and the count on the
// outgoing segment.
const QColor kOrange(0xFF, 0x98, 0x00);

QString css(const QColor &c) { return cssColor(c); }

// The label ignores the mouse, so a tap on the icon reaches the row or segment button beneath it.
QLabel *glyph(char32_t code, int size, const QColor &colour, QWidget *parent) {
    auto *l = new QLabel(MaterialIcons::text(code), parent);
    l->setFont(MaterialIcons::font(size));
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(colour)));
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

// Plain text format keeps titles and mentions literal, so a title containing angle brackets is not
// read as markup. `style` must be empty or end with a semicolon, since another declaration is
// appended.
QLabel *textLabel(const QString &text, const QString &style, QWidget *parent) {
    auto *l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setStyleSheet(style + QStringLiteral(" background: transparent;"));
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

// Unlike the labels above, this takes its own clicks, so a row can hold actions that differ from a
// tap on the row.
QToolButton *iconButton(char32_t code, const QString &tooltip, const QColor &colour, QWidget *parent) {
    auto *b = new QToolButton(parent);
    b->setText(MaterialIcons::text(code));
    b->setFont(MaterialIcons::font(18));
    b->setToolTip(tooltip);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; background: transparent; }").arg(css(colour)));
    return b;
}


// The context with the first case-insensitive occurrence of the title emphasised.
QString contextHtml(const QString &context, const QString &title, const QColor &ink) {
    // An empty title is ruled out first, because searching for an empty string would match at
    // position 0.
    const qsizetype at = title.isEmpty() ? -1 : context.indexOf(title, 0, Qt::CaseInsensitive);
    if (at < 0)
        return context.toHtmlEscaped();
    // The pieces are cut from the raw text and escaped one by one, since escaping first would
    // shift the offsets. With the context "see Foo & bar" and the title "foo" the match is at 4,
    // the span holds "Foo" in its original case, and the rest becomes " &amp; bar".
    return context.left(at).toHtmlEscaped() +
           QStringLiteral("<span style=\"font-weight:600; background-color:%1;\">").arg(colorWithOpacity(ink, 0.08).name(QColor::HexArgb)) +
           context.mid(at, title.size()).toHtmlEscaped() + QStringLiteral("</span>") +
           context.mid(at + title.size()).toHtmlEscaped();
}

} // namespace

// The bar and the scroll area must exist before the related notes are requested: a query that
// finishes without suspending rebuilds the tab at once. m_content is still null then, which keeps
// loadRelatedNotes itself from rebuilding early.
LinksTab::LinksTab(LinksTabInputs inputs, QWidget *parent) : QWidget(parent), m_inputs(std::move(inputs)) {
    setObjectName(QStringLiteral("linksTab"));
    m_segment = std::clamp(m_inputs.initialSegment, 0, 3);
    m_paper = colorOfHex(m_inputs.paperColorHex);
    // Black at 87 % on light paper, white at 90 % on dark. Adding 0.5 rounds the alpha: 221.85
    // becomes 222 and 229.5 becomes 230.
    m_ink = isLightColor(m_paper) ? QColor(0, 0, 0, int(0.87 * 255 + 0.5)) : QColor(255, 255, 255, int(0.9 * 255 + 0.5));
    m_accent = getHighContrastInkColor(m_paper);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    buildSegmentedBar();
    box->addWidget(m_bar);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    box->addWidget(m_scroll, 1);
    computeSuggestions();
    loadRelatedNotes();
    rebuild();
}

LinksTab::~LinksTab() = default;

// Compares before the move, because afterwards the old values are gone. Suggestions depend on the
// note and on the note list, the related notes only on the note, so each is renewed only when
// needed.
void LinksTab::setInputs(LinksTabInputs inputs) {
    const bool otherNote = inputs.noteId != m_inputs.noteId;
    // Compares the lists by storage address and size, not by content. A list sharing the same data
    // counts as unchanged. The old list is still held at this point, so its address cannot have
    // been reused by a new one.
    const bool otherList = inputs.notes.constData() != m_inputs.notes.constData() || inputs.notes.size() != m_inputs.notes.size();
    m_inputs = std::move(inputs);
    if (otherNote || otherList)
        computeSuggestions();
    if (otherNote)
        loadRelatedNotes();
    rebuild();
}

// Without a mapping from the host's side, the path itself serves as the id.
QString LinksTab::noteIdOfPath(const QString &path) const {
    return m_inputs.noteIdOf ? m_inputs.noteIdOf(path) : path;
}

// Scans the whole list and returns the first match, skipping null entries. It runs once for each
// link row, so its cost grows with links times notes.
std::shared_ptr<NoteEntry> LinksTab::findNoteById(const QString &id) const {
    for (const auto &n : m_inputs.notes)
        if (n && noteIdOfPath(n->file()) == id)
            return n;
    return nullptr;
}

// A note that is not in the list is shown by its id. Up to 8 characters stay whole; a longer id
// keeps the first 8 and gains three dots.
QString LinksTab::findNoteTitleById(const QString &id) const {
    if (const auto note = findNoteById(id))
        return note->title();
    return id.size() < 9 ? id : id.left(8) + QStringLiteral("...");
}

QString LinksTab::shortId(const QString &id) { return id.size() < 9 ? id : id.left(8) + QStringLiteral("…"); }

// Cuts at the same length as shortId: 8 characters pass unchanged, 9 become the first 8 and an
// ellipsis.
QString LinksTab::blockChipText(const QString &blockId) {
    return blockId.size() > 8 ? blockId.left(8) + QStringLiteral("…") : blockId;
}

// Rounds halves up: 0.125 gives 12.5, plus 0.5 is 13, shown as "13%".
QString LinksTab::scoreText(double score) {
    return QString::number(qint64(std::floor(score * 100 + 0.5))) + QLatin1Char('%');
}

// Returns one row for each pair of target note and target block, in index order. An index that is
// missing or not yet initialised gives an empty list.
QList<LinkInfo> LinksTab::getOutgoingLinks() const {
    QList<LinkInfo> out;
    const DerivedService *derived = m_inputs.derived;
    if (!derived || !derived->isInitialized())
        return out;
    const bool blocks = m_inputs.host && m_inputs.host->canOpenNoteAtBlock();
    QSet<QString> seen;
    for (const BacklinkIndexEntry &link : derived->getOutgoingLinksFrom(m_inputs.noteId)) {
        // A link to a whole note has an empty block part, so "n1:" and "n1:b2" are separate rows.
        // Of several links to the same pair the first one supplies the heading.
        const QString key = link.targetNoteId + QLatin1Char(':') + link.targetBlockId.value_or(QString());
        if (seen.contains(key))
            continue;
        seen.insert(key);
        LinkInfo row;
        row.note = findNoteById(link.targetNoteId);
        row.exists = row.note != nullptr;
        // A target without a note keeps its id as the title, and `exists` is false. That drives
        // the strike-through, the orange dot and the warning in the bar.
        row.title = row.note ? row.note->title() : link.targetNoteId;
        row.openBlockId = link.targetBlockId;
        if (blocks)
            row.heading = link.targetHeading;
        out.append(std::move(row));
    }
    return out;
}

// Uses the link index when it is ready and otherwise asks the host for backlinks by title. Rows
// from the fallback carry just the note and its title, with no block, heading or context.
QList<LinkInfo> LinksTab::getIncomingLinks() const {
    QList<LinkInfo> out;
    QSet<QString> seen;
    const auto lookUp = [this](LinkInfo &row, const QString &id) {
        row.note = findNoteById(id);
        row.exists = row.note != nullptr;
        row.title = row.note ? row.note->title() : id;
    };
    const DerivedService *derived = m_inputs.derived;
    if (derived && derived->isInitialized()) {
        const bool blocks = m_inputs.host && m_inputs.host->canOpenNoteAtBlock();
        for (const BacklinkIndexEntry &link : derived->getBacklinksTo(m_inputs.noteId)) {
            // If the host can open a note at a block, each linking block gets its own row. If not,
            // such rows would all open the same note, so there is one row per linking note.
            const QString key = blocks ? link.noteId + QLatin1Char(':') + link.sourceBlockId.value_or(QString()) : link.noteId;
            if (seen.contains(key))
                continue;
            seen.insert(key);
            LinkInfo row;
            lookUp(row, link.noteId);
            if (blocks) {
                // The row opens at the block in the other note where the link stands. The block it
                // points to in this note becomes the anchor chip.
                row.openBlockId = link.sourceBlockId;
                row.anchorBlockId = link.targetBlockId;
                row.heading = link.targetHeading;
            } else {
                // This id ends up on the row's chip. The tap asks canOpenNoteAtBlock again before
                // it uses a block.
                row.openBlockId = link.targetBlockId;
            }
            row.context = link.context;
            out.append(std::move(row));
        }
        // An initialised index settles the matter even when it has no backlinks; the title lookup
        // is not tried then.
        return out;
    }
    if (!m_inputs.host)
        return out;
    for (const QString &source : m_inputs.host->backlinksByTitle(m_inputs.noteTitle)) {
        if (seen.contains(source))
            continue;
        seen.insert(source);
        LinkInfo row;
        lookUp(row, source);
        out.append(std::move(row));
    }
    return out;
}

// Clears first, so each early return leaves no suggestions from an earlier note behind.
void LinksTab::computeSuggestions() {
    m_suggestions.clear();
    const DerivedService *derived = m_inputs.derived;
    if (!derived || !derived->isInitialized() || m_inputs.noteId.isEmpty())
        return;
    const std::optional<SearchIndexEntry> entry = derived->getSearchEntry(m_inputs.noteId);
    if (!entry || entry->plainText.isEmpty())
        return;
    // Collects the notes this one already links to, so that the matcher can take them into account
    // along with the candidates.
    QSet<QString> linked;
    for (const BacklinkIndexEntry &link : derived->getOutgoingLinksFrom(m_inputs.noteId))
        linked.insert(link.targetNoteId);
    QList<kg::MentionCandidate> candidates;
    candidates.reserve(m_inputs.notes.size());
    for (const auto &n : std::as_const(m_inputs.notes)) // no detach: the list's identity is compared later
        if (n)
            candidates.append(kg::MentionCandidate{noteIdOfPath(n->file()), n->title(), n->meta().hasNp});
    m_suggestions = kg::findUnlinkedMentions(entry->plainText, candidates, m_inputs.noteTitle, linked);
}

// Dismissed suggestions are filtered here and not removed from m_suggestions, so clearDismissed
// can bring them back without computing anything. The keys also survive computeSuggestions, which
// does not touch m_dismissed.
QList<kg::SuggestedLink> LinksTab::shownSuggestions() const {
    QList<kg::SuggestedLink> out;
    for (const kg::SuggestedLink &s : m_suggestions)
        if (!m_dismissed.contains(kg::suggestionKey(s)))
            out.append(s);
    return out;
}

void LinksTab::loadRelatedNotes() {
    if (m_inputs.noteId.isEmpty() || !m_inputs.host) {
        // An empty result, as opposed to none at all, makes buildRelated show its empty state
        // instead of the spinner.
        m_related = RelatedNoteHits();
        m_relatedLoading = false;
        if (m_content)
            rebuild();
        return;
    }
    // Set before the rebuild, so the spinner appears or the refresh button goes grey before the
    // query starts. Earlier hits stay listed until the answer arrives.
    m_relatedLoading = true;
    if (m_content)
        rebuild();
    runDetachedTask(runRelatedQuery(m_inputs.noteId), QStringLiteral("Related notes"));
}

// The id is taken by value because the coroutine outlives the call that started it. After the
// co_await the tab may be gone, so members are reached through the guarded pointer and not through
// `this`.
QCoro::Task<void> LinksTab::runRelatedQuery(QString noteId) {
    QPointer<LinksTab> self(this);
    // The id alone would not tell two queries for the same note apart. Going from note A to B and
    // back gives serials 1, 2 and 3; the answer to 1 has the right note but the wrong serial and
    // is dropped.
    const quint64 serial = ++m_relatedSerial;
    RelatedNoteHits hits;
    try {
        LinksTabHost *host = m_inputs.host;
        hits = co_await host->findRelated(noteId);
    } catch (const std::exception &e) {
        // A failure is logged and then treated as no hits, so the loading state still ends below
        // and the tab does not keep spinning.
        DiagnosticLog::instance().record(QStringLiteral("Related notes failed: ") + errorMessage(e));
        hits.clear();
    }
    // Gone, or a later query (another note, or the refresh button) owns the answer now.
    if (!self || self->m_relatedSerial != serial || self->m_inputs.noteId != noteId)
        co_return;
    self->m_related = std::move(hits);
    self->m_relatedLoading = false;
    self->rebuild();
}

void LinksTab::setSegment(int segment) {
    // Clamps before comparing, so asking for segment 7 while segment 3 is shown changes nothing.
    segment = std::clamp(segment, 0, 3);
    if (segment == m_segment)
        return;
    m_segment = segment;
    rebuild();
}

// value() returns null for an index out of range, so a bad segment number gives an empty string.
QString LinksTab::badgeText(int segment) const { return m_badges.value(segment) ? m_badges[segment]->text() : QString(); }

bool LinksTab::badgeWarns(int segment) const {
    return m_badges.value(segment) && m_badges[segment]->property("warns").toBool();
}

// Both labels are reset by buildContent and set again only by buildEmptyState, so an empty string
// means that no empty state is on display.
QString LinksTab::emptyTitle() const { return m_emptyTitle ? m_emptyTitle->text() : QString(); }
QString LinksTab::emptyHint() const { return m_emptyHint ? m_emptyHint->text() : QString(); }

// Runs once, from the constructor. Counts, colours and the warning are filled in later by
// restyleBar.
void LinksTab::buildSegmentedBar() {
    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("linksSegmentedBar"));
    m_bar->setFixedHeight(28);
    auto *row = new QHBoxLayout(m_bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    // Not added to the layout: placeHighlight sets its geometry by hand so that it can lie between
    // two segments.
    m_highlight = new QWidget(m_bar);
    m_highlight->setObjectName(QStringLiteral("linksSegmentHighlight"));
    m_highlight->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_highlight->setAttribute(Qt::WA_StyledBackground);
    // Starts on the initial segment, so the first restyleBar finds it in place and nothing slides
    // when the tab opens.
    m_highlightAt = m_segment;
    m_highlightMove = new QVariantAnimation(this);
    m_highlightMove->setObjectName(QStringLiteral("linksHighlightMove"));
    m_highlightMove->setDuration(kHighlightMoveMs);
    m_highlightMove->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_highlightMove, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        // Keeps the fractional position, so a slide that is interrupted continues from where the
        // highlight is.
        m_highlightAt = v.toDouble();
        placeHighlight();
    });
    const char32_t icons[] = {kIconIncoming, kIconOutgoing, kIconUnlinked, kIconRelated};
    const QString labels[] = {S::current().toolbox_links_incoming(), S::current().toolbox_links_outgoing(),
                              S::current().toolbox_links_unlinked(), S::current().toolbox_links_related()};
    // The index is the segment number throughout: for the icons and labels here, for setSegment,
    // and for the counts in restyleBar. A new order has to be applied in all of them.
    for (int i = 0; i < 4; ++i) {
        auto *b = new QToolButton(m_bar);
        b->setObjectName(QStringLiteral("linksSegment%1").arg(i));
        b->setToolTip(labels[i]);
        b->setCursor(Qt::PointingHandCursor);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto *inner = new QHBoxLayout(b);
        inner->setContentsMargins(4, 0, 4, 0);
        inner->setSpacing(4);
        inner->addStretch();
        inner->addWidget(glyph(icons[i], 16, m_ink, b));
        auto *badge = textLabel(QString(), QString(), b);
        badge->setObjectName(QStringLiteral("linksBadge"));
        inner->addWidget(badge);
        inner->addStretch();
        connect(b, &QToolButton::clicked, this, [this, i] { setSegment(i); });
        // The filter replaces the tooltip timing and follows the button when the layout moves it.
        b->installEventFilter(this);
        row->addWidget(b, 1);
        m_segments.append(b);
        m_badges.append(badge);
    }
}

bool LinksTab::eventFilter(QObject *watched, QEvent *event) {
    // The segment's label shows after 400 ms of hovering, sooner than the style's delay.
    auto *button = qobject_cast<QToolButton *>(watched);
    if (button && m_segments.contains(button)) {
        // Swallows the style's own tooltip, which would otherwise appear as a second one after its
        // longer delay.
        if (event->type() == QEvent::ToolTip)
            return true;
        if (event->type() == QEvent::Enter) {
            // The pointer may have left, or the button may be gone, by the time the timer fires,
            // so both are checked then. Using the tab as context cancels the call if the tab is
            // destroyed.
            QPointer<QToolButton> hovered(button);
            QTimer::singleShot(kSegmentTooltipMs, this, [hovered] {
                if (hovered && hovered->underMouse())
                    QToolTip::showText(QCursor::pos(), hovered->toolTip(), hovered);
            });
        }
        if (event->type() == QEvent::Leave)
            QToolTip::hideText();
        // The layout places the buttons after the highlight was first positioned, and again on
        // each resize, so the highlight has to be moved along with them.
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
            placeHighlight();
    }
    return QWidget::eventFilter(watched, event);
}

// Recomputes the incoming and outgoing rows to get the counts, whichever segment is open;
// buildContent then computes the list it shows once more.
void LinksTab::restyleBar() {
    const QList<LinkInfo> incomingRows = getIncomingLinks();
    const QList<LinkInfo> outgoingRows = getOutgoingLinks();
    const bool missing = std::any_of(outgoingRows.begin(), outgoingRows.end(), [](const LinkInfo &l) { return !l.exists; });
    // Suggestions are counted without the dismissed ones. Related notes count as 0 until a first
    // answer has arrived.
    const qsizetype counts[] = {incomingRows.size(), outgoingRows.size(), shownSuggestions().size(),
                                m_related ? m_related->size() : 0};
    for (int i = 0; i < 4; ++i) {
        const bool selected = i == m_segment;
        m_segments[i]->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        m_segments[i]->setProperty("selected", selected);
        const bool warns = i == kOutgoing && missing;
        m_badges[i]->setText(QString::number(counts[i]));
        m_badges[i]->setProperty("warns", warns);
        // The warning colour wins over the selection colour, so a missing target stays visible
        // while its segment is open.
        m_badges[i]->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; font-weight: 600; background: transparent;")
                                       .arg(css(warns ? kOrange : (selected ? m_accent : m_ink))));
    }
    m_highlight->setStyleSheet(QStringLiteral("#linksSegmentHighlight { border-radius: 6px; background: %1; }")
                                   .arg(css(colorWithOpacity(m_accent, 0.12))));
    // Held as a double because the animation interpolates between values of one type, and the
    // start value is fractional.
    const double target = m_segment;
    // A rebuild can come in the middle of a slide, for instance when related notes arrive. If the
    // slide already leads to the right segment it is left alone, since a restart would run its
    // full duration again.
    const bool heading = m_highlightMove->state() == QAbstractAnimation::Running &&
                         m_highlightMove->endValue().toDouble() == target;
    if (!heading && m_highlightAt != target) {
        m_highlightMove->stop();
        m_highlightMove->setStartValue(m_highlightAt);
        m_highlightMove->setEndValue(target);
        m_highlightMove->start();
    }
    placeHighlight();
}

// The highlight covers the segment at `m_highlightAt`, or lies between two while it slides.
void LinksTab::placeHighlight() {
    if (!m_highlight || m_segments.isEmpty())
        return;
    // At the last segment `to` equals `from` and t is 0, so the highlight covers that segment
    // exactly.
    const int last = static_cast<int>(m_segments.size()) - 1;
    const double at = std::clamp(m_highlightAt, 0.0, static_cast<double>(last));
    const int from = static_cast<int>(std::floor(at));
    const int to = std::min(from + 1, last);
    const double t = at - from;
    const QRect a = m_segments[from]->geometry(), b = m_segments[to]->geometry();
    // Halves round away from zero. At position 1.25, with segments starting at 102 and 204, x is
    // 102 + 102 × 0.25 = 127.5, placed at 128.
    const auto mix = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    m_highlight->setGeometry(mix(a.x(), b.x()), mix(a.y(), b.y()), mix(a.width(), b.width()), mix(a.height(), b.height()));
    // Keeps the highlight beneath the buttons, so that icons and counts are drawn on top of it.
    m_highlight->lower();
    m_highlight->show();
}

// An empty id is treated as possibly meaning this note. A change in another note leaves the
// suggestions alone, but the lists are rebuilt anyway, since that note may have gained or lost a
// link to this one.
void LinksTab::linkDataChanged(const QString &noteId) {
    if (noteId.isEmpty() || noteId == m_inputs.noteId)
        computeSuggestions();
    rebuild();
}

void LinksTab::rebuild() {
    restyleBar();
    buildContent();
}

void LinksTab::buildContent() {
    // These pointers lead into the content that is about to be replaced, so they are dropped
    // before the new content is built.
    m_rows.clear();
    m_emptyTitle = nullptr;
    m_emptyHint = nullptr;
    // Created without a parent; the scroll area takes ownership at the end. The build functions
    // hang their widgets on m_content and m_contentLayout, so both must be set before the switch.
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("linksContent"));
    m_content->setStyleSheet(QStringLiteral("#linksContent { background: transparent; }"));
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(12, 4, 12, 12);
    m_contentLayout->setSpacing(4);
    switch (m_segment) {
    case kIncoming: buildLinkList(getIncomingLinks(), true); break;
    case kOutgoing: buildLinkList(getOutgoingLinks(), false); break;
    case kUnlinked: buildUnlinked(); break;
    default: buildRelated(); break;
    }
    m_contentLayout->addStretch();
    // A tap on a control of the old content may be what rebuilt it: that content goes once
    // the tap is handled.
    if (QWidget *old = m_scroll->takeWidget()) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    // setWidget deletes at once whatever widget it replaces, which is why the old content had to
    // be taken out beforehand.
    m_scroll->setWidget(m_content);
}

// Also records the two labels for emptyTitle and emptyHint. `extra` may be null; otherwise it is
// adopted by the new box, so callers create it without a parent.
void LinksTab::buildEmptyState(const QString &title, const QString &hint, QWidget *extra) {
    auto *box = new QWidget(m_content);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(16, 40, 16, 16);
    col->setSpacing(8);
    auto *icon = glyph(kIconConvert, 48, colorWithOpacity(m_ink, 0.2), box);
    icon->setAlignment(Qt::AlignCenter);
    col->addWidget(icon);
    m_emptyTitle = textLabel(title, QStringLiteral("color: %1; font-size: 14px; font-weight: 600;").arg(css(m_ink)), box);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyTitle->setObjectName(QStringLiteral("linksEmptyTitle"));
    col->addWidget(m_emptyTitle);
    m_emptyHint = textLabel(hint, QStringLiteral("color: %1; font-size: 12px;").arg(css(colorWithOpacity(m_ink, 0.5))), box);
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setWordWrap(true);
    col->addWidget(m_emptyHint);
    if (extra) {
        extra->setParent(box);
        col->addWidget(extra, 0, Qt::AlignCenter);
    }
    m_contentLayout->addWidget(box);
}

void LinksTab::buildLinkList(const QList<LinkInfo> &links, bool incomingRows) {
    if (links.isEmpty()) {
        if (incomingRows) {
            // The hint names this note, so an untitled one gets a placeholder in the sentence.
            const QString title = m_inputs.noteTitle.isEmpty() ? S::current().toolbox_links_untitled() : m_inputs.noteTitle;
            buildEmptyState(S::current().toolbox_links_no_incoming(), S::current().toolbox_links_incoming_hint(title));
        } else {
            buildEmptyState(S::current().toolbox_links_no_outgoing(), S::current().toolbox_links_outgoing_hint());
        }
        return;
    }
    for (const LinkInfo &link : links) {
        QWidget *row = buildLinkItem(link, incomingRows);
        m_contentLayout->addWidget(row);
        m_rows.append(row);
    }
}

QWidget *LinksTab::buildLinkItem(const LinkInfo &link, bool incomingRow) {
    // Stays empty when the note is missing or there is no host, and the row is then not openable.
    std::function<void()> onTap;
    if (link.note && m_inputs.host) {
        QPointer<LinksTab> self(this);
        // The callback keeps its own share of the note, so a tap still works if the note list has
        // been replaced since.
        const auto note = link.note;
        const auto block = link.openBlockId;
        onTap = [self, note, block] {
            if (!self || !self->m_inputs.host)
                return;
            LinksTabHost *host = self->m_inputs.host;
            if (block && host->canOpenNoteAtBlock())
                host->openNoteAtBlock(note, *block);
            else
                host->openNote(note);
        };
    }
    // Has to be read before the next line, which moves the function away.
    const bool openable = bool(onTap);
    auto *row = new TapRow(std::move(onTap), m_content);
    row->setObjectName(QStringLiteral("linksRow"));
    row->setProperty("title", link.title);
    row->setProperty("openable", openable);
    const QColor faint = colorWithOpacity(m_ink, 0.5);
    auto *col = new QVBoxLayout(row);
    col->setContentsMargins(8, 6, 8, 6);
    col->setSpacing(2);
    auto *line = new QHBoxLayout;
    line->setSpacing(6);
    auto *dot = textLabel(QStringLiteral("●"), QStringLiteral("color: %1; font-size: 8px;").arg(css(link.exists ? m_accent : kOrange)), row);
    dot->setObjectName(QStringLiteral("linksDot"));
    line->addWidget(dot);
    const QString shownTitle = link.title.isEmpty() ? S::current().toolbox_links_untitled() : link.title;
    auto *title = textLabel(shownTitle,
                            link.exists ? QStringLiteral("color: %1; font-size: 13px; font-weight: 500;").arg(css(m_ink))
                                        : QStringLiteral("color: %1; font-size: 13px; text-decoration: line-through;").arg(css(faint)),
                            row);
    title->setObjectName(QStringLiteral("linksTitle"));
    line->addWidget(title, 1);
    const auto chip = [&](const QString &text, const QString &name, const QString &tip) {
        auto *c = textLabel(text, QStringLiteral("color: %1; font-size: 10px; border-radius: 4px; padding: 1px 4px; background: %2;")
                                      .arg(css(faint), css(colorWithOpacity(m_ink, 0.06))), row);
        c->setObjectName(name);
        if (!tip.isEmpty()) {
            c->setToolTip(tip);
            // A widget that is transparent to the mouse gets no tooltip events, so a chip with a
            // tip gives up that transparency.
            c->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        }
        line->addWidget(c);
        return c;
    };
    if (link.openBlockId)
        chip(blockChipText(*link.openBlockId), QStringLiteral("linksBlockChip"), QString());
    if (link.anchorBlockId)
        chip(shortId(*link.anchorBlockId), QStringLiteral("linksAnchorChip"), S::current().toolbox_links_anchor_tooltip());
    if (link.heading) {
        auto *h = chip(*link.heading, QStringLiteral("linksHeadingChip"), S::current().toolbox_links_heading_tooltip());
        h->setMaximumWidth(120);
        // The text is shortened to 112 pixels because the chip is at most 120 wide and its padding
        // takes 4 on each side. The tooltip explains the chip in general and does not repeat the
        // heading.
        h->setText(h->fontMetrics().elidedText(*link.heading, Qt::ElideRight, 112));
    }
    if (!link.exists) {
        auto *badge = textLabel(S::current().toolbox_links_not_created(),
                                QStringLiteral("color: %1; font-size: 10px; border-radius: 4px; padding: 1px 4px; background: %2;")
                                    .arg(css(kOrange), css(colorWithOpacity(kOrange, 0.12))), row);
        badge->setObjectName(QStringLiteral("linksNotCreated"));
        line->addWidget(badge);
    }
    if (openable)
        line->addWidget(glyph(link.openBlockId ? kIconOpenBlock : kIconOpen, 16, faint, row));
    col->addLayout(line);
    // Only backlinks from the index have a context, the text around the link in the other note.
    // Outgoing rows do not show one even if it is set.
    if (incomingRow && link.context && !link.context->isEmpty()) {
        auto *context = new QLabel(row);
        context->setObjectName(QStringLiteral("linksContext"));
        // Rich text is needed for the emphasised title, so contextHtml has to escape everything
        // else.
        context->setTextFormat(Qt::RichText);
        context->setWordWrap(true);
        // Leaves room for about two lines and clips the rest: a line spacing of 15 gives 32
        // pixels.
        context->setMaximumHeight(context->fontMetrics().lineSpacing() * 2 + 2);
        context->setText(contextHtml(*link.context, m_inputs.noteTitle, m_ink));
        context->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; background: transparent;").arg(css(faint)));
        context->setAttribute(Qt::WA_TransparentForMouseEvents);
        col->addWidget(context);
    }
    if (link.exists && link.note) {
        const QStringList tags = link.note->tags(tagsOrUnloaded(m_inputs.tags));
        if (!tags.isEmpty()) {
            // Shows at most the first three tags, without a sign that there are more.
            auto *t = textLabel(tags.mid(0, 3).join(QStringLiteral(" · ")), QStringLiteral("color: %1; font-size: 10px;").arg(css(faint)), row);
            t->setObjectName(QStringLiteral("linksTags"));
            col->addWidget(t);
        }
    }
    return row;
}

// Adds the line and a divider directly to the content, adopts `trailing` if there is one, and
// returns the label, not the box around it.
QWidget *LinksTab::headerLine(const QString &text, QWidget *trailing) {
    auto *box = new QWidget(m_content);
    auto *line = new QHBoxLayout(box);
    line->setContentsMargins(4, 4, 4, 4);
    auto *label = textLabel(text, QStringLiteral("color: %1; font-size: 12px; font-weight: 600;").arg(css(colorWithOpacity(m_ink, 0.7))), box);
    label->setObjectName(QStringLiteral("linksHeader"));
    line->addWidget(label, 1);
    if (trailing) {
        trailing->setParent(box);
        line->addWidget(trailing);
    }
    m_contentLayout->addWidget(box);
    auto *divider = new QWidget(m_content);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(css(colorWithOpacity(m_ink, 0.08))));
    m_contentLayout->addWidget(divider);
    return label;
}

// Called from a button inside the row that disappears. That works because buildContent defers
// deleting the old content, so the button and the key held by its handler last until the click is
// over.
void LinksTab::dismiss(const QString &key) {
    m_dismissed.insert(key);
    rebuild();
}

void LinksTab::clearDismissed() {
    m_dismissed.clear();
    rebuild();
}

void LinksTab::buildUnlinked() {
    const QList<kg::SuggestedLink> shown = shownSuggestions();
    if (shown.isEmpty()) {
        QToolButton *showDismissed = nullptr;
        // Nothing left to show may simply mean that everything was dismissed, so a button with the
        // number of dismissed keys offers them again.
        if (!m_dismissed.isEmpty()) {
            showDismissed = new QToolButton;
            showDismissed->setObjectName(QStringLiteral("linksShowDismissed"));
            showDismissed->setText(S::current().toolbox_links_show_dismissed(int(m_dismissed.size())));
            showDismissed->setCursor(Qt::PointingHandCursor);
            connect(showDismissed, &QToolButton::clicked, this, [this] { clearDismissed(); });
        }
        buildEmptyState(S::current().toolbox_links_no_suggestions(), S::current().toolbox_links_suggestions_hint(), showDismissed);
        return;
    }
    QToolButton *reset = nullptr;
    if (!m_dismissed.isEmpty()) {
        // Has no parent yet; headerLine adopts it. The same holds for the button passed to
        // buildEmptyState above.
        reset = new QToolButton;
        reset->setObjectName(QStringLiteral("linksReset"));
        reset->setText(S::current().toolbox_links_reset());
        reset->setAutoRaise(true);
        reset->setCursor(Qt::PointingHandCursor);
        connect(reset, &QToolButton::clicked, this, [this] { clearDismissed(); });
    }
    headerLine(S::current().toolbox_links_found_linkable(int(shown.size())), reset);
    const QColor faint = colorWithOpacity(m_ink, 0.5);
    for (const kg::SuggestedLink &s : shown) {
        QPointer<LinksTab> self(this);
        // Copies the suggestion, since `shown` ends with this function. A tap on the row and the
        // convert button share this action. The occurrence and the text before and after go to the
        // host along with the mention, because the same words may appear in the note more than
        // once.
        const auto apply = [self, s] {
            if (self && self->m_inputs.host)
                self->m_inputs.host->applySuggestion(s.mention, s.occurrence, s.title, s.before, s.after);
        };
        auto *row = new TapRow(apply, m_content);
        row->setObjectName(QStringLiteral("linksSuggestion"));
        row->setProperty("title", s.title);
        row->setProperty("key", kg::suggestionKey(s));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(8, 6, 4, 6);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *mention = textLabel(QStringLiteral("\u201C") + s.mention + QStringLiteral("\u201D"),
                                  QStringLiteral("color: %1; font-size: 13px;").arg(css(m_ink)), row);
        mention->setObjectName(QStringLiteral("linksMention"));
        texts->addWidget(mention);
        auto *target = new QHBoxLayout;
        target->setSpacing(2);
        target->addWidget(glyph(kIconSubArrow, 12, faint, row));
        auto *linkTo = textLabel(S::current().toolbox_links_link_to(s.title), QStringLiteral("color: %1; font-size: 11px;").arg(css(faint)), row);
        linkTo->setObjectName(QStringLiteral("linksLinkTo"));
        target->addWidget(linkTo, 1);
        texts->addLayout(target);
        line->addLayout(texts, 1);
        auto *convert = iconButton(kIconConvert, S::current().toolbox_links_convert(), m_accent, row);
        convert->setObjectName(QStringLiteral("linksConvert"));
        connect(convert, &QToolButton::clicked, this, apply);
        line->addWidget(convert);
        auto *ignore = iconButton(kIconIgnore, S::current().toolbox_links_ignore(), faint, row);
        ignore->setObjectName(QStringLiteral("linksIgnore"));
        // Copied into the handler below, so that ignoring a row does not depend on the list it was
        // built from.
        const QString key = kg::suggestionKey(s);
        connect(ignore, &QToolButton::clicked, this, [this, key] { dismiss(key); });
        line->addWidget(ignore);
        m_contentLayout->addWidget(row);
        m_rows.append(row);
    }
}

// Has three outcomes: a lone spinner while the first query runs, the empty state when there are no
// hits, and otherwise the list. During a later query the earlier hits stay, with a small spinner
// in the header.
void LinksTab::buildRelated() {
    if (m_relatedLoading && !m_related) {
        auto *spinner = new QProgressBar(m_content);
        spinner->setObjectName(QStringLiteral("linksSpinner"));
        // Equal bounds put a progress bar into its busy mode, which shows activity without a
        // percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(24, 4);
        m_contentLayout->addWidget(spinner, 0, Qt::AlignCenter);
        return;
    }
    if (!m_related || m_related->isEmpty()) {
        buildEmptyState(S::current().toolbox_links_related_empty(), S::current().toolbox_links_find_related());
        return;
    }
    auto *refresh = iconButton(kIconRefresh, S::current().toolbox_links_find_related(), m_ink, nullptr);
    refresh->setObjectName(QStringLiteral("linksRefresh"));
    // Disabled during a query, so repeated clicks do not start further ones.
    refresh->setEnabled(!m_relatedLoading);
    connect(refresh, &QToolButton::clicked, this, [this] { loadRelatedNotes(); });
    QWidget *trailing = refresh;
    if (m_relatedLoading) {
        // headerLine takes a single trailing widget, so the spinner and the button are wrapped
        // together. The wrapper becomes the button's parent and is itself adopted by the header.
        trailing = new QWidget;
        auto *pair = new QHBoxLayout(trailing);
        pair->setContentsMargins(0, 0, 0, 0);
        auto *spinner = new QProgressBar(trailing);
        spinner->setObjectName(QStringLiteral("linksSpinner"));
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(16, 4);
        pair->addWidget(spinner);
        refresh->setParent(trailing);
        pair->addWidget(refresh);
    }
    headerLine(S::current().toolbox_links_related_count(int(m_related->size())), trailing);
    const QColor faint = colorWithOpacity(m_ink, 0.5);
    for (const auto &[id, score] : *m_related) {
        QPointer<LinksTab> self(this);
        // A named copy for the callback, independent of m_related, which a newer answer may
        // replace while the row still exists.
        const QString noteId = id;
        auto *row = new TapRow([self, noteId] {
            // Opens by id and not by note, so a hit that is missing from the note list can still
            // be passed to the host.
            if (self && self->m_inputs.host)
                self->m_inputs.host->openNoteById(noteId);
        }, m_content);
        row->setObjectName(QStringLiteral("linksRelatedRow"));
        const QString title = findNoteTitleById(id);
        // findNoteTitleById falls back to a shortened id for an unknown note, so the dash appears
        // for a known note with an empty title, or for an empty id.
        row->setProperty("title", title.isEmpty() ? QStringLiteral("—") : title);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(8, 6, 8, 6);
        line->addWidget(glyph(kIconNote, 16, faint, row));
        auto *t = textLabel(row->property("title").toString(), QStringLiteral("color: %1; font-size: 13px;").arg(css(m_ink)), row);
        t->setObjectName(QStringLiteral("linksTitle"));
        line->addWidget(t, 1);
        auto *chip = textLabel(scoreText(score), QStringLiteral("color: %1; font-size: 10px; border-radius: 4px; padding: 1px 4px; background: %2;")
                                                    .arg(css(m_accent), css(colorWithOpacity(m_accent, 0.1))), row);
        chip->setObjectName(QStringLiteral("linksScore"));
        line->addWidget(chip);
        m_contentLayout->addWidget(row);
        m_rows.append(row);
    }
}

} // namespace zd
