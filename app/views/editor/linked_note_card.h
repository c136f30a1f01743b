#pragma once
// What the reference and embed blocks share: the content they load of another note, kept per
// editor by node id so a block made anew for the same target shows what was loaded without
// loading again; the card base their components derive from (a block the caret does not
// enter, opened by a click); and the wrapped, line-limited texts they paint.
#include "views/editor/custom_blocks.h"
#include "views/links/note_previews.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QEvent;

namespace folivane {
class FolivaneView;
class MutableDocument;
} // namespace folivane

namespace zd {

// The loaded content of the reference and embed blocks of one editor, by node id.
class LinkedNoteContents : public std::enable_shared_from_this<LinkedNoteContents> {
public:
    struct Entry {
        QString key; // what the content was loaded for
        bool loading = false;
        std::optional<EmbedContent> content;
        std::optional<QString> error;
    };
    // The node's entry; loads `target` when the node has no entry or one for another key. A
    // failure keeps the previous content when `keepContentOnFailure`, else drops it.
    Entry request(const QString &nodeId, const QString &key, const QString &target, const LinkedNoteLoader &loader,
                  bool keepContentOnFailure);
    std::optional<Entry> find(const QString &nodeId) const;
    // Told when the node's entry changes; the id removes the listener again.
    int listen(const QString &nodeId, std::function<void()> onChange);
    void unlisten(const QString &nodeId, int id);
    // Forgets the entries of nodes the document no longer holds.
    void dropNotIn(const folivane::MutableDocument *document);
    int size() const { return int(m_entries.size()); }

private:
    void finish(const QString &nodeId, quint64 generation, LinkedNoteAnswer answer, bool keepContentOnFailure);
    void notify(const QString &nodeId);

    struct Slot {
        Entry entry;
        quint64 generation = 0;
    };
    QHash<QString, Slot> m_entries;
    QHash<QString, std::vector<std::pair<int, std::function<void()>>>> m_listeners;
    quint64 m_nextGeneration = 1;
    int m_nextListener = 1;
};

// A reference or embed card: a block the caret only stands before or after, opened by a click
// (a press and its release on the same card). It repaints when its note's content arrives.
class LinkedNoteCard : public AtomicBlockComponent {
public:
    LinkedNoteCard(QString key, QString nodeId, int length, std::shared_ptr<LinkedNoteContents> contents,
                   std::shared_ptr<BlockSelectionContext> selection);
    ~LinkedNoteCard() override;

    const QString &nodeId() const { return m_nodeId; }
    // Whether a click opens something.
    virtual bool opensOnClick() const = 0;
    // Opens the card's target.
    virtual void open() const = 0;
    BlockSelectionState selectionState() const;

    bool pressed() const { return m_pressed; }
    void setPressed(bool pressed) { m_pressed = pressed; }

protected:
    // The selection fill and edge over `box` (radius 8), fading as the selection comes and goes.
    void paintSelection(QPainter &painter, const QRectF &box) const;

    QString m_nodeId;
    std::shared_ptr<LinkedNoteContents> m_contents;
    std::shared_ptr<BlockSelectionContext> m_selection;

private:
    int m_listener = 0;
    bool m_pressed = false;
    mutable BlockSelectionFade m_fade;
    mutable bool m_fadeTickQueued = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// Presses of the primary button on a card that opens: the press is taken, and its release on
// the same card opens it. True when the event was taken.
bool routeLinkedNoteCardPointer(QEvent *event, folivane::FolivaneView &view);

namespace LinkedNoteText {
// Wrapped lines of `text` at `width`; past `maxLines` (0: no limit) the last line shown ends
// with an ellipsis.
QStringList wrap(const QString &text, const QFont &font, double width, int maxLines);
// The first `limit` characters followed by "..." when the text is longer.
QString cut(const QString &text, int limit);
QFont font(double pixelSize, int weight = QFont::Normal, bool italic = false);
// Relative luminance of a colour, 0 (black) to 1 (white).
double luminance(const QColor &color);
QColor lerp(const QColor &from, const QColor &to, double t);
double lineHeight(const QFont &font);
// A Material Symbols glyph centred in `box`; nothing without the icon font.
void drawIcon(QPainter &painter, const QRectF &box, char32_t glyph, double size, const QColor &colour);
} // namespace LinkedNoteText

} // namespace zd
