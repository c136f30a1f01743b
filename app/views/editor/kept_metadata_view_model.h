#pragma once
// A paragraph's view model that also carries the metadata its block shows (an attachment's
// file, a code block's language): a change of that metadata alone makes the block new.
#include "folivane/layout/paragraph_component.h"

#include <QVariantMap>

#include <memory>

namespace zd {

class KeptMetadataViewModel final : public folivane::ParagraphComponentViewModel {
public:
    KeptMetadataViewModel(const folivane::ParagraphComponentViewModel &from, QVariantMap kept_)
        : ParagraphComponentViewModel(from), kept(std::move(kept_)) {}
    QVariantMap kept;

    folivane::MutableComponentViewModelPtr copy() const override { return std::make_shared<KeptMetadataViewModel>(*this); }
    bool equals(const folivane::SingleColumnLayoutComponentViewModel &other) const override {
        const auto *o = dynamic_cast<const KeptMetadataViewModel *>(&other);
        return o && ParagraphComponentViewModel::equals(other) && o->kept == kept;
    }
    size_t hash() const override { return ParagraphComponentViewModel::hash() ^ (qHash(kept.keys().join(QChar(0))) << 1); }

    // The standard text component of the paragraph.
    static std::unique_ptr<folivane::Component> textComponent(const folivane::SingleColumnDocumentComponentContext &context,
                                                              const folivane::ComponentViewModelPtr &viewModel) {
        auto paragraph = std::dynamic_pointer_cast<const ParagraphComponentViewModel>(viewModel);
        if (!paragraph)
            return nullptr;
        return std::make_unique<folivane::ParagraphComponent>(context.componentKey, std::move(paragraph), context.quotePolicy);
    }
};

} // namespace zd
