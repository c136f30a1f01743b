// Resource references in copied block documents.
#include "core/editor/resource_blocks.h"
#include "utils/json_util.h"

#include <QUrl>
#include <set>
#include <nlohmann/json.hpp>

namespace zd {

// Finds the resources that blocks refer to and removes the blocks whose resource cannot be read.
// pruneUnavailableResourceBlocks collects the references, pruneStep puts them to the caller's test
// one at a time, with each answer starting the next step, and finishPrune edits the document once
// the list is used up. A shared PruneRun keeps the document and callbacks alive between answers.
// The encoder here stands apart: it percent-encodes a URI component, turning "a b(1)" into
// "a%20b(1)".
QString encodeUriComponent(const QString &text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()")));
}

// An image prefers resource_id over url, and an asset has only resource_id. An empty string counts
// as missing, so an image with an empty resource_id falls back to its url.
std::optional<QString> blockResourceReference(const Json &block) {
    if (!block.is_object() || !block.contains("type") || !block["type"].is_string())
        return std::nullopt;
    auto text = [](const Json &m, const char *key) -> std::optional<QString> {
        if (m.is_object() && m.contains(key) && m[key].is_string() && !m[key].get<std::string>().empty())
            return fromStd(m[key].get<std::string>());
        return std::nullopt;
    };
    const std::string type = block["type"].get<std::string>();
    if (type == "image" && block.contains("content")) {
        if (auto r = text(block["content"], "resource_id"))
            return r;
        return text(block["content"], "url");
    }
    if (type == "asset" && block.contains("attrs"))
        return text(block["attrs"], "resource_id");
    return std::nullopt;
}

namespace {

struct PruneRun {
    std::shared_ptr<Json> document;
    ResourceReadableTest test;
    std::vector<std::pair<std::string, QString>> pending;
    size_t next = 0;
    std::set<std::string> unreadable;
    std::function<void(int)> done;
};

void finishPrune(const std::shared_ptr<PruneRun> &run) {
    Json &doc = *run->document;
    Json &blocks = doc["blocks"];
    // Starts from the unreadable blocks and adds those whose for_node_id names one of them. The
    // test is against unreadable, not remove, so the search goes one level deep.
    std::set<std::string> remove = run->unreadable;
    for (auto &[id, block] : blocks.items())
        if (block.is_object() && block.contains("attrs") && block["attrs"].is_object() && block["attrs"].contains("for_node_id") &&
            block["attrs"]["for_node_id"].is_string() && run->unreadable.contains(block["attrs"]["for_node_id"].get<std::string>()))
            remove.insert(id);
    // Erasing waits until the ids are collected, because erasing inside the loop above would
    // invalidate its iterator.
    for (const std::string &id : remove)
        blocks.erase(id);
    Json root = Json::array();
    for (const Json &id : doc["root"])
        if (!(id.is_string() && remove.contains(id.get<std::string>())))
            root.push_back(id);
    doc["root"] = root;
    // The count includes dependent blocks: one unreadable image with one block attached reports 2.
    if (run->done)
        run->done(int(remove.size()));
}

void pruneStep(const std::shared_ptr<PruneRun> &run) {
    if (run->next >= run->pending.size()) {
        finishPrune(run);
        return;
    }
    // Named copies: clang before 16 cannot capture a structured binding.
    const auto &next = run->pending[run->next++];
    // The index has already moved on, so a test that answers at once and re-enters pruneStep gets
    // the following block.
    const auto id = next.first;
    const auto ref = next.second;
    // Shared by the callback and the catch below, so that a second answer, or a throw after an
    // answer, does not advance the run twice.
    auto answered = std::make_shared<bool>(false);
    try {
        run->test(ref, [run, id, answered](bool readable) {
            if (*answered)
                return;
            *answered = true;
            if (!readable)
                run->unreadable.insert(id);
            pruneStep(run);
        });
    } catch (const std::exception &e) {
        qWarning("[ResourceBlocks] readability test failed for a block: %s", e.what());
        if (!*answered) {
            *answered = true;
            // A test that throws before answering counts as unreadable, and the run goes on.
            run->unreadable.insert(id);
            pruneStep(run);
        }
    }
}

} // namespace

void pruneUnavailableResourceBlocks(std::shared_ptr<Json> document, ResourceReadableTest test, QSet<QString> kept,
                                    std::function<void(int)> done) {
    // The reference stays valid after document is moved into the run, since the move hands over
    // the pointer and not the JSON.
    Json &doc = *document;
    if (!doc.is_object() || !doc.contains("blocks") || !doc["blocks"].is_object() || !doc.contains("root") || !doc["root"].is_array()) {
        if (done)
            done(0);
        return;
    }
    auto run = std::make_shared<PruneRun>();
    run->document = std::move(document);
    run->test = std::move(test);
    run->done = std::move(done);
    // References listed in kept are not put to the test, so their blocks are not marked
    // unreadable.
    for (auto &[id, block] : doc["blocks"].items())
        if (const auto ref = blockResourceReference(block); ref && !kept.contains(*ref))
            run->pending.push_back({id, *ref});
    pruneStep(run);
}

} // namespace zd
