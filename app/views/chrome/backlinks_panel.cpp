/*
 * Shows which notes link to the current note and which notes it links to, as a foldable strip with
 * a header, two direction tabs and scrolling rows. Each rebuild gathers both link lists, remembers
 * them as shown, and replaces all child widgets; an index update leads to another rebuild only
 * when the lists differ from the remembered ones. The chosen direction and the fold progress live
 * in the panel, not in the widgets, so they outlast a rebuild. With no links either way the strip
 * shrinks to zero height.
 */
#include "views/chrome/backlinks_panel.h"

#include "core/derived/derived_service.h"
#include "l10n/localization_scope.h"
#include "models/note/note_entry.h"
#include "theme/cjk_fallback.h"
#include "theme/colors.h"
#include "theme/status_color.h"
#include "theme/theme.h"
#include "ui/common/material_icons.h"

#include <QEnterEvent>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace zd {

namespace {

constexpr char32_t kBlpLink = 0xE157;     // link
constexpr char32_t kBlpChevron = 0xE5CF;  // expand_more
constexpr char32_t kBlpWarning = 0xE002;  // warning
constexpr char32_t kBlpBlock = 0xF05B;    // a block mark
constexpr char32_t kBlpOpen = 0xE89E;     // open_in_new
constexpr char32_t kBlpLocate = 0xE55C;   // my_location

// The glyph lets the mouse through, so a press on it counts as a press on the row or header
// beneath.
QLabel *blpGlyph(char32_t glyph, int size, const QColor &colour, QWidget *parent) {
    auto *l = new QLabel(MaterialIcons::text(glyph), parent);
    l->setFont(MaterialIcons::font(size));
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(colour)));
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

// The background rule is appended to the given style, so that style must end with a semicolon.
QLabel *blpText(const QString &text, const QString &style, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    l->setStyleSheet(style + QStringLiteral(" background: transparent;"));
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

// The paper's lightness alone picks the light or dark scheme; the seed is fixed. The panel takes
// its warning colours from this scheme.
ColorScheme blpScheme(const QColor &paper) {
    const QColor seed(0x21, 0x96, 0xF3);
    return (isLightColor(paper) ? Theme::getLightTheme(seed) : Theme::getDarkTheme(seed)).colorScheme;
}

// The chevron at the header's end, turned as the strip folds.
class BlpChevron : public QWidget {
public:
    BlpChevron(QColor colour, QWidget *parent) : QWidget(parent), m_colour(colour) {
        setFixedSize(18, 18);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setTurn(double degrees) {
        m_turn = degrees;
        update();
    }
    double turn() const { return m_turn; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Moves the origin to the centre, turns, and moves it back, so the glyph spins in place
        // instead of swinging around the top left corner.
        p.translate(rect().center());
        p.rotate(m_turn);
        p.translate(-rect().center());
        p.setPen(m_colour);
        p.setFont(MaterialIcons::font(18));
        p.drawText(rect(), Qt::AlignCenter, MaterialIcons::text(kBlpChevron));
    }

private:
    QColor m_colour;
    double m_turn = 0;
};

// A row: tinted under the pointer, and a tap opens its note when it has one.
class BlpRow : public QWidget {
public:
    BlpRow(QColor hover, std::function<void()> onTap, QWidget *parent)
        : QWidget(parent), m_hover(hover), m_onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("backlinksRow"));
        // An empty tap function makes the row inert: no hand cursor, no hover tint and no reaction
        // to a release.
        if (m_onTap)
            setCursor(Qt::PointingHandCursor);
    }
    bool tappable() const { return bool(m_onTap); }

protected:
    void enterEvent(QEnterEvent *) override {
        m_hovered = true;
        update();
    }
    void leaveEvent(QEvent *) override {
        m_hovered = false;
        update();
    }
    void paintEvent(QPaintEvent *) override {
        if (m_hovered && m_onTap)
            QPainter(this).fillRect(rect(), m_hover);
    }
    void mouseReleaseEvent(QMouseEvent *e) override {
        // The release must fall inside the row, so pressing and dragging off it opens nothing.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_onTap) {
            const auto tap = m_onTap; // the tap may rebuild the strip and with it this row
            tap();
        }
    }

private:
    QColor m_hover;
    std::function<void()> m_onTap;
    bool m_hovered = false;
};

// The box the rows scroll in: as tall as the rows while there is room, and squeezable down to
// nothing, so the strip's height cap decides and the rows scroll under the header.
class BlpRowsScroll : public QScrollArea {
public:
    explicit BlpRowsScroll(QWidget *parent) : QScrollArea(parent) {
        setObjectName(QStringLiteral("backlinksRowsScroll"));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QScrollArea#backlinksRowsScroll { background: transparent; }"));
    }
    QSize sizeHint() const override {
        QWidget *w = widget();
        if (!w)
            return QSize(0, 0);
        // Wrapped snippets make the height depend on the width, so the rows are measured at the
        // viewport's width. Before the viewport has a width, or when the content has no such
        // dependence, the plain size hint is used.
        const int h = w->hasHeightForWidth() && viewport()->width() > 0 ? w->heightForWidth(viewport()->width()) : w->sizeHint().height();
        return QSize(w->sizeHint().width(), h);
    }
    QSize minimumSizeHint() const override { return QSize(0, 0); }
};

} // namespace

BacklinksPanel::BacklinksPanel(BacklinksPanelConfig config, QWidget *parent) : QWidget(parent), m_config(std::move(config)) {
    setObjectName(QStringLiteral("backlinksPanel"));
    m_fold = new QVariantAnimation(this);
    m_fold->setDuration(kFoldMs);
    m_fold->setEasingCurve(QEasingCurve::InOutCubic);
    // Applies one fold step to the height limit, the opacity and the chevron together. With rows
    // 200 high and progress 0.5 the scroll box may be 100 high, the rows are half opaque and the
    // chevron stands at -45 degrees. The body is looked up through the members at each step, so a
    // rebuild in mid-fold carries on with the new widgets.
    connect(m_fold, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_foldProgress = v.toDouble();
        if (m_body && m_bodyScroll) {
            m_bodyScroll->setMaximumHeight(int(m_body->sizeHint().height() * m_foldProgress));
            if (auto *fade = qobject_cast<QGraphicsOpacityEffect *>(m_body->graphicsEffect()))
                fade->setOpacity(m_foldProgress);
        }
        // BlpChevron declares no meta-object of its own, so the lookup tells it from other widgets
        // by the object name alone. That name must stay reserved for a BlpChevron.
        if (auto *chevron = findChild<BlpChevron *>(QStringLiteral("backlinksChevron")))
            chevron->setTurn(-90 * (1 - m_foldProgress));
    });
    rebuild();
}

// Cuts the index connection before the members its handler reads are destroyed; Qt's automatic
// disconnect would come only in the QObject destructor.
BacklinksPanel::~BacklinksPanel() { disconnect(m_derivedUpdates); }

void BacklinksPanel::setConfig(BacklinksPanelConfig config) {
    m_config = std::move(config);
    rebuild();
}

// Limits the strip to a share of its parent's height. The event filter goes on the parent of this
// moment and recomputes the limit at each of its resizes; installing it again does not double it.
void BacklinksPanel::setParentHeightShare(double share) {
    m_parentShare = share;
    if (QWidget *parent = parentWidget())
        parent->installEventFilter(this);
    applyHeightCap();
}

void BacklinksPanel::applyHeightCap() {
    QWidget *parent = parentWidget();
    // A parent 600 high with a share of 0.25 gives a cap of 150. A share of zero or less, or no
    // parent, lifts the cap. The value is stored even while the strip is empty, for rebuild to
    // apply once links appear.
    m_heightCap = m_parentShare > 0 && parent ? std::max(0, int(parent->height() * m_parentShare)) : QWIDGETSIZE_MAX;
    // Without links the strip takes no space whatever the cap.
    if (m_header)
        setMaximumHeight(m_heightCap);
}

// The id must be formed the same way as the keys in notesById, by the resolver or else the file
// itself, or links would not match their notes. Without a note it is empty.
QString BacklinksPanel::currentNoteId() const {
    if (!m_config.note)
        return QString();
    return m_config.noteIdResolver ? m_config.noteIdResolver(m_config.note->file()) : m_config.note->file();
}

BacklinksPanel::NotesById BacklinksPanel::notesById() const {
    NotesById out;
    if (!m_config.allNotes)
        return out;
    const QList<std::shared_ptr<NoteEntry>> all = m_config.allNotes();
    out.reserve(all.size());
    for (const auto &n : all) {
        if (!n)
            continue;
        const QString nid = m_config.noteIdResolver ? m_config.noteIdResolver(n->file()) : n->file();
        // Entries without an id are left out, and when two notes resolve to one id the first in
        // the list is kept.
        if (!nid.isEmpty() && !out.contains(nid))
            out.insert(nid, n);
    }
    return out;
}

// Reads the link index once it is initialized; until then, or without one, it asks the title
// lookup, which gives whole-note links with neither block nor context. In the index case
// duplicates are judged by note and block: two links from block b1 of one note make one row with
// the first link's context, while links from b1 and b2 make two.
std::vector<BacklinksPanel::LinkEntry> BacklinksPanel::getIncomingLinks(const NotesById &notes) const {
    std::vector<LinkEntry> out;
    QSet<QString> seen;
    const QString id = currentNoteId();
    const auto add = [&](const QString &noteId, std::optional<QString> block, std::optional<QString> context) {
        LinkEntry e;
        // An unknown id yields a null note. The entry is still kept, marked as not existing, with
        // the id standing in for the title.
        e.note = notes.value(noteId);
        e.exists = e.note != nullptr;
        e.title = e.note ? e.note->title() : noteId;
        e.blockId = std::move(block);
        e.context = std::move(context);
        out.push_back(std::move(e));
    };
    if (m_config.derived && m_config.derived->isInitialized()) {
        for (const BacklinkIndexEntry &link : m_config.derived->getBacklinksTo(id)) {
            const QString key = link.noteId + QLatin1Char(':') + link.sourceBlockId.value_or(QString());
            if (seen.contains(key))
                continue;
            seen.insert(key);
            add(link.noteId, link.sourceBlockId, link.context);
        }
    } else if (m_config.backlinksByTitle && m_config.note) {
        for (const QString &source : m_config.backlinksByTitle(m_config.note->title())) {
            if (seen.contains(source))
                continue;
            seen.insert(source);
            add(source, std::nullopt, std::nullopt);
        }
    }
    return out;
}

// There is no title lookup in this direction, so the list stays empty until the index is
// initialized. Duplicates are judged by target note and target block, and the entries carry no
// context.
std::vector<BacklinksPanel::LinkEntry> BacklinksPanel::getOutgoingLinks(const NotesById &notes) const {
    std::vector<LinkEntry> out;
    if (!m_config.derived || !m_config.derived->isInitialized())
        return out;
    QSet<QString> seen;
    for (const BacklinkIndexEntry &link : m_config.derived->getOutgoingLinksFrom(currentNoteId())) {
        const QString key = link.targetNoteId + QLatin1Char(':') + link.targetBlockId.value_or(QString());
        if (seen.contains(key))
            continue;
        seen.insert(key);
        LinkEntry e;
        e.note = notes.value(link.targetNoteId);
        e.exists = e.note != nullptr;
        e.title = e.note ? e.note->title() : link.targetNoteId;
        e.blockId = link.targetBlockId;
        out.push_back(std::move(e));
    }
    return out;
}

// Shortens the id for display only; a tap passes on the full one. "0123456789" becomes
// "01234567…", and an id of eight characters stays whole.
QString BacklinksPanel::shownBlockId(const QString &blockId) {
    return blockId.size() > 8 ? blockId.left(8) + QStringLiteral("…") : blockId;
}

// Marks the first occurrence of the title, ignoring case. For "See Plan now" and the title "plan"
// the match starts at 4 with length 4, giving "See ", a highlighted "Plan" and " now". With an
// empty title or no match the whole text is plain.
QString BacklinksPanel::contextSnippetHtml(const QString &context, const QString &title, const QColor &ink) {
    const QString plain = QStringLiteral("color: %1;").arg(cssColor(colorWithOpacity(ink, 0.4)));
    const qsizetype i = title.isEmpty() ? -1 : context.toLower().indexOf(title.toLower());
    if (i < 0)
        return QStringLiteral("<span style=\"%1\">%2</span>").arg(plain, context.toHtmlEscaped());
    const qsizetype n = title.size();
    // The note's text is escaped piece by piece, so its own angle brackets show as text. Passing
    // all values in one arg call matters too: chained calls would take a "%2" inside the note's
    // text for a placeholder.
    return QStringLiteral("<span style=\"%1\">%2</span><span style=\"color: %3; font-weight: 600; background: %4;\">%5</span>"
                          "<span style=\"%1\">%6</span>")
        .arg(plain, context.left(i).toHtmlEscaped(), cssColor(colorWithOpacity(ink, 0.6)), cssColor(colorWithOpacity(ink, 0.06)),
             context.mid(i, n).toHtmlEscaped(), context.mid(i + n).toHtmlEscaped());
}

QList<QWidget *> BacklinksPanel::rows() const {
    QList<QWidget *> out;
    // The row widgets exist while the strip is folded too, but they are reported only when it is
    // expanded. The flag changes at the click, before the animation has finished.
    if (!m_body || !m_expanded)
        return out;
    for (QWidget *w : m_body->findChildren<QWidget *>(QStringLiteral("backlinksRow"), Qt::FindDirectChildrenOnly))
        out.append(w);
    return out;
}

void BacklinksPanel::setExpanded(bool expanded) {
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    // Starting from the current progress lets a fold be reversed halfway without a jump. It is
    // copied before the animation is touched, because the animation's handler writes that field.
    const double from = m_foldProgress;
    m_fold->stop();
    m_fold->setStartValue(from);
    m_fold->setEndValue(expanded ? 1.0 : 0.0);
    m_fold->start();
}

// Serves two watched objects: the parent, for its resizes, and the header, for clicks and hover. A
// header replaced by a rebuild no longer equals m_header, so late events from it are ignored.
bool BacklinksPanel::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && m_parentShare > 0)
        applyHeightCap();
    if (watched == m_header) {
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            // Glyphs in the header let the mouse through and the tabs handle their own clicks, so
            // this toggles the fold for a click on the rest of the header.
            setExpanded(!m_expanded);
            return true;
        }
        if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
            // The rule names the header's object, so the tint does not spread to the tabs and
            // labels inside it.
            m_header->setStyleSheet(event->type() == QEvent::Enter
                                        ? QStringLiteral("#backlinksHeader { background: %1; }").arg(cssColor(colorWithOpacity(m_ink, 0.05)))
                                        : QString());
        }
    }
    return QWidget::eventFilter(watched, event);
}

void BacklinksPanel::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), colorWithOpacity(m_paper, 0.015));
    // The separating line takes the top pixel row; the layout made in rebuild leaves a top margin
    // of 1 for it.
    p.fillRect(QRect(0, 0, width(), 1), colorWithOpacity(m_subtle, 0.25));
}

// Builds one row as a child of m_body, which must therefore exist already. A link whose note is
// missing gets no tap function, a warning-coloured dot, a struck-through title and a "not created"
// mark.
QWidget *BacklinksPanel::buildRow(const LinkEntry &entry, bool outgoing) {
    const ColorScheme scheme = blpScheme(m_paper);
    const QColor warnInk = StatusColor::warning(scheme, m_paper, 3.0);
    const QColor titleInk = colorWithOpacity(m_ink, 0.9);
    std::function<void()> tap;
    if (entry.exists && entry.note) {
        const auto note = entry.note;
        const auto block = entry.blockId;
        // Note and block are captured by value, so the tap does not depend on the entry lists,
        // which a rebuild replaces. The callback is read from the config at tap time and copied,
        // so it may replace the config while it runs. A link with a block goes to onBlockTap, and
        // a whole-note link to onOpenNote.
        tap = [this, note, block] {
            if (block) {
                if (const auto open = m_config.onBlockTap)
                    open(note, *block);
            } else if (const auto open = m_config.onOpenNote) {
                open(note);
            }
        };
    }
    auto *row = new BlpRow(colorWithOpacity(m_ink, 0.05), tap, m_body);
    // Holds the entry's title as it is, possibly empty, while the label shows the untitled text in
    // that case.
    row->setProperty("title", entry.title);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(24, 6, 24, 6);
    h->setSpacing(0);
    auto *dot = new QWidget(row);
    dot->setFixedSize(4, 4);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(cssColor(entry.exists ? m_subtle : warnInk)));
    h->addWidget(dot, 0, Qt::AlignTop | Qt::AlignLeft);
    h->addSpacing(12);
    auto *middle = new QVBoxLayout;
    middle->setSpacing(3);
    auto *first = new QHBoxLayout;
    first->setSpacing(6);
    const QString title = entry.title.isEmpty() ? S::current().footer_untitled() : entry.title;
    auto *titleLabel = blpText(title,
                               QStringLiteral("color: %1; font-size: 11px; %2")
                                   .arg(cssColor(entry.exists ? titleInk : colorWithOpacity(titleInk, 0.5)),
                                        entry.exists ? QString() : QStringLiteral("text-decoration: line-through;")),
                               row);
    titleLabel->setObjectName(QStringLiteral("backlinksRowTitle"));
    first->addWidget(titleLabel);
    if (entry.blockId) {
        auto *badge = new QWidget(row);
        badge->setObjectName(QStringLiteral("backlinksBlockBadge"));
        badge->setStyleSheet(QStringLiteral("#backlinksBlockBadge { background: %1; border-radius: 3px; }")
                                 .arg(cssColor(colorWithOpacity(m_ink, 0.08))));
        auto *bl = new QHBoxLayout(badge);
        bl->setContentsMargins(4, 1, 4, 1);
        bl->setSpacing(2);
        bl->addWidget(blpGlyph(kBlpBlock, 9, colorWithOpacity(m_ink, 0.4), badge));
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        auto *id = blpText(shownBlockId(*entry.blockId),
                           QStringLiteral("color: %1; font-size: 9px; font-family: '%2';").arg(cssColor(colorWithOpacity(m_ink, 0.5)), mono.family()),
                           badge);
        id->setObjectName(QStringLiteral("backlinksBlockId"));
        bl->addWidget(id);
        first->addWidget(badge);
    }
    if (!entry.exists) {
        const QColor tint = colorWithOpacity(StatusColor::warningBase(scheme), 0.15);
        auto *pill = blpText(S::current().footer_not_created(),
                             QStringLiteral("color: %1; background: %2; font-size: 9px; border-radius: 3px; padding: 1px 4px;")
                                 .arg(cssColor(StatusColor::warning(scheme, alphaBlend(tint, m_paper))), cssColor(tint)),
                             row);
        pill->setObjectName(QStringLiteral("backlinksNotCreated"));
        first->addWidget(pill);
    }
    first->addStretch(1);
    middle->addLayout(first);
    // Only incoming links show their context: it is the other note's text, and the title
    // highlighted in it is this note's.
    if (!outgoing && entry.context && !entry.context->isEmpty()) {
        auto *snippet = new QLabel(contextSnippetHtml(*entry.context, m_config.note ? m_config.note->title() : QString(), m_ink), row);
        snippet->setObjectName(QStringLiteral("backlinksContext"));
        snippet->setTextFormat(Qt::RichText);
        snippet->setWordWrap(true);
        QFont f = CjkFallback::withQxCjkFallback(snippet->font());
        f.setPixelSize(10);
        snippet->setFont(f);
        // Leaves room for two lines and 2 pixels, so a line spacing of 14 allows 30; longer text
        // is cut off.
        snippet->setMaximumHeight(QFontMetrics(f).lineSpacing() * 2 + 2);
        snippet->setAttribute(Qt::WA_TransparentForMouseEvents);
        middle->addWidget(snippet);
    }
    h->addLayout(middle, 1);
    // The trailing glyph appears only on rows that react to a tap, and tells a jump to a block
    // from opening a note.
    if (row->tappable())
        h->addWidget(blpGlyph(entry.blockId ? kBlpLocate : kBlpOpen, 12, colorWithOpacity(m_subtle, 0.3), row), 0, Qt::AlignTop);
    return row;
}

void BacklinksPanel::rebuild() {
    // The config may now hold another service, and without this step each rebuild would add one
    // more handler to the same one.
    disconnect(m_derivedUpdates);
    if (m_config.derived)
        m_derivedUpdates = connect(m_config.derived, &DerivedService::updates, this, [this] {
            // Every save of any note tells the index; most change nothing shown here.
            const NotesById notes = notesById();
            // Compares freshly gathered lists with the ones last drawn and leaves the widgets
            // alone when both are equal.
            if (getIncomingLinks(notes) != m_shownIncoming || getOutgoingLinks(notes) != m_shownOutgoing)
                rebuild();
        });
    m_paper = colorOfHex(m_config.paperColor);
    m_ink = getHighContrastInkColor(m_paper);
    m_subtle = getSubtleInkColor(m_paper);
    const NotesById notes = notesById();
    const std::vector<LinkEntry> incoming = getIncomingLinks(notes);
    const std::vector<LinkEntry> outgoing = getOutgoingLinks(notes);
    // Remembered before the early return for an empty strip, so the first link to arrive later
    // differs from the empty lists and brings the strip back.
    m_shownIncoming = incoming;
    m_shownOutgoing = outgoing;
    ++m_rebuilds;
    // Everything is built anew; the old widgets go after the current event.
    for (QObject *child : children())
        if (child->isWidgetType()) {
            // Deletion has to wait because a tab's own click handler calls rebuild, and deleting
            // the button there would destroy it during its signal. Hiding keeps the old widgets
            // from being seen until then. The fold animation is a child too, but not a widget, so
            // it stays.
            static_cast<QWidget *>(child)->hide();
            child->deleteLater();
        }
    // A widget takes no second layout while it has one, so the old layout must go before the new
    // one is made below.
    delete layout();
    // The pointers are cleared before the early return below; the fold handler, rows and
    // applyHeightCap take null to mean that there is nothing to act on.
    m_header = nullptr;
    m_body = nullptr;
    m_bodyScroll = nullptr;
    m_incomingTab = m_outgoingTab = nullptr;
    if (incoming.empty() && outgoing.empty()) {
        setFixedHeight(0);
        return;
    }
    // Undoes the fixed height of an empty strip, which had set both the minimum and the maximum to
    // zero.
    setMinimumHeight(0);
    setMaximumHeight(m_heightCap);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 1, 0, 0);
    v->setSpacing(0);

    const QColor tabInk = colorWithOpacity(m_ink, 0.7);
    const QColor iconInk = colorWithOpacity(m_subtle, 0.6);
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("backlinksHeader"));
    m_header->setAttribute(Qt::WA_StyledBackground);
    m_header->setCursor(Qt::PointingHandCursor);
    m_header->installEventFilter(this);
    auto *hh = new QHBoxLayout(m_header);
    hh->setContentsMargins(24, 10, 24, 10);
    hh->setSpacing(0);
    hh->addWidget(blpGlyph(kBlpLink, 14, iconInk, m_header));
    hh->addSpacing(8);
    // One missing target is enough to put the warning on the outgoing tab, whichever direction is
    // being shown.
    const bool missingTarget = std::any_of(outgoing.begin(), outgoing.end(), [](const LinkEntry &e) { return !e.exists; });
    const auto tabButton = [&](Direction d, const QString &label, int count, bool warning) {
        const bool selected = m_direction == d;
        auto *b = new QToolButton(m_header);
        b->setObjectName(d == Direction::incoming ? QStringLiteral("backlinksIncomingTab") : QStringLiteral("backlinksOutgoingTab"));
        b->setCursor(Qt::PointingHandCursor);
        b->setProperty("count", count);
        b->setProperty("warning", warning);
        b->setAccessibleName(label);
        const ColorScheme scheme = blpScheme(m_paper);
        // The number counts all links of the direction, not just the missing ones: three outgoing
        // links with one missing target show the warning glyph followed by 3.
        const QString pill = warning ? QStringLiteral("%1 %2").arg(MaterialIcons::text(kBlpWarning)).arg(count) : QString::number(count);
        b->setText(label + QStringLiteral("  ") + pill);
        b->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: none; border-radius: 4px; padding: 3px 8px;"
                                        " font-size: 10px; font-weight: %3; }")
                             .arg(cssColor(warning ? StatusColor::warning(scheme, m_paper, 4.5) : tabInk),
                                  cssColor(colorWithOpacity(m_ink, selected ? 0.12 : 0.06)), selected ? QStringLiteral("600") : QStringLiteral("400")));
        // A tab selects its direction and unfolds a folded strip, but does not fold an open one.
        // The rebuild comes first, so the rows that unfold are those of the new direction. The
        // button itself is already hidden and due for deletion when rebuild returns.
        connect(b, &QToolButton::clicked, this, [this, d] {
            m_direction = d;
            const bool wasExpanded = m_expanded;
            rebuild();
            if (!wasExpanded)
                setExpanded(true);
        });
        return b;
    };
    m_incomingTab = tabButton(Direction::incoming, S::current().footer_incoming(), int(incoming.size()), false);
    hh->addWidget(m_incomingTab);
    hh->addSpacing(6);
    m_outgoingTab = tabButton(Direction::outgoing, S::current().footer_outgoing(), int(outgoing.size()), missingTarget);
    hh->addWidget(m_outgoingTab);
    hh->addStretch(1);
    auto *chevron = new BlpChevron(iconInk, m_header);
    chevron->setObjectName(QStringLiteral("backlinksChevron"));
    // The new chevron takes up the current progress: 0 degrees when open, -90 when folded, and
    // -67.5 at a progress of 0.25.
    chevron->setTurn(-90 * (1 - m_foldProgress));
    hh->addWidget(chevron);
    v->addWidget(m_header);

    m_bodyScroll = new BlpRowsScroll(this);
    // Created without a parent because setWidget below hands it over to the scroll area, which
    // then owns it.
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("backlinksBody"));
    m_body->setAttribute(Qt::WA_TranslucentBackground);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 16);
    m_bodyLayout->setSpacing(0);
    const bool isOut = m_direction == Direction::outgoing;
    auto *subtitle = blpText(isOut ? S::current().footer_referenced_caption() : S::current().footer_referencing_caption(),
                             QStringLiteral("color: %1; font-size: 10px; padding: 0 24px 8px 24px;").arg(cssColor(colorWithOpacity(m_ink, 0.4))),
                             m_body);
    subtitle->setObjectName(QStringLiteral("backlinksSubtitle"));
    m_bodyLayout->addWidget(subtitle);
    const std::vector<LinkEntry> &list = isOut ? outgoing : incoming;
    // Reached only when the other direction has links, since a strip with none at all returned
    // earlier.
    if (list.empty()) {
        auto *empty = blpText(isOut ? S::current().footer_no_outgoing() : S::current().footer_no_incoming(),
                              QStringLiteral("color: %1; font-size: 11px; font-style: italic; padding: 0 24px;").arg(cssColor(colorWithOpacity(m_ink, 0.3))),
                              m_body);
        empty->setObjectName(QStringLiteral("backlinksEmpty"));
        m_bodyLayout->addWidget(empty);
    }
    for (const LinkEntry &e : list)
        m_bodyLayout->addWidget(buildRow(e, isOut));
    // The body owns the effect, and the fold handler finds it again through graphicsEffect, so no
    // member is kept for it.
    auto *fade = new QGraphicsOpacityEffect(m_body);
    fade->setOpacity(m_foldProgress);
    m_body->setGraphicsEffect(fade);
    m_bodyScroll->setWidget(m_body);
    // Measured only after all rows are in the layout, or the hint would be too small. A folded
    // strip gets a limit of 0 and shows the header alone; a fully open one gets no limit here, so
    // its rows may use all the space the height cap leaves.
    if (m_foldProgress < 1)
        m_bodyScroll->setMaximumHeight(int(m_body->sizeHint().height() * m_foldProgress));
    // The stretch gives the remaining height to the rows; when the cap is tight they shrink and
    // scroll while the header stays in view.
    v->addWidget(m_bodyScroll, 1);
}

} // namespace zd
