/*
 * Turns dump text into a live document, so that a test can state its start and its expected end in
 * one notation. parseDocument yields nodes, selection and composing region; Harness puts them into
 * a document and a composer, hands both to the default editor, then adds a layout and a recorder
 * to the editor's context. Edits go in through type, enter, ops or editor->execute, and results
 * come out through dump, documentLogs and recorder->transactions. The layout has no geometry and
 * looks nodes up by id in the same document, so it follows edits without being told.
 */
#pragma once

// Test support: builds a document from its dump text, runs a default editor over it with a
// simple layout, and records what listeners and the composer receive per transaction.

#include "folivane/editor/common_editor_operations.h"
#include "folivane/editor/composer.h"
#include "folivane/editor/composer_commands.h"
#include "folivane/editor/default_editor.h"
#include "folivane/editor/requests.h"
#include "folivane/editor/text_tools.h"
#include "folivane/model/document_dump.h"
#include "folivane/model/mutable_document.h"

#include <QRegularExpression>
#include <QStringList>

#include <map>
#include <stdexcept>

namespace folivane::testing {

struct ParsedDocument {
    std::vector<DocumentNodePtr> nodes;
    std::optional<DocumentSelection> selection;
    std::optional<DocumentRange> composingRegion;
};

// A value's type is read off its look: "true" becomes a bool, "12" an int, and the rest, an empty
// value included, stays a string.
inline QVariant parseValue(const QString &v) {
    if (v == "true" || v == "false")
        return v == "true";
    bool ok = false;
    const int i = v.toInt(&ok);
    return ok ? QVariant(i) : QVariant(v);
}

// Reads the form written by dumpDocument (named attribution spans only).
inline ParsedDocument parseDocument(const QString &dump) {
    ParsedDocument out;
    // Marks may sit on different lines, as when a selection runs over two nodes, so they are
    // gathered over the whole dump and paired after the loop.
    std::optional<DocumentPosition> caret, selStart, selEnd, compStart, compEnd;
    for (const QString &line : dump.split('\n')) {
        // The first ": " parts head from body: "task#t done indent=1: buy" gives the kind task,
        // the id t, done, an indent of 1 and the body "buy". Other words in the head become
        // metadata.
        const int colon = int(line.indexOf(": "));
        const QStringList head = line.left(colon).split(' ');
        QString body = line.mid(colon + 2);
        const QString kind = head[0].section('#', 0, 0), id = head[0].section('#', 1);
        QVariantMap metadata;
        int indent = 0;
        bool done = false;
        for (int i = 1; i < head.size(); ++i) {
            if (head[i] == "done")
                done = true;
            else if (head[i].startsWith("indent="))
                indent = head[i].mid(7).toInt();
            else
                metadata.insert(head[i].section('=', 0, 0), parseValue(head[i].section('=', 1)));
        }
        auto mark = [&](QChar m, const NodePosition &p) {
            const DocumentPosition pos(id, p);
            if (m == '|')
                caret = pos;
            else if (m == '[')
                selStart = pos;
            else if (m == ']')
                selEnd = pos;
            else if (m == '<')
                compStart = pos;
            else if (m == '>')
                compEnd = pos;
        };
        if (kind == "image" || kind == "hr") {
            // A block has no offsets, only two edges: marks before it mean upstream, marks after
            // it downstream. In "[---]" open is 1 and close is 4, so '[' lands upstream and ']'
            // downstream. In "|<u>" they are 1 and 4 too, and the url is the one character between
            // the brackets.
            const int open = kind == "image" ? int(body.indexOf('<')) : int(body.indexOf("---"));
            const int close = kind == "image" ? int(body.lastIndexOf('>')) + 1 : open + 3;
            for (QChar c : body.left(open))
                mark(c, UpstreamDownstreamNodePosition::upstream());
            for (QChar c : body.mid(close))
                mark(c, UpstreamDownstreamNodePosition::downstream());
            if (kind == "image")
                out.nodes.push_back(std::make_shared<ImageNode>(id, body.mid(open + 1, close - open - 2), QString(), metadata));
            else
                out.nodes.push_back(std::make_shared<HorizontalRuleNode>(id, metadata));
            continue;
        }
        std::vector<AttributionSpan> spans;
        static const QRegularExpression spanRe(R"( \{([^}]*)\}$)");
        // The spans are cut off before the marks are read, or they would end up in the node's
        // text. Their numbers count in the text without marks.
        if (auto m = spanRe.match(body); m.hasMatch()) {
            for (const QString &s : m.captured(1).split(", ")) {
                const QString name = s.section(' ', 0, 0), range = s.section(' ', 1);
                spans.push_back({namedAttribution(name), range.section('-', 0, 0).toInt(), range.section('-', 1).toInt()});
            }
            body = body.left(m.capturedStart(0));
        }
        // Escapes are undone before offsets are counted: in a\n|b the backslash and the n become
        // one line break, which puts the caret at 2 and not at 3.
        body.replace("\\u200B", QString(QChar(0x200B))).replace("\\n", "\n");
        QString text;
        for (QChar c : body) {
            if (QStringLiteral("|[]<>").contains(c))
                mark(c, TextNodePosition(int(text.size())));
            else
                text += c;
        }
        const AttributedText attributed(text, spans);
        // The name listItem.unordered ends with "ordered" too, which is why the type test below
        // also rules out "unordered".
        if (kind == "paragraph")
            out.nodes.push_back(std::make_shared<ParagraphNode>(id, attributed, metadata, indent));
        else if (kind == "listItem.ordered" || kind == "listItem.unordered")
            out.nodes.push_back(std::make_shared<ListItemNode>(
                id, kind.endsWith("ordered") && !kind.endsWith("unordered") ? ListItemType::ordered : ListItemType::unordered,
                attributed, metadata, indent));
        else if (kind == "task")
            out.nodes.push_back(std::make_shared<TaskNode>(id, attributed, done, metadata, indent));
        else
            throw std::invalid_argument(("unknown node kind in test document: " + kind).toStdString());
    }
    // A caret wins over brackets, and a single bracket gives no selection. Brackets tell no
    // direction, so the selection is built from '[' to ']'.
    if (caret)
        out.selection = DocumentSelection::collapsed(*caret);
    else if (selStart && selEnd)
        out.selection = DocumentSelection(*selStart, *selEnd);
    if (compStart && compEnd)
        out.composingRegion = DocumentRange(*compStart, *compEnd);
    return out;
}

// A view per node that moves by character or word inside text, nothing vertical.
class FakeComponent final : public DocumentComponent {
public:
    FakeComponent(const MutableDocument &document, QString id, bool selectable)
        : m_document(document), m_id(std::move(id)), m_selectable(selectable) {}
    bool isVisualSelectionSupported() const override { return m_selectable; }
    NodePosition getBeginningPosition() const override { return node()->beginningPosition(); }
    NodePosition getEndPosition() const override { return node()->endPosition(); }
    NodePosition getBeginningPositionNearX(qreal) const override { return getBeginningPosition(); }
    NodePosition getEndPositionNearX(qreal) const override { return getEndPosition(); }
    QPointF getOffsetForPosition(const NodePosition &) const override { return {}; }
    std::optional<NodePosition> movePositionLeft(const NodePosition &p, MovementModifier m) const override {
        return move(p, m, false);
    }
    std::optional<NodePosition> movePositionRight(const NodePosition &p, MovementModifier m) const override {
        return move(p, m, true);
    }
    std::optional<NodePosition> movePositionUp(const NodePosition &) const override { return std::nullopt; }
    std::optional<NodePosition> movePositionDown(const NodePosition &) const override { return std::nullopt; }

private:
    // Looked up on each call, since an edit may put a new node under the same id while this view
    // stays cached. The callers dereference the result, so the id must still be in the document;
    // FakeLayout checks that before it hands out a view.
    DocumentNodePtr node() const { return m_document.getNodeById(m_id); }
    std::optional<NodePosition> move(const NodePosition &p, MovementModifier m, bool right) const {
        auto text = nodeAs<TextNode>(node());
        if (!text) {
            // Right leads from the upstream edge to the downstream one and left leads back; a move
            // out of the block gives nullopt.
            if (p.isEdge() && p.asEdge().isUpstream() == right)
                return right ? NodePosition(UpstreamDownstreamNodePosition::downstream())
                             : NodePosition(UpstreamDownstreamNodePosition::upstream());
            return std::nullopt;
        }
        const QString &s = text->text().text();
        const int o = p.asText().offset();
        std::optional<int> next;
        if (m == MovementModifier::word)
            next = right ? CharacterMovement::moveOffsetDownstreamByWord(s, o) : CharacterMovement::moveOffsetUpstreamByWord(s, o);
        else
            next = right ? CharacterMovement::moveOffsetDownstreamByCharacter(s, o)
                         : CharacterMovement::moveOffsetUpstreamByCharacter(s, o);
        if (!next)
            return std::nullopt;
        return NodePosition(TextNodePosition(*next));
    }
    const MutableDocument &m_document;
    QString m_id;
    bool m_selectable;
};

class FakeLayout final : public DocumentLayout {
public:
    explicit FakeLayout(const MutableDocument &document) : m_document(document) {}
    // Nodes listed here get a view without a visual selection.
    QStringList unselectable;
    // Nodes listed here have no view at all (not laid out yet).
    QStringList unlaid;
    DocumentComponent *getComponentByNodeId(const QString &id) const override {
        // Checked before the cache on each call, so a change to unlaid takes effect at once. The
        // unselectable list is read only when a view is first made and has to be filled before
        // that.
        if (!m_document.getNodeById(id) || unlaid.contains(id))
            return nullptr;
        auto &slot = m_components[id];
        if (!slot)
            slot = std::make_unique<FakeComponent>(m_document, id, !unselectable.contains(id));
        return slot.get();
    }

private:
    const MutableDocument &m_document;
    mutable std::map<QString, std::unique_ptr<FakeComponent>> m_components;
};

// Records the non-document events the composer receives at the end of each transaction.
class EventRecorder final : public Editable {
public:
    // One entry per call, such as "selection:placeCaret composing"; it is an empty string when a
    // transaction brought neither kind of event.
    QStringList transactions;
    void onTransactionEnd(const EditEvents &events) override {
        QStringList l;
        for (const auto &e : events) {
            if (auto *s = dynamic_cast<const SelectionChangeEvent *>(e.get()))
                l << "selection:" + toString(s->changeType).section('.', 1);
            else if (dynamic_cast<const ComposingRegionChangeEvent *>(e.get()))
                l << "composing";
        }
        transactions << l.join(' ');
    }
};

class Harness {
public:
    // The default probe drops its callback, so whoever waits for an answer about a url never gets
    // one.
    explicit Harness(const QString &dump, ImageUrlProbe probe = [](const QUrl &, std::function<void(bool)>) {}) {
        ParsedDocument parsed = parseDocument(dump);
        document = std::make_shared<MutableDocument>(parsed.nodes);
        composer = std::make_shared<MutableDocumentComposer>(parsed.selection);
        composer->setComposingRegion(parsed.composingRegion);
        editor = createDefaultDocumentEditor(composer, document, std::move(probe));
        layout = std::make_unique<FakeLayout>(*document);
        // The layout is looked up when asked for, so a test may swap it. The lambdas here hold
        // this, so a Harness has to stay where it was built.
        DocumentLayoutResolver resolver = [this] { return layout.get(); };
        editor->context().put("layout", std::make_shared<DocumentLayoutEditable>(resolver));
        recorder = std::make_shared<EventRecorder>();
        editor->context().put("recorder", recorder);
        ops = std::make_unique<CommonEditorOperations>(*editor, *document, *composer, resolver,
                                                       ClipboardAccess{[this](const QString &t) { clipboard = t; },
                                                                       [this] { return clipboard; }});
        document->addListener([this](const DocumentChangeLog &log) {
            QStringList l;
            for (const auto &c : log.changes())
                l << c->toString();
            documentLogs << l.join(" | ");
        });
    }

    QString dump() const {
        return dumpDocument(*document, composer->selection(), composer->composingRegion().value());
    }
    // Types like an input method: one transaction per character.
    void type(const QString &text) {
        // A surrogate pair goes in as one request: for an "a" and an emoji, three code units, the
        // loop sends two requests, of one and two units.
        for (int i = 0; i < text.size(); ++i) {
            const int n = text.at(i).isHighSurrogate() ? 2 : 1;
            editor->execute(std::make_shared<InsertPlainTextAtCaretRequest>(text.mid(i, n)));
            i += n - 1;
        }
    }
    void enter(const QString &newId = "n") { editor->execute(std::make_shared<InsertNewlineAtCaretRequest>(newId)); }

    // Members are destroyed from last to first, so ops and layout go before the editor and the
    // document they refer to.
    std::shared_ptr<MutableDocument> document;
    std::shared_ptr<MutableDocumentComposer> composer;
    std::unique_ptr<Editor> editor;
    std::unique_ptr<FakeLayout> layout;
    std::shared_ptr<EventRecorder> recorder;
    std::unique_ptr<CommonEditorOperations> ops;
    QString clipboard;
    QStringList documentLogs;
};

} // namespace folivane::testing
