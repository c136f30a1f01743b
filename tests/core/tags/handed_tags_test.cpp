/*
 * Checks a holder that lends out the tag service. Between hand() and the matching takeBack() both
 * get() and require() give the same instance; with nothing held, get() returns a null pointer and
 * require() throws a StateError that begins with the caller's own words.
 */
#include "core/tags/handed_tags.h"
#include "core/tags/tag_service.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

using namespace zd;

TEST(HandedTags, NoneUntilHandedAndNoneOnceTakenBack) {
    HandedTags handed;
    EXPECT_EQ(handed.get(), nullptr);
    EXPECT_THROW(handed.require(QStringLiteral("Writing a note")), StateError);
    handed.hand(TagService::instance());
    EXPECT_EQ(handed.get(), &TagService::instance());
    EXPECT_EQ(&handed.require(QStringLiteral("Writing a note")), &TagService::instance());
    handed.takeBack(TagService::instance());
    EXPECT_EQ(handed.get(), nullptr);
    EXPECT_THROW(handed.require(QStringLiteral("Writing a note")), StateError);
}

TEST(HandedTags, TheSameTagsHandedTwiceStayUntilBothAreTakenBack) {
    HandedTags handed;
    handed.hand(TagService::instance());
    handed.hand(TagService::instance());
    handed.takeBack(TagService::instance());
    EXPECT_EQ(handed.get(), &TagService::instance());
    handed.takeBack(TagService::instance());
    EXPECT_EQ(handed.get(), nullptr);
    // One take-back more than there were hands. It must leave no debt behind, or the single hand()
    // that follows would only cancel it and get() would still be null.
    handed.takeBack(TagService::instance());
    handed.hand(TagService::instance());
    EXPECT_EQ(handed.get(), &TagService::instance());
}

TEST(HandedTags, TheRefusalSaysWhatNeededTheTags) {
    HandedTags handed;
    try {
        handed.require(QStringLiteral("Writing a note"));
        FAIL() << "no tags were handed";
    } catch (const StateError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Writing a note needs the tags")));
    }
}
