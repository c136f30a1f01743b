// The floating cards of the graph view: the node info card and the inferred-link card with
// its evidence and its Add link, Ignore and Ask AI actions.
#include "ui/graph/graph_view.h"
#include "ui/graph/graph_texts.h"
#include "theme/colors.h"

#include "core/overlay/app_toast.h"
#include "models/note/note_entry.h"
#include "ui/common/material_icons.h"
#include "ui/common/overlay_layer.h"
#include "ui/graph/graph_minimap.h"
#include "utils/date_display.h"

#include <QDateTime>
#include <QDebug>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace zd {

namespace {

// The colour is taken by value, so the caller's scheme colour keeps its own alpha while the
// changed copy is returned.
QColor alphaOf(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}

// A 22 × 10 sample of an inferred edge line.
class LineSample : public QWidget {
public:
    // The dotted flag goes both to the painter and into the member, because dotted() has to report
    // it later without asking the painter. The fixed size leaves the rest of a header row to the
    // caption beside it.
    LineSample(QColor color, bool dotted, QWidget *parent)
        : QWidget(parent), m_painter(color, true, dotted), m_dotted(dotted) {
        setFixedSize(22, 10);
    }
    bool dotted() const { return m_dotted; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        m_painter.paint(p, QSizeF(size()));
    }

private:
    GraphLegendLinePainter m_painter;
    bool m_dotted = false;
};

// Builds a label with its font, colour and line limit. A maxLines of 0 wraps without a limit, 1
// turns wrapping off, and a larger value wraps but caps the height. With a line spacing of 16 and
// two lines the cap is 16 * 2 + 2 = 34 pixels; text beyond it is cut off without an ellipsis.
QLabel *textLabel(const QString &text, int px, int weight, const QColor &color, QWidget *parent, int maxLines = 0) {
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    l->setFont(f);
    l->setWordWrap(maxLines != 1);
    // A later setStyleSheet() on the label replaces this sheet as a whole, so callers that add a
    // background or padding have to repeat the text colour.
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(color)));
    if (maxLines > 0)
        l->setMaximumHeight(int(QFontMetricsF(f).lineSpacing() * maxLines + 2));
    return l;
}

} // namespace

// Places the node card to the right of the point and flips it to the left side when its 270 pixels
// would pass the 16 pixel margin. On an 800 wide overlay, x = 100 gives left = 112, while x = 700
// gives 712 + 270 = 982 > 784 and so left = 418. The width must match the one set in
// showNodeInfoCard().
QPointF GraphView::nodeCardPlacement(QPointF at, QSizeF screen) {
    double left = at.x() + 12;
    if (at.x() + 12 + 270 > screen.width() - 16)
        left = at.x() - 270 - 12;
    double top = std::max(16.0, at.y() - 20);
    // The height is assumed to be 120, not measured. On a 600 high overlay, y = 590 gives top =
    // 570, and 690 > 584 moves the card up to 600 - 136 = 464, which leaves the 16 pixel margin
    // under it.
    if (top + 120 > screen.height() - 16)
        top = screen.height() - 136;
    return {left, top};
}

// Unlike the node card, this one slides left along the edge instead of flipping, and its width
// shrinks on a narrow overlay. On 1000 × 700 with the point at (900, 600), left = 912 would end at
// 1232, so it becomes 1000 - 16 - 320 = 664.
QRectF GraphView::inferredCardPlacement(QPointF at, QSizeF screen) {
    const double width = std::min(320.0, screen.width() - 32);
    double left = at.x() + 12;
    if (left + width > screen.width() - 16)
        left = screen.width() - 16 - width;
    left = std::max(16.0, left);
    double top = at.y() + 12;
    // The card goes above the point when an assumed height of 220 does not fit below; 232 is that
    // height plus the 12 pixel gap. For y = 600 on a 700 high overlay, 832 > 684 gives top = 368.
    if (at.y() + 12 + 220 > screen.height() - 16)
        top = std::max(16.0, at.y() - 232);
    // The height of 0 is a placeholder: callers take the position and width from here, and the
    // card gets its height from its layout.
    return {left, top, width, 0};
}

// Looks in notes first and in allNotes second, so a note absent from the first list still gets its
// title. Null entries are skipped, and an id found in neither list is returned itself, which keeps
// the pair line of the card filled.
QString GraphView::titleOf(const QString &id) const {
    for (const auto &n : notes)
        if (n && n->id() == id)
            return n->meta().title;
    for (const auto &n : allNotes)
        if (n && n->id() == id)
            return n->meta().title;
    return id;
}

// Turns a verdict into the caption after the "checked by AI" text. A missing verdict and a verdict
// without a relation both give the general "related" label.
QString GraphView::aiLabel(const std::optional<kg::AiLinkVerdict> &verdict) const {
    const QString &lang = languageCode;
    if (!verdict || !verdict->relation)
        return GraphTexts(lang)->graph_related();
    switch (*verdict->relation) {
    case kg::AiLinkRelation::supports:
        return GraphTexts(lang)->graph_supports();
    case kg::AiLinkRelation::contradicts:
        return GraphTexts(lang)->graph_contradicts();
    case kg::AiLinkRelation::buildsOn:
        return GraphTexts(lang)->graph_builds_on();
    case kg::AiLinkRelation::example:
        return GraphTexts(lang)->graph_example();
    case kg::AiLinkRelation::sameTopic:
        return GraphTexts(lang)->graph_same_topic();
    case kg::AiLinkRelation::unrelated:
        return GraphTexts(lang)->graph_not_really_related();
    }
    // The switch has no default, so a relation without a case of its own ends up here.
    return GraphTexts(lang)->graph_related();
}

// Closes whichever card is open and drops the selected inferred line with it. Calling it with no
// card open is fine, and the tap handlers rely on that.
void GraphView::dismissInfoCard() {
    if (infoCard) {
        infoCard->hide();
        // Deletion is deferred because this can run inside the clicked signal of a button that
        // belongs to the card; deleting at once would destroy the button while it is still
        // emitting. Hiding first makes the card vanish without waiting for the event loop.
        infoCard->deleteLater();
    }
    // Clearing the pointer now, before the widget is really gone, lets askAi() see that its card
    // was dismissed.
    infoCard.clear();
    if (selectedInferredKey) {
        selectedInferredKey.reset();
        if (mounted)
            requestRepaint();
    }
}

// Makes the empty frame both cards are filled into. The key is the object name and also the style
// selector, so background and border apply to this frame alone and not to the labels inside, which
// are QFrame subclasses too.
static QFrame *makeCardFrame(QWidget *overlay, const ColorScheme &scheme, int radius, const QString &key) {
    auto *card = new QFrame(overlay);
    card->setObjectName(key);
    const QColor border = alphaOf(scheme.outlineVariant.value_or(scheme.outline), 0.2);
    // The three strings are filled in by one arg() call and the number by a second, which takes
    // the remaining %4. The key therefore has to be usable as a style sheet id.
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
                            .arg(key, cssColor(scheme.surface), cssColor(border))
                            .arg(radius));
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setColor(alphaOf(Qt::black, 0.26));
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 2);
    // The widget takes ownership of the effect, and a widget holds one effect at a time, so
    // setting another on the card would delete this shadow.
    card->setGraphicsEffect(shadow);
    return card;
}

// Builds the card for one note and stores it in infoCard. It does not close an earlier card
// itself: call dismissInfoCard() first, as the long press and secondary click handlers do, or the
// old card stays on the overlay with nothing pointing to it.
void GraphView::showNodeInfoCard(const NoteEntry &note, const QPointF &global, std::optional<QColor> nodeColor) {
    QWidget *overlay = overlayFor(this);
    if (!overlay)
        return;
    const QColor accent = nodeColor.value_or(colorScheme.primary);
    const NoteMeta &meta = note.meta();
    auto *card = makeCardFrame(overlay, colorScheme, 8, QStringLiteral("graph_node_card"));
    card->setFixedWidth(270);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *strip = new QWidget(card);
    strip->setObjectName(QStringLiteral("graph_node_card_strip"));
    strip->setFixedWidth(4);
    // The left corners are rounded by the same 8 pixels as the card frame; change both together,
    // or the strip will stick out of the rounded corners.
    strip->setStyleSheet(QStringLiteral("background: %1; border-top-left-radius: 8px; border-bottom-left-radius: 8px;").arg(cssColor(accent)));
    row->addWidget(strip);
    auto *body = new QWidget(card);
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(12, 10, 12, 10);
    col->setSpacing(0);
    row->addWidget(body, 1);

    auto *title = textLabel(meta.title, 13, 600, colorScheme.onSurface, body, 2);
    title->setObjectName(QStringLiteral("graph_node_card_title"));
    col->addWidget(title);
    if (meta.authorLine && !meta.authorLine->isEmpty()) {
        col->addSpacing(4);
        auto *author = textLabel(*meta.authorLine, 11, 400, colorScheme.onSurfaceVariant, body, 1);
        // Starts from the label's current font so that the size and weight set by textLabel()
        // survive the change to italic.
        QFont f = author->font();
        f.setItalic(true);
        author->setFont(f);
        author->setObjectName(QStringLiteral("graph_node_card_author"));
        col->addWidget(author);
    }
    col->addSpacing(8);
    auto *meta1 = new QHBoxLayout;
    meta1->setSpacing(0);
    // A missing, zero or negative creation time leaves out the date together with its icon and
    // spacing.
    if (meta.createdMs && *meta.createdMs > 0) {
        if (MaterialIcons::available()) {
            auto *calendar = textLabel(MaterialIcons::text(0xE935), 10, 400, colorScheme.onSurfaceVariant, body, 1);
            calendar->setFont(MaterialIcons::font(10));
            meta1->addWidget(calendar);
            meta1->addSpacing(3);
        }
        auto *date = textLabel(dateText(QDateTime::fromMSecsSinceEpoch(*meta.createdMs)), 10, 400, colorScheme.onSurfaceVariant, body, 1);
        date->setObjectName(QStringLiteral("graph_node_card_date"));
        meta1->addWidget(date);
        meta1->addSpacing(10);
    }
    // Without a graph, or when the note has no node in it, both counts are shown as 0. The first
    // number is the out-degree and the second the in-degree, so three outgoing and one incoming
    // link read "↗3  ↙1".
    const GraphNode *node = graphData ? graphData->getNode(note.id()) : nullptr;
    const int out = node ? node->outDegree : 0, in = node ? node->inDegree : 0;
    auto *chip = textLabel(QStringLiteral("↗%1  ↙%2").arg(out).arg(in), 10, 500, accent, body, 1);
    chip->setObjectName(QStringLiteral("graph_node_card_links"));
    chip->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 4px; padding: 1px 5px;")
                            .arg(cssColor(accent), cssColor(alphaOf(accent, 0.1))));
    meta1->addWidget(chip);
    meta1->addStretch(1);
    col->addLayout(meta1);
    const QStringList tags = meta.tags;
    if (!tags.isEmpty()) {
        col->addSpacing(6);
        // At most the first three tags are shown; mid() returns what there is when the list is
        // shorter. Tags a, b, c, d give "a  ·  b  ·  c".
        auto *tagLine = textLabel(tags.mid(0, 3).join(QStringLiteral("  ·  ")), 10, 400, colorScheme.onSurfaceVariant, body, 1);
        tagLine->setObjectName(QStringLiteral("graph_node_card_tags"));
        col->addWidget(tagLine);
    }
    card->adjustSize();
    // The card is a child of the overlay, so the global point must be turned into overlay
    // coordinates before placement.
    const QPointF at = overlay->mapFromGlobal(global);
    card->move(nodeCardPlacement(at, QSizeF(overlay->size())).toPoint());
    card->show();
    card->raise();
    infoCard = card;
}

// Shows the card of one inferred link, and is also used by askAi() to show it again with a
// verdict. Which headings appear depends on three things that can be combined: a verdict, a
// mention in the text and semantic evidence.
void GraphView::showInferredCard(const GraphEdge &edge, const QPointF &global) {
    // This has to come before the key is set, because dismissInfoCard() resets selectedInferredKey
    // and the new line would lose its selection.
    dismissInfoCard();
    selectedInferredKey = edge.key();
    requestRepaint();
    QWidget *overlay = overlayFor(this);
    if (!overlay)
        return;
    const QString &lang = languageCode;
    const QPointF at = overlay->mapFromGlobal(global);
    const QRectF place = inferredCardPlacement(at, QSizeF(overlay->size()));
    auto *card = makeCardFrame(overlay, colorScheme, 10, QStringLiteral("graph_inferred_card"));
    card->setFixedWidth(int(place.width()));
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(14, 12, 14, 12);
    col->setSpacing(0);
    const QColor variant = colorScheme.onSurfaceVariant;
    const QColor quoteBg = colorScheme.surfaceContainerHigh.value_or(colorScheme.surface);

    // Adds a row with a line sample and a caption to the card. An empty key leaves the row without
    // an object name. Both helpers capture locals by reference, so they must not be kept beyond
    // this call.
    auto evidenceHeader = [&](const QString &caption, bool dotted, const QString &key) {
        auto *row = new QWidget(card);
        if (!key.isEmpty())
            row->setObjectName(key);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        auto *sample = new LineSample(variant, dotted, row);
        sample->setObjectName(dotted ? QStringLiteral("sample_dotted") : QStringLiteral("sample_dashed"));
        h->addWidget(sample);
        auto *label = textLabel(caption, 13, 600, colorScheme.onSurface, row, 1);
        label->setObjectName(QStringLiteral("caption"));
        h->addWidget(label, 1);
        col->addWidget(row);
    };
    // Adds a tinted box of at most four lines. Quotation marks are added for text taken from a
    // note, not for the AI's own reason.
    auto quoteBox = [&](const QString &text, const QString &key, bool quoted) {
        auto *l = textLabel(quoted ? QStringLiteral("“%1”").arg(text) : text, 12, 400, variant, card, 4);
        if (!key.isEmpty())
            l->setObjectName(key);
        l->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 10px;")
                             .arg(cssColor(variant), cssColor(quoteBg)));
        col->addWidget(l);
    };
    const QString mentioned = GraphTexts(lang)->graph_mentioned_in_the_text();
    const QString similar = GraphTexts(lang)->graph_similar_content_ai();
    // Without a verdict the top heading names the strongest evidence, a mention before similar
    // content. A link with both gets the mention heading, the pair, the snippet, and then a second
    // heading for similar content with its detail text.
    if (!edge.verdict) {
        evidenceHeader(edge.hasMention() ? mentioned : similar, false, QString());
    } else {
        // The relation is optional, and an empty optional compares unequal to unrelated, so a
        // verdict without a relation gets the dotted sample, in line with the "related" label from
        // aiLabel().
        evidenceHeader(GraphTexts(lang)->graph_checked_by_ai() + aiLabel(edge.verdict),
                       edge.verdict->relation != kg::AiLinkRelation::unrelated, QStringLiteral("graph_inferred_ai_header"));
    }
    col->addSpacing(8);
    auto *pair = textLabel(titleOf(edge.source) + QStringLiteral("  →  ") + titleOf(edge.target), 12, 400, colorScheme.onSurface, card, 2);
    pair->setObjectName(QStringLiteral("graph_inferred_pair"));
    col->addWidget(pair);
    if (edge.verdict && !edge.verdict->reason.isEmpty()) {
        col->addSpacing(8);
        quoteBox(edge.verdict->reason, QStringLiteral("graph_inferred_ai_reason"), false);
    }
    // Only needed with a verdict, since otherwise the top heading already announces the mention.
    if (edge.verdict && edge.hasMention()) {
        col->addSpacing(10);
        evidenceHeader(mentioned, false, QString());
    }
    if (edge.hasMention()) {
        col->addSpacing(8);
        // The dereference depends on hasMention() being true only for an edge that has a snippet.
        quoteBox(*edge.snippet, QStringLiteral("graph_inferred_snippet"), true);
    }
    // With neither verdict nor mention the top heading already says "similar content", so this
    // condition keeps it from appearing twice.
    if (edge.evidence && (edge.verdict || edge.hasMention())) {
        col->addSpacing(8);
        evidenceHeader(similar, false, QString());
    }
    if (edge.evidence) {
        col->addSpacing(6);
        auto *detail = textLabel(GraphTexts(lang)->graph_ai_compared_their_content_each(),
                                 12, 400, variant, card);
        detail->setObjectName(QStringLiteral("graph_inferred_semantic_detail"));
        col->addWidget(detail);
    }
    col->addSpacing(12);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto *add = new QPushButton(GraphTexts(lang)->graph_add_link(), card);
    add->setObjectName(QStringLiteral("graph_inferred_add_link"));
    // The edge is captured by value because the graph may be rebuilt while the card is open, which
    // would leave a reference dangling. The card is closed before the handler runs, so the handler
    // is free to open something new.
    connect(add, &QPushButton::clicked, this, [this, edge] {
        dismissInfoCard();
        if (onAdoptInferred)
            onAdoptInferred(edge);
    });
    buttons->addWidget(add);
    auto *ignore = new QPushButton(GraphTexts(lang)->graph_ignore(), card);
    ignore->setObjectName(QStringLiteral("graph_inferred_ignore"));
    connect(ignore, &QPushButton::clicked, this, [this, edge] { dismissInferred(edge); });
    buttons->addWidget(ignore);
    // Offered only when a handler is set, the link has no verdict yet and there is semantic
    // evidence; a link known just from a mention gets no such button.
    if (onAskAi && !edge.verdict && edge.evidence) {
        auto *ask = new QPushButton(GraphTexts(lang)->graph_ask_ai(), card);
        if (MaterialIcons::available()) {
            // The sparkle glyph drawn from the icon font as the button's icon.
            QPixmap sparkle(16, 16);
            // A new pixmap has undefined contents, so it must be cleared before the glyph is
            // drawn.
            sparkle.fill(Qt::transparent);
            QPainter ip(&sparkle);
            ip.setFont(MaterialIcons::font(16));
            ip.setPen(colorScheme.primary);
            ip.drawText(sparkle.rect(), Qt::AlignCenter, MaterialIcons::text(0xE65F));
            // Painting has to be finished before the pixmap is handed to the icon.
            ip.end();
            ask->setIcon(QIcon(sparkle));
        }
        ask->setObjectName(QStringLiteral("graph_inferred_ask_ai"));
        const QPointF tapAt = global;
        connect(ask, &QPushButton::clicked, this, [this, ask, edge, tapAt, lang] {
            QPointer<QPushButton> guard(ask);
            // Disabling the button prevents a second request for the same link while the first is
            // pending.
            ask->setEnabled(false);
            ask->setText(GraphTexts(lang)->graph_asking_ai());
            // The coroutine lambda captures nothing and gets all it needs as parameters, which are
            // copied into the coroutine frame. Captures would live in the temporary closure, which
            // is gone once the coroutine first suspends.
            [](GraphView *self, QPointer<QPushButton> button, GraphEdge e, QPointF pos, QString language) -> QCoro::Task<void> {
                QPointer<GraphView> view(self);
                try {
                    auto asking = self->askAi(e, pos);
                    co_await std::move(asking);
                } catch (const std::exception &ex) {
                    qWarning().noquote() << "[GraphView] ask AI failed:" << ex.what();
                }
                // During the wait the view or the card may have been destroyed, hence both guards.
                // Restoring the button matters when the request failed or brought no verdict,
                // since the same card then stays open.
                if (view && button) {
                    button->setEnabled(true);
                    button->setText(GraphTexts(language)->graph_ask_ai());
                }
            }(this, guard, edge, tapAt, lang);
        });
        buttons->addWidget(ask);
    }
    buttons->addStretch(1);
    col->addLayout(buttons);
    card->adjustSize();
    card->move(place.topLeft().toPoint());
    card->show();
    card->raise();
    infoCard = card;
}

// Asks for a verdict, refreshes the inferred links and shows the card again with the result. Edge
// and point are passed by value because the coroutine outlives the call. The open card is
// remembered at the start, to tell later whether the user has moved on.
QCoro::Task<void> GraphView::askAi(GraphEdge edge, QPointF global) {
    QPointer<GraphView> self(this);
    QPointer<QWidget> card = infoCard;
    if (!onAskAi)
        co_return;
    // The call is made apart from the await: arguments of class type must not be temporaries
    // of an expression that suspends.
    auto asking = onAskAi(edge);
    const std::optional<kg::AiLinkVerdict> verdict = co_await std::move(asking);
    // The view can be deleted during the wait, so self is tested before any member is touched. An
    // absent verdict leaves the card as it is.
    if (!self || !verdict)
        co_return;
    // The refresh runs even if the card was closed meanwhile; just the redisplay below depends on
    // the card.
    if (refreshInferred)
        co_await refreshInferred();
    // If the card was closed or another one opened in the meantime, the answer must not replace
    // what the user now sees.
    if (!self || !mounted || !card || infoCard != card)
        co_return;
    // The refreshed edge is preferred over the copy from before the request. The match is
    // directional: A → B does not match B → A.
    if (graphData)
        for (const GraphEdge &e : graphData->inferredEdges)
            if (e.source == edge.source && e.target == edge.target) {
                showInferredCard(e, global);
                co_return;
            }
    // The pair is not among the current inferred edges, so the old edge is shown with the new
    // verdict put in.
    GraphEdge copy = edge;
    copy.verdict = verdict;
    showInferredCard(copy, global);
}

// Stores the dismissal first and removes the link from the view only once that succeeded, so a
// link that could not be stored stays visible.
QCoro::Task<void> GraphView::dismissInferred(GraphEdge edge) {
    QPointer<GraphView> self(this);
    dismissInfoCard();
    kg::InferredEdge record;
    record.source = edge.source;
    record.target = edge.target;
    // One kind is stored even if several apply, in the order AI, mention, semantic. An edge with a
    // snippet and evidence but no AI confirmation is recorded as a mention.
    record.kind = edge.aiConfirmed() ? kg::InferredKind::ai : edge.hasMention() ? kg::InferredKind::mention : kg::InferredKind::semantic;
    record.anchor = edge.anchor.value_or(QString());
    record.snippet = edge.snippet.value_or(QString());
    record.evidence = edge.evidence;
    record.verdict = edge.verdict;
    // Stays false when there is no store or it throws, so those cases end in the same message as a
    // refused save.
    bool saved = false;
    if (dismissPair) {
        try {
            auto storing = dismissPair(record);
            saved = co_await std::move(storing);
        } catch (const std::exception &ex) {
            qWarning().noquote() << "[GraphView] dismissing an inferred link failed:" << ex.what();
            saved = false;
        }
    } else {
        qWarning().noquote() << "[GraphView] no place to store the dismissal of" << edge.key();
    }
    if (!self)
        co_return;
    if (!saved) {
        AppToast::instance().show(GraphTexts(languageCode)->graph_couldnt_save_unlock_the_vault());
        co_return;
    }
    inferredEdges.erase(std::remove_if(inferredEdges.begin(), inferredEdges.end(),
                                       [&](const kg::InferredEdge &e) { return e.source == edge.source && e.target == edge.target; }),
                        inferredEdges.end());
    // With isolated notes hidden and inferred links alone on show, losing this link can leave a
    // note without links, so the node set must be built anew. Otherwise attaching the changed
    // links to the existing graph is enough.
    if (hideIsolated && linkSource == GraphLinkSource::inferred)
        buildGraphData();
    else
        attachInferred();
    requestRepaint();
}

} // namespace zd
