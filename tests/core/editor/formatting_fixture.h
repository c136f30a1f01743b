/*
 * Opens a chosen list of nodes in the editor state inherited from the base fixture and lets tests
 * act on it by node id and text offset. A test calls openNodes() first, moves the selection with
 * select(), performs an edit, then reads the document, selection or typing style back as values or
 * strings. The readers go to the live state at each call, so they show the effect of the latest
 * edit or undo.
 */
#pragma once
// An editor state opened on any nodes, with selection helpers and dumps of single nodes, for
// the formatting, find, live-text and typing tests.
#include "editor_state_fixture.h"

namespace zd::test {

class FormattingFixture : public EditorStateFixture {
public:
    AttributionPtr B = named(QStringLiteral("bold"));
    AttributionPtr I = named(QStringLiteral("italics"));

    void openNodes(const NodeList &nodes) {
        // Payload texts are collected in the inherited list, which is cleared last so that
        // whatever opening itself emitted does not count in the test.
        state.onDraftPayloadChanged = [this](const DraftPayload &p) { emitted.push_back(p.text); };
        state.history().resetHistory(); // each opened document starts its own history
        state.open().initEditorWithNodes(nodes);
        clock.advance(0);
        emitted.clear();
    }

    static folivane::DocumentPosition at(const QString &id, int offset) {
        return folivane::DocumentPosition(id, folivane::TextNodePosition(offset));
    }

    // Base may lie behind extent, which gives a backwards selection; neither end is reordered
    // here.
    void select(const QString &baseId, int baseOffset, const QString &extentId, int extentOffset) {
        run(std::make_shared<folivane::ChangeSelectionRequest>(
            folivane::DocumentSelection(at(baseId, baseOffset), at(extentId, extentOffset)),
            folivane::SelectionChangeType::expandSelection));
    }

    DocumentNodePtr node(const QString &id) const { return state.tryGetDocumentOrNull()->getNodeById(id); }
    QString dump(const QString &id) const { return dumpNode(node(id)); }
    // A node that holds no text reads as empty text instead of failing the test.
    AttributedText textAt(const QString &id) const {
        auto t = nodeAs<folivane::TextNode>(node(id));
        return t ? t->text() : AttributedText();
    }
    // Sorting makes the result independent of the set's order, so tests can compare against one
    // fixed string.
    QString typing() const {
        QStringList out;
        for (const auto &a : state.composer()->preferences().currentAttributions())
            out << describe(a);
        out.sort();
        return out.join(QLatin1Char(','));
    }
    std::optional<folivane::DocumentSelection> selection() const { return state.composer()->selection(); }
};

} // namespace zd::test
