// The content hash a history save takes of the note: canonical form (sorted keys, defaults
// and timestamps left out, reals normalised) and its SHA-256, against writing the same
// document with nlohmann's dump and hashing that. Notes of 1,000 and 10,000 paragraphs
// (the cost must grow with the size and no faster) and the worst shape a user can paste:
// one 5 MB paragraph of text that needs escaping and non-ASCII characters, and ten times it.
#include "core/history/canonical_serialization.h"

#include "support/ratio_reporter.h"

#include <nlohmann/json.hpp>

#include <QCryptographicHash>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using zd::Json;

Json paragraphs(int count) {
    Json doc = Json::object();
    doc["format"] = "qxnote.draft";
    doc["schema_version"] = 1;
    doc["updated_at"] = 1700000000000LL;
    Json root = Json::array();
    Json blocks = Json::object();
    for (int i = 0; i < count; ++i) {
        std::string id("b");
        id += std::to_string(i);
        root.push_back(id);
        Json block = Json::object();
        block["id"] = id;
        block["type"] = "paragraph";
        std::string text("Paragraph ");
        text += std::to_string(i);
        text += " of the note, with a few words in it.";
        block["content"] = Json{{"text", std::move(text)},
                                {"spans", Json::array({Json{{"start", 0}, {"end", 9}, {"bold", true}}})}};
        block["attrs"] = Json{{"indent", 0}, {"align", ""}, {"scale", 1.25}, {"created_at", 1700000000000LL + i}};
        blocks[id] = std::move(block);
    }
    doc["doc"] = Json{{"root", std::move(root)}, {"blocks", std::move(blocks)}};
    doc["meta"] = Json{{"subtitle", "sub"}, {"history_meta_v", 1}};
    return doc;
}

Json pastedBlock(size_t bytes) {
    std::string text;
    const std::string piece = "\"quoted\"\tand\\slashed \xC3\xA9t\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80\n";
    while (text.size() < bytes)
        text += piece;
    Json doc = Json::object();
    doc["doc"] = Json{{"root", Json::array({"p"})}, {"blocks", Json{{"p", Json{{"type", "paragraph"}, {"text", text}}}}}};
    return doc;
}

} // namespace

int main(int argc, char **argv) {
    int rounds = 7;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
    struct Shape {
        const char *name;
        Json doc;
    };
    const Shape shapes[] = {{"1,000 paragraphs", paragraphs(1000)},
                            {"10,000 paragraphs", paragraphs(10000)},
                            {"one pasted 5 MB paragraph", pastedBlock(5 * 1024 * 1024)},
                            {"one pasted 50 MB paragraph", pastedBlock(50 * 1024 * 1024)}};
    for (const Shape &shape : shapes) {
        const std::string name = std::string("content hash / dump and SHA-256: ") + shape.name;
        QString hash;
        QByteArray baseline;
        for (int r = 0; r < rounds; ++r) {
            zd::bench::timeRound(
                name, [&] { hash = zd::CanonicalSerializer::computeHash(shape.doc); },
                [&] {
                    const std::string text = shape.doc.dump();
                    baseline = QCryptographicHash::hash(QByteArrayView(text.data(), qsizetype(text.size())),
                                                        QCryptographicHash::Sha256);
                });
        }
        if (hash.size() != 71 || baseline.size() != 32)
            return 1;
        std::printf("%s\n", shape.name);
        zd::bench::printMedianRatio(zd::bench::pairedSamples()[name], "content hash", "dump and SHA-256");
    }
    return 0;
}
