/*
 * Pins the JSON form of tag assignments and the text form of the tag enums. Reading an assignment
 * fills missing fields and replaces unknown enum words with defaults, but a value of the wrong
 * JSON type throws FormatError. Rebuilding a static list is more lenient: damaged old entries are
 * passed over and only usable creation times are carried across.
 */
#include "models/note/tag_assignment.h"
#include "core/tags/tag_save_failure.h"

#include "utils/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

struct AssignmentCase {
    const char *input;
    const char *written;
};
class TagAssignmentRead : public ::testing::TestWithParam<AssignmentCase> {};
TEST_P(TagAssignmentRead, FallsBackAndWritesBack) {
    const TagAssignment a = TagAssignment::fromJson(Json::parse(GetParam().input));
    // Compared as text, so key order and number spelling count as well: a confidence read as 1 is
    // written as 1.0. Confidence and evidence have no default and stay out of the output when the
    // input lacks them.
    EXPECT_EQ(dumpJsonString(a.toJson()), QString::fromUtf8(GetParam().written));
}
// Each field falls back on its own. In the second row "Dynamic" with a capital letter is not a
// known kind and becomes static, while the valid source "rule" beside it is kept.
INSTANTIATE_TEST_SUITE_P(
    Table, TagAssignmentRead,
    ::testing::Values(
        AssignmentCase{"{}", R"({"tag_id":"","kind":"static","source":"user","visibility":"public",)"
                             R"("confirmed":true,"created_at":0})"},
        AssignmentCase{R"({"tag_id":"t","kind":"Dynamic","source":"rule"})",
                       R"({"tag_id":"t","kind":"static","source":"rule","visibility":"public","confirmed":true,)"
                       R"("created_at":0})"},
        AssignmentCase{R"({"source":"import","confidence":1,"confirmed":false,"visibility":"private",)"
                       R"("created_at":5,"evidence":"e"})",
                       R"({"tag_id":"","kind":"static","source":"import","visibility":"private","confidence":1.0,)"
                       R"("confirmed":false,"created_at":5,"evidence":"e"})"},
        AssignmentCase{R"({"kind":"dynamic","source":"nobody","visibility":"secret"})",
                       R"({"tag_id":"","kind":"dynamic","source":"user","visibility":"public","confirmed":true,)"
                       R"("created_at":0})"}));

class TagAssignmentDamaged : public ::testing::TestWithParam<const char *> {};
TEST_P(TagAssignmentDamaged, WrongTypesFail) {
    EXPECT_THROW(TagAssignment::fromJson(Json::parse(GetParam())), FormatError);
}
// For created_at a number is not enough: the fraction 1.5 throws just as the text "1" does. The
// last row has an array where the object should be.
INSTANTIATE_TEST_SUITE_P(Table, TagAssignmentDamaged,
                         ::testing::Values(R"({"kind":3})", R"({"confirmed":"yes"})", R"({"created_at":1.5})",
                                           R"({"created_at":"1"})", R"({"confidence":"high"})", R"({"tag_id":[]})",
                                           R"([])"));

TEST(TagAssignment, AiDynamicIsPrivateUnconfirmedAndStamped) {
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const TagAssignment a = TagAssignment::aiDynamic("t");
    EXPECT_EQ(a.kind, TagKind::Dynamic);
    EXPECT_EQ(a.source, TagSource::Ai);
    EXPECT_EQ(a.visibility, TagVisibility::Private);
    EXPECT_EQ(a.confidence, 0.9);
    EXPECT_FALSE(a.confirmed);
    // The stamp is taken inside aiDynamic(), after the clock was read here. Both can fall in the
    // same millisecond, so equality has to pass.
    EXPECT_GE(a.createdAt, before);
    EXPECT_FALSE(a.evidence.has_value());
}

TEST(TagAssignment, StaticRebuildKeepsCreationTimesOfTagsStillListed) {
    const Json current = Json::parse(R"([{"tag_id":"a","kind":"dynamic","source":"ai","created_at":5},
        {"tag_id":"b","created_at":7.9},{"tag_id":"c","created_at":"late"},{"tag_id":3,"created_at":1},"junk"])");
    // The id list decides the entries, their order and the repeated b; kind and source are reset
    // even for a, which was dynamic and from ai. Only times come from the old list: 7.9 is cut to
    // 7, while c, whose time is text, and the unlisted new get the passed 100.
    const Json rebuilt = rebuildStaticAssignmentsPreservingCreatedAt(current, {"b", "a", "new", "b", "c"}, 100);
    EXPECT_EQ(dumpJsonString(rebuilt),
              QStringLiteral(R"([{"tag_id":"b","kind":"static","source":"user","confirmed":true,"created_at":7},)"
                             R"({"tag_id":"a","kind":"static","source":"user","confirmed":true,"created_at":5},)"
                             R"({"tag_id":"new","kind":"static","source":"user","confirmed":true,"created_at":100},)"
                             R"({"tag_id":"b","kind":"static","source":"user","confirmed":true,"created_at":7},)"
                             R"({"tag_id":"c","kind":"static","source":"user","confirmed":true,"created_at":100}])"));
    // A null old list counts as empty, so x gets the passed time 9.
    EXPECT_EQ(rebuildStaticAssignmentsPreservingCreatedAt(Json(), {"x"}, 9)[0]["created_at"], 9);
}

TEST(TagEnums, TextFormIsTypePointMember) {
    const std::pair<QString, QString> cases[] = {
        {enumText(TagKind::Static), "TagKind.static"},
        {enumText(TagKind::Dynamic), "TagKind.dynamic"},
        {enumText(TagSource::User), "TagSource.user"},
        {enumText(TagSource::Ai), "TagSource.ai"},
        {enumText(TagSource::Rule), "TagSource.rule"},
        {enumText(TagSource::Import), "TagSource.import"},
        {enumText(TagVisibility::Public), "TagVisibility.public"},
        {enumText(TagVisibility::Private), "TagVisibility.private"},
        {enumText(TagSaveFailureKind::locked), "TagSaveFailureKind.locked"},
        {enumText(TagSaveFailureKind::undecryptable), "TagSaveFailureKind.undecryptable"},
        {enumText(TagSaveFailureKind::io), "TagSaveFailureKind.io"},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(text, expected);
}
