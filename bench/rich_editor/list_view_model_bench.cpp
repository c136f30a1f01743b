// Ordered-list view models of a pasted list: one layout pass of the rich editor's list builder
// over 1,000 and 10,000 numbered items, 10,000 against 1,000 (the pass must grow with the list,
// not with its square), and against the stock list view models alone over the same list.
#include "views/editor/list_task_builders.h"

#include "support/ratio_reporter.h"

#include "folivane/layout/list_item_component.h"
#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"

#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using namespace folivane;

// Puts one plain paragraph ahead of the n items, so the document has n + 1 nodes. Ids count from
// li0 and texts from "step number 1", so each node id is unique.
std::unique_ptr<MutableDocument> pastedList(int n) {
    std::vector<DocumentNodePtr> nodes;
    nodes.reserve(size_t(n) + 1);
    nodes.push_back(std::make_shared<ParagraphNode>(QStringLiteral("intro"), AttributedText(QStringLiteral("Steps"))));
    for (int i = 0; i < n; ++i)
        nodes.push_back(std::make_shared<ListItemNode>(QStringLiteral("li%1").arg(i), ListItemType::ordered,
                                                       AttributedText(QStringLiteral("step number %1").arg(i + 1))));
    return std::make_unique<MutableDocument>(std::move(nodes));
}

// Asks the builder for a view model of every node in document order, as one timed pass. A node for
// which it returns null adds nothing to the sum.
template <class Builder> double passSeconds(const Builder &builder, const MutableDocument &document) {
    const auto start = std::chrono::steady_clock::now();
    int kept = 0;
    for (const auto &node : document)
        if (auto vm = builder.createViewModel(document, node))
            kept += int(vm->nodeId.size());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Uses the sum after the clock has been read, so the compiler cannot drop the loop's results
    // and the guard itself is not timed.
    benchmark::DoNotOptimize(kept);
    return seconds;
}

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    int rounds = 5;
    // The last --rounds= wins and other arguments are ignored. Text that is not a number reads as
    // 0 and is raised to 1.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
    // Both lists are built once, outside the timed passes.
    const auto small = pastedList(1000), large = pastedList(10000);
    const zd::ListItemBuilder ours(std::make_shared<zd::ListTaskRegistry>(), zd::ListStyleInputs{});
    const ListItemComponentBuilder stock;

    zd::bench::InterleavedRatio growth("list view models, 10,000 items", "list view models, 1,000 items");
    growth.run([&] { return passSeconds(ours, *large); }, [&] { return passSeconds(ours, *small); }, 1, rounds);
    // Ten times the items should cost about 10 times as much if the pass is linear and about 100
    // times if it is quadratic, so 12 tells them apart with some room for noise.
    growth.print(12);

    for (const auto *document : {small.get(), large.get()}) {
        // Leaves out the intro paragraph: 1,001 nodes are labelled 1000 items.
        const std::string n = std::to_string(document->nodeCount() - 1);
        zd::bench::InterleavedRatio stockRatio("rich editor list view models, " + n + " items",
                                               "stock list view models, " + n + " items");
        // The long list gets half the rounds, at least one: 5 become 2, and 1 stays 1.
        stockRatio.run([&] { return passSeconds(ours, *document); }, [&] { return passSeconds(stock, *document); }, 1,
                       document == large.get() ? std::max(1, rounds / 2) : rounds);
        stockRatio.print(1.5);
    }
    return 0;
}
