#pragma once
// Block JSON of a conversion in a form tests compare: the blocks in root order, without their
// random ids.
#include "core/md_blocks/markdown_to_blocks.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd::mdblocks::test {

inline Json blocksOf(const MarkdownBlocksResult &r) {
    Json out = Json::array();
    for (const QString &id : r.root) {
        Json b = r.blocks.at(id);
        EXPECT_EQ(QString::fromStdString(b["id"].get<std::string>()), id);
        b.erase("id");
        out.push_back(std::move(b));
    }
    return out;
}

inline Json convertLenient(const QString &md) {
    MarkdownToBlocks::Options o;
    o.applyInputLimits = false;
    return blocksOf(MarkdownToBlocks::convert(md, o));
}

inline Json convertStrict(const QString &md) {
    return blocksOf(MarkdownToBlocks::convert(md));
}

} // namespace zd::mdblocks::test
