/*
 * Loads the content of linked notes for the blocks of an editor and gives the cards showing it
 * their selection, click and text handling. A request starts a load and records it under the node
 * id; the answer comes back through finish, which updates the entry and notifies the listeners,
 * and each card listens for its own node and lays itself out again. Every load carries a
 * generation number, so an answer counts only while its request is still the node's latest. Clicks
 * arrive separately through routeLinkedNoteCardPointer, which finds the card under the pointer.
 */
#include "views/editor/linked_note_card.h"

#include "core/diagnostics/diagnostic_log.h"
#include "ui/common/material_icons.h"

#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QTextLayout>
#include <QTimer>

#include <cmath>
#include <exception>

namespace zd {

// Returns the node's entry, starting a load only if the key differs from the recorded one. An
// entry that is still loading or has failed also counts as present, so asking again with the same
// key does not retry. The object must be owned by a shared_ptr, since the answer callback reaches
// it through weak_from_this().
LinkedNoteContents::Entry LinkedNoteContents::request(const QString &nodeId, const QString &key, const QString &target,
                                                      const LinkedNoteLoader &loader, bool keepContentOnFailure) {
    auto found = m_entries.find(nodeId);
    if (found != m_entries.end() && found->entry.key == key)
        return found->entry;
    Slot &slot = m_entries[nodeId];
    slot.entry.key = key;
    slot.entry.loading = true;
    slot.entry.error.reset();
    // When content is kept, the previous content stays readable while the new load runs.
    if (!keepContentOnFailure)
        slot.entry.content.reset();
    const quint64 generation = m_nextGeneration++;
    // Set before the loader is called, because a loader may answer at once. If target A was
    // requested as generation 1 and target B as 2, a late answer for A carries 1, differs from 2
    // and is dropped.
    slot.generation = generation;
    const std::weak_ptr<LinkedNoteContents> weak = weak_from_this();
    const auto done = [weak, nodeId, generation, keepContentOnFailure](LinkedNoteAnswer answer) {
        // Answers for a block that is gone, or for a target it no longer shows, are dropped.
        if (const auto self = weak.lock())
            self->finish(nodeId, generation, std::move(answer), keepContentOnFailure);
    };
    if (!loader) {
        // An editor without a vault (a note shown on its own) finds no other note.
        finish(nodeId, generation, LinkedNoteAnswer{}, keepContentOnFailure);
    } else {
        try {
            loader(target, done);
        } catch (const std::exception &error) {
            DiagnosticLog::instance().record(QStringLiteral("[LinkedNote] loading a linked note failed: ") +
                                             QString::fromUtf8(error.what()));
            LinkedNoteAnswer failed;
            failed.error = QString::fromUtf8(error.what());
            finish(nodeId, generation, std::move(failed), keepContentOnFailure);
        }
    }
    // Looked up afresh: an immediate answer runs listeners, which may change the hash and leave
    // the slot reference dangling. It also returns what such an answer brought.
    return m_entries.value(nodeId).entry;
}

void LinkedNoteContents::finish(const QString &nodeId, quint64 generation, LinkedNoteAnswer answer,
                                bool keepContentOnFailure) {
    auto found = m_entries.find(nodeId);
    // Generation numbers are not reused after an entry is dropped, so an old answer cannot match
    // an entry made later for the same node.
    if (found == m_entries.end() || found->generation != generation)
        return;
    Entry &entry = found->entry;
    entry.loading = false;
    if (answer.error) {
        entry.error = answer.error;
        if (!keepContentOnFailure)
            entry.content.reset();
    } else {
        entry.error.reset();
        entry.content = std::move(answer.content);
    }
    notify(nodeId);
}

std::optional<LinkedNoteContents::Entry> LinkedNoteContents::find(const QString &nodeId) const {
    const auto found = m_entries.constFind(nodeId);
    if (found == m_entries.cend())
        return std::nullopt;
    return found->entry;
}

int LinkedNoteContents::listen(const QString &nodeId, std::function<void()> onChange) {
    // Ids start at 1, which leaves the 0 in a card's m_listener to mean that it never registered.
    const int id = m_nextListener++;
    m_listeners[nodeId].emplace_back(id, std::move(onChange));
    return id;
}

void LinkedNoteContents::unlisten(const QString &nodeId, int id) {
    auto found = m_listeners.find(nodeId);
    if (found == m_listeners.end())
        return;
    std::erase_if(*found, [id](const auto &listener) { return listener.first == id; });
    // Removes the empty list too, so nodes without listeners leave nothing behind in the hash.
    if (found->empty())
        m_listeners.erase(found);
}

void LinkedNoteContents::notify(const QString &nodeId) {
    // A listener may remove itself (its card rebuilt); call copies.
    const auto listeners = m_listeners.value(nodeId);
    for (const auto &listener : listeners)
        if (listener.second)
            listener.second();
}

// Without a document every entry goes. Listeners stay registered, since cards remove their own,
// and an answer still under way finds no entry in finish.
void LinkedNoteContents::dropNotIn(const folivane::MutableDocument *document) {
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (!document || !document->getNodeById(it.key()))
            it = m_entries.erase(it);
        else
            ++it;
    }
}

// ---------------------------------------------------------------------------------------

LinkedNoteCard::LinkedNoteCard(QString key, QString nodeId, int length, std::shared_ptr<LinkedNoteContents> contents,
                               std::shared_ptr<BlockSelectionContext> selection)
    : AtomicBlockComponent(std::move(key), length), m_nodeId(std::move(nodeId)), m_contents(std::move(contents)),
      m_selection(std::move(selection)) {
    if (m_contents)
        m_listener = m_contents->listen(m_nodeId, [this] { invalidateLayout(); });
}

LinkedNoteCard::~LinkedNoteCard() {
    // The listener captured this card as a raw pointer, so it has to be gone before the card is.
    if (m_contents)
        m_contents->unlisten(m_nodeId, m_listener);
}

BlockSelectionState LinkedNoteCard::selectionState() const {
    if (!m_selection || !m_selection->document)
        return BlockSelectionState::none;
    return blockSelectionState(true, *m_selection->document, m_nodeId, m_selection->currentSelection());
}

void LinkedNoteCard::paintSelection(QPainter &painter, const QRectF &box) const {
    if (!m_selection)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool fading = m_fade.update(selectionState(), now);
    const double opacity = m_fade.opacityAt(now);
    if (opacity > 0) {
        painter.save();
        // Multiplied with the painter's own opacity, so a fade at 0.4 under a painter at 0.5 draws
        // at 0.2.
        painter.setOpacity(painter.opacity() * opacity);
        paintBlockSelection(painter, box, m_fade.look(), m_selection->color, 8);
        painter.restore();
    }
    // Each paint during a fade asks for the next one 16 ms later, until update() reports the fade
    // over. The flag allows one waiting timer at a time; otherwise repaints with other causes
    // would each start a further chain.
    if (fading && !m_fadeTickQueued) {
        m_fadeTickQueued = true;
        const std::weak_ptr<int> alive = m_alive;
        QTimer::singleShot(16, [this, alive] {
            if (alive.expired())
                return;
            m_fadeTickQueued = false;
            invalidateLayout();
        });
    }
}

namespace {

// The layout answers with the nearest node even for a point beside or below it, so the component's
// rectangle must contain the point as well.
LinkedNoteCard *cardAt(folivane::FolivaneView &view, QPointF viewportPoint) {
    const QPointF doc = view.viewportToDocument(viewportPoint);
    const auto position = view.documentLayout().getDocumentPositionNearestToOffset(doc);
    if (!position)
        return nullptr;
    auto *card = dynamic_cast<LinkedNoteCard *>(view.documentLayout().getViewComponentByNodeId(position->nodeId()));
    const auto rect = view.documentLayout().componentRect(position->nodeId());
    if (!card || !rect || !rect->contains(doc))
        return nullptr;
    return card;
}

} // namespace

bool routeLinkedNoteCardPointer(QEvent *event, folivane::FolivaneView &view) {
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    LinkedNoteCard *card = cardAt(view, mouse->position());
    if (!card || !card->opensOnClick())
        return false;
    // Handled before the Shift test below, so Shift pressed between press and release does not
    // stop the card from opening. A release without a recorded press is left to the document.
    if (type == QEvent::MouseButtonRelease) {
        if (!card->pressed())
            return false;
        // Cleared before open(), so whatever opening sets off finds the card no longer pressed.
        card->setPressed(false);
        card->open();
        return true;
    }
    // A Shift press extends the selection as it does elsewhere in the text.
    if (mouse->modifiers() & Qt::ShiftModifier)
        return false;
    // The second press of a double click is the platform's double-click event: it opens
    // nothing more, and the document does not take it either.
    if (type == QEvent::MouseButtonPress)
        card->setPressed(true);
    return true;
}

// ---------------------------------------------------------------------------------------

namespace LinkedNoteText {

// Empty text or a width of 0 or less gives no lines. With maxLines 2, "a\nb\nc" gives "a" and
// "b…", as text remains after b, while "a\nb" fits exactly and gives "a" and "b" without an
// ellipsis.
QStringList wrap(const QString &text, const QFont &font, double width, int maxLines) {
    QStringList lines;
    if (text.isEmpty() || width <= 0)
        return lines;
    const QFontMetricsF metrics(font);
    // Each paragraph of the text wraps on its own.
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        const QString &paragraph = paragraphs[p];
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        bool any = false;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The line has no extent until its width is set, so textLength() is read only
            // afterwards.
            line.setLineWidth(width);
            any = true;
            // True when this line reaches the end of its paragraph, so nothing of that paragraph
            // is left over.
            const bool restOfParagraph = line.textStart() + line.textLength() >= paragraph.size();
            const bool lastParagraph = p + 1 == paragraphs.size();
            if (maxLines > 0 && lines.size() == maxLines - 1 && !(restOfParagraph && lastParagraph)) {
                // The last line shown takes the rest, cut with an ellipsis.
                const QString rest = paragraph.mid(line.textStart()).trimmed();
                // If the paragraph ends here but others follow, the text itself may fit and would
                // not be elided, so the ellipsis is added by hand.
                lines.push_back(metrics.elidedText(rest + (restOfParagraph ? QStringLiteral("…") : QString()),
                                                   Qt::ElideRight, width));
                layout.endLayout();
                return lines;
            }
            lines.push_back(paragraph.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        if (!any) {
            // A blank line; as the last line shown before more text it is the ellipsis.
            const bool cutHere = maxLines > 0 && lines.size() == maxLines - 1 && p + 1 < paragraphs.size();
            lines.push_back(cutHere ? QStringLiteral("…") : QString());
            if (cutHere)
                return lines;
        }
    }
    return lines;
}

// The dots come on top of the limit: "abcdefg" cut at 5 gives "abcde...", 8 characters long, while
// "abcde" is returned as it is.
QString cut(const QString &text, int limit) {
    return text.size() > limit ? text.left(limit) + QStringLiteral("...") : text;
}

QFont font(double pixelSize, int weight, bool italic) {
    QFont f;
    // Qt takes only pixel sizes above 0, so 0.3, which rounds to 0, becomes 1; 13.5 becomes 14.
    f.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setItalic(italic);
    return f;
}

double luminance(const QColor &color) {
    // Undoes the sRGB curve before weighting, because the weights apply to linear light: a channel
    // at 0.5 counts as about 0.214. Alpha is ignored.
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

// Mixes alpha along with the colour channels; from 0.2 to 0.6 at t 0.25 gives 0.3. t is not
// limited here, so keeping it within 0 to 1 is up to the caller.
QColor lerp(const QColor &from, const QColor &to, double t) {
    const auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return QColor::fromRgbF(float(mix(from.redF(), to.redF())), float(mix(from.greenF(), to.greenF())),
                            float(mix(from.blueF(), to.blueF())), float(mix(from.alphaF(), to.alphaF())));
}

double lineHeight(const QFont &font) { return QFontMetricsF(font).height(); }

void drawIcon(QPainter &painter, const QRectF &box, char32_t glyph, double size, const QColor &colour) {
    if (!MaterialIcons::available())
        return;
    // The pen and font stay set on the painter afterwards; a caller that needs its own must save
    // and restore them.
    painter.setPen(colour);
    painter.setFont(MaterialIcons::font(int(size)));
    painter.drawText(box, Qt::AlignCenter, MaterialIcons::text(glyph));
}

} // namespace LinkedNoteText

} // namespace zd
