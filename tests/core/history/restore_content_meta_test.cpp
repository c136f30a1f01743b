#include "core/history/restore_content_meta.h"

#include "models/note/note_meta.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace zd {
namespace {

NoteMeta noteWithEverything() {
    NoteMeta m(QStringLiteral("Title"));
    m.subtitle = QStringLiteral("old subtitle");
    m.authorLine = QStringLiteral("old author");
    m.coverImageId = QStringLiteral("old-cover");
    m.dropCapEnabled = true;
    m.pageLayoutTypeset = NoteStyleOverride::fromJson(Json::parse(R"({"font_size":12})"));
    m.pageInkLayoutWidth = 640.0;
    m.decorations = QList<StoredDecoration>{StoredDecoration::fromJson(Json::parse(R"({"id":"old","kind":"sticker"})"))};
    return m;
}

TEST(RestoreContentMeta, SnapshotFieldsReplaceAndMissingOnesClear) {
    NoteMeta m = noteWithEverything();
    restoreContentMetaFrom(m, Json::parse(R"({"history_meta_v":1,"title":"not restored","subtitle":"then",
        "author_line":"","cover_image_id":7,"title_align":"center","drop_cap_enabled":"yes",
        "decorations":[{"id":"d1","kind":"tape"},5,{"no":"id"},{"id":"d2","kind":"stamp"}]})"));
    EXPECT_EQ(m.title, QStringLiteral("Title"));
    EXPECT_EQ(m.subtitle.value_or(QString()), QStringLiteral("then"));
    EXPECT_FALSE(m.authorLine.has_value());
    EXPECT_FALSE(m.coverImageId.has_value());
    EXPECT_EQ(m.titleAlign.value_or(QString()), QStringLiteral("center"));
    EXPECT_FALSE(m.dropCapEnabled);
    ASSERT_TRUE(m.decorations.has_value());
    // Every entry comes back in its place, the ones no reader understands included.
    Json restored = Json::array();
    for (const StoredDecoration &d : *m.decorations)
        restored.push_back(d.toJson());
    EXPECT_EQ(restored, Json::parse(R"([{"id":"d1","kind":"tape"},5,{"no":"id"},{"id":"d2","kind":"stamp"}])"));
    // Without a typeset object the page layout and ink width stay as they were.
    EXPECT_TRUE(m.pageLayoutTypeset.has_value());
    EXPECT_EQ(m.pageInkLayoutWidth, 640.0);
}

TEST(RestoreContentMeta, TypesetObjectBringsItsInkWidth) {
    for (const auto &[width, expected] : std::vector<std::pair<Json, std::optional<double>>>{
             {Json(800.5), 800.5}, {Json(0), std::nullopt}, {Json("wide"), std::nullopt}, {Json(nullptr), std::nullopt}}) {
        NoteMeta m = noteWithEverything();
        Json snapshot = Json::parse(R"({"page_layout_typeset":{"font_size":20}})");
        snapshot["page_ink_layout_width"] = width;
        restoreContentMetaFrom(m, snapshot);
        EXPECT_EQ(m.pageInkLayoutWidth, expected) << width.dump();
        ASSERT_TRUE(m.pageLayoutTypeset.has_value());
        EXPECT_EQ(m.pageLayoutTypeset->fontSize, 20.0);
        EXPECT_FALSE(m.subtitle.has_value());
        ASSERT_TRUE(m.decorations.has_value());
        EXPECT_TRUE(m.decorations->isEmpty());
    }
}

} // namespace
} // namespace zd
