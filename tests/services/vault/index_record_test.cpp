// Index records and key-derivation parameters in their stored JSON forms.
#include "services/vault/index_record.h"
#include "services/vault/mk_params.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

TEST(IndexRecordJson, RoundTripsEveryFieldAndKeepsUnknownKeys) {
    IndexRecord r = IndexRecord::make("n1", "note", "Title", {"a", "b"}, true, false, false, 10, 20,
                                      Wrapped{"Y3Q=", "bm9uY2U=", "bWFj"});
    r.aliases = QStringList{"x"};
    r.dueDate = 99;
    r.np = NotePasswordWrap{Wrapped{"1", "2", "3"}, QString("c2FsdA=="), 200000};
    r.npHint = "hint";
    Json j = r.toJson();
    EXPECT_EQ(j["has_np"], true);
    j["future_field"] = Json::array({1, 2});
    const IndexRecord back = IndexRecord::fromJson(j);
    EXPECT_EQ(back.tags, (QStringList{"a", "b"}));
    EXPECT_EQ(back.aliases, QStringList{"x"});
    EXPECT_EQ(back.np, r.np);
    EXPECT_EQ(back.mkWrap, r.mkWrap);
    EXPECT_EQ(back.dueDate, std::optional<qint64>(99));
    EXPECT_EQ(dumpJson(back.toJson()), dumpJson(j));
}

TEST(IndexRecordJson, RejectsMissingIdTitleOrNonNumericTimes) {
    for (const char *bad : {R"({"title":"t"})", R"({"id":"x"})", R"({"id":"x","title":"t","created":"soon"})",
                            R"({"id":"x","title":"t","wraps":{"mk":{"ct":"a"}}})"})
        EXPECT_THROW(IndexRecord::fromJson(*parseJson(QByteArray(bad))), FormatError) << bad;
    EXPECT_EQ(IndexRecord::fromJson(*parseJson(QByteArray(R"({"id":"x","title":"t"})"))).kind, "note");
}
