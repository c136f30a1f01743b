#pragma once

#include "folivane/layout/layout_view_model.h"
#include "folivane/model/document_change.h"
#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"

#include <map>
#include <memory>
#include <vector>

namespace folivane::test {

inline DocumentNodePtr para(const QString &id, const QString &text, QVariantMap metadata = {}) {
    return std::make_shared<ParagraphNode>(id, AttributedText(text), std::move(metadata));
}

inline std::vector<DocumentNodePtr> paragraphs(int count) {
    std::vector<DocumentNodePtr> nodes;
    for (int i = 0; i < count; ++i) nodes.push_back(para(QStringLiteral("p%1").arg(i), QStringLiteral("Text %1").arg(i)));
    return nodes;
}

// Ends a transaction on the document with the given changes, as the editor would.
inline void commit(MutableDocument &document, std::vector<DocumentChangePtr> changes) {
    EditEvents events;
    for (auto &c : changes) events.push_back(std::make_shared<DocumentEdit>(c));
    document.onTransactionEnd(events);
}

// Replaces a text node's text and reports the insertion.
inline void typeInto(MutableDocument &document, const QString &id, const QString &typed) {
    auto node = nodeAs<TextNode>(document.getNodeById(id));
    const int offset = node->text().length();
    document.replaceNodeById(id, node->copyTextNodeWith(node->text().insertString(offset, typed)));
    commit(document, {std::make_shared<TextInsertionEvent>(id, offset, AttributedText(typed))});
}

// A builder wrapper that counts the view models and components it builds, per node.
class CountingBuilder : public ComponentBuilder {
public:
    explicit CountingBuilder(ComponentBuilderPtr inner) : m_inner(std::move(inner)) {}
    MutableComponentViewModelPtr createViewModel(const MutableDocument &document,
                                                 const std::shared_ptr<const DocumentNode> &node) const override {
        auto vm = m_inner->createViewModel(document, node);
        if (vm) ++viewModels[node->id()];
        return vm;
    }
    std::unique_ptr<Component> createComponent(const SingleColumnDocumentComponentContext &context,
                                               const ComponentViewModelPtr &viewModel) const override {
        auto c = m_inner->createComponent(context, viewModel);
        if (c) ++components[viewModel->nodeId];
        return c;
    }
    void reset() const {
        viewModels.clear();
        components.clear();
    }
    int totalViewModels() const {
        int n = 0;
        for (auto &[k, v] : viewModels) n += v;
        return n;
    }
    int totalComponents() const {
        int n = 0;
        for (auto &[k, v] : components) n += v;
        return n;
    }
    mutable std::map<QString, int> viewModels;
    mutable std::map<QString, int> components;

private:
    ComponentBuilderPtr m_inner;
};

// A phase wrapper that records which nodes each run restyled and whether it ran fully.
class CountingPhase : public SingleColumnLayoutStylePhase {
public:
    explicit CountingPhase(StylePhasePtr inner) : m_inner(std::move(inner)) {
        m_inner->setDirtyCallback([this](const OptionalNodeIds &ids) { markDirty(ids); });
    }
    LayoutViewModelPtr style(const MutableDocument &document, const LayoutViewModelPtr &vm) override {
        ++fullRuns;
        for (auto &c : vm->componentViewModels()) styled.insert(c->nodeId);
        auto out = m_inner->style(document, vm);
        remember(*out);
        return out;
    }
    // Counts the components that differ from this phase's own last output: the previous output
    // the presenter passes may have given its list up to the new one, or be the input itself.
    LayoutViewModelPtr styleIncremental(const MutableDocument &document, const LayoutViewModelPtr &vm,
                                        const NodeIdSet &dirty, const LayoutViewModelPtr &previous) override {
        auto out = m_inner->styleIncremental(document, vm, dirty, previous);
        if (!out) return out;
        ++incrementalRuns;
        for (const auto &c : out->componentViewModels())
            if (c != m_lastOut.value(c->nodeId)) styled.insert(c->nodeId);
        remember(*out);
        return out;
    }
    void dispose() override {
        m_inner->dispose();
        SingleColumnLayoutStylePhase::dispose();
    }
    void reset() {
        fullRuns = incrementalRuns = 0;
        styled.clear();
    }
    int fullRuns = 0;
    int incrementalRuns = 0;
    NodeIdSet styled;

private:
    void remember(const SingleColumnLayoutViewModel &out) {
        m_lastOut.clear();
        for (const auto &c : out.componentViewModels()) m_lastOut.insert(c->nodeId, c);
    }
    StylePhasePtr m_inner;
    QHash<QString, ComponentViewModelPtr> m_lastOut;
};

} // namespace folivane::test
