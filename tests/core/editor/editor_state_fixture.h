#pragma once
// An editor state on a hand-driven clock, opened on plain paragraphs and edited through the
// edit pipeline as the key handler would.
#include "codec_test_support.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/editor/requests.h"

#include <gtest/gtest.h>

#include <ostream>

// Readable failure messages for texts.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace zd::test {

class EditorStateFixture : public ::testing::Test {
public:
    ManualClock clock{1'700'000'000'000};
    RichDocEditorState state{clock};
    std::vector<QString> emitted;

    // Paragraphs with ids p0, p1, ... holding the given texts; the first frame has run.
    void open(const QStringList &texts) {
        NodeList nodes;
        for (int i = 0; i < texts.size(); ++i)
            nodes.push_back(std::make_shared<folivane::ParagraphNode>(QStringLiteral("p%1").arg(i), AttributedText(texts[i])));
        state.onDraftPayloadChanged = [this](const DraftPayload &p) { emitted.push_back(p.text); };
        state.open().initEditorWithNodes(nodes);
        clock.advance(0);
        emitted.clear();
    }

    void run(folivane::EditRequests requests) { state.editor()->execute(requests); }
    void run(folivane::EditRequestPtr request) { state.editor()->execute(std::move(request)); }

    void caret(const QString &id, int offset) {
        run(std::make_shared<folivane::ChangeSelectionRequest>(
            folivane::DocumentSelection::collapsed(folivane::DocumentPosition(id, folivane::TextNodePosition(offset))),
            folivane::SelectionChangeType::placeCaret));
    }

    // Types text at an offset of a paragraph, leaving the caret after it.
    void typeAt(const QString &id, int offset, const QString &text) {
        caret(id, offset);
        run(std::make_shared<folivane::InsertTextRequest>(folivane::DocumentPosition(id, folivane::TextNodePosition(offset)), text));
        caret(id, offset + int(text.size()));
        state.input().noteEdit();
    }

    QString textOf(const QString &id) const {
        auto n = state.tryGetDocumentOrNull()->getNodeById(id);
        if (auto t = nodeAs<folivane::TextNode>(n))
            return t->text().text();
        return QStringLiteral("<none>");
    }

    QStringList bodyIds() const {
        QStringList ids;
        for (const auto &n : state.bodyNodes().getCurrentBodyNodes())
            ids << n->id();
        return ids;
    }

    QStringList bodyTexts() const {
        QStringList out;
        for (const auto &n : state.bodyNodes().getCurrentBodyNodes())
            if (auto t = nodeAs<folivane::TextNode>(n))
                out << t->text().text();
            else
                out << n->typeName();
        return out;
    }
};

} // namespace zd::test
