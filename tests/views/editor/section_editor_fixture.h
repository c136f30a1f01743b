#pragma once
// A real rich editor for section tests: paragraphs with member records, a section header,
// the pane's controller attached, every draft the editor writes, and the stored section and
// member records read back from the document.
#include "views/editor/rich_doc_editor.h"

#include "core/editor/metadata_json.h"
#include "core/editor/wys_controller.h"

#include "folivane/editor/composer.h"
#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"
#include "folivane/view/single_column_document_layout.h"

#include "support/shifted_clock.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QTest>

namespace zd::test {

// A paragraph, with its member record when `spatial` is given (JSON text).
inline folivane::DocumentNodePtr sectionBlock(const QString &id, const QString &text, const char *spatial = nullptr) {
    QVariantMap meta;
    if (spatial)
        meta.insert("qxSpatial", jsonVariant(Json::parse(spatial)));
    return std::make_shared<folivane::ParagraphNode>(id, folivane::AttributedText(text), meta);
}

// The section header "s" with the section record `attrs` (JSON text).
inline folivane::DocumentNodePtr sectionHeader(const char *attrs) {
    return std::make_shared<folivane::ParagraphNode>("s", folivane::AttributedText(QStringLiteral("\u200b")),
                                                     QVariantMap{{"qxBlockType", "spatial_section"},
                                                                 {"sectionAttrs", jsonVariant(Json::parse(attrs))},
                                                                 {"isDeletable", false}});
}

class SectionEditorFixture : public ::testing::Test {
protected:
    WysController controller;
    // The editor's clock: real time, which a test may hold still.
    ShiftedClock clock;
    std::unique_ptr<RichDocEditor> editor;
    std::vector<QString> drafts;

    // Opens the nodes and waits until the last one is laid out, with the keyboard in the editor.
    void open(const NodeList &nodes) {
        RichDocEditorParams params;
        params.markdown = QStringLiteral("x");
        params.onDraftChanged = [this](const DraftPayload &p) { drafts.push_back(p.text); };
        params.controller = &controller;
        params.clock = &clock;
        editor = std::make_unique<RichDocEditor>(std::move(params));
        editor->resize(900, 700);
        editor->show();
        QApplication::setActiveWindow(editor.get());
        editor->state().open().initEditorWithNodes(nodes);
        QTest::qWait(40);
        editor->activateWindow();
        editor->inputWidget()->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        const QString last = nodes.back()->id();
        ASSERT_TRUE(waitUntil([&] {
            return editor->editorView() && editor->editorView()->documentLayout().componentRect(last);
        }));
    }
    folivane::MutableDocument &doc() { return *editor->state().tryGetDocumentOrNull(); }
    // The record of section "s", and a member's record; null when there is none.
    Json attrs() { return recordOf(QStringLiteral("s"), "sectionAttrs"); }
    Json spatial(const QString &id) { return recordOf(id, "qxSpatial"); }

private:
    Json recordOf(const QString &id, const char *key) {
        const auto node = doc().getNodeById(id);
        const Json *j = node ? variantJson(node->getMetadataValue(QString::fromLatin1(key))) : nullptr;
        return j ? *j : Json();
    }
};

} // namespace zd::test
