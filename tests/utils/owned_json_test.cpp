/*
 * Checks that OwnedJson behaves as a value: copying and assigning duplicate the whole tree, a
 * moved-from object reads as null and can still be used, and a default-constructed one holds an
 * object.
 */
#include "utils/owned_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

TEST(OwnedJson, CopiesAreDeepAndMovesLeaveAValue) {
    OwnedJson a(Json::parse(R"({"rows":[["a"]]})"));
    OwnedJson b = a;
    b->at("rows").push_back(Json::array({"b"}));
    EXPECT_EQ(dumpJson(a.get()), QByteArray(R"({"rows":[["a"]]})"));
    EXPECT_EQ(dumpJson(b.get()), QByteArray(R"({"rows":[["a"],["b"]]})"));
    EXPECT_FALSE(a == b);
    a = b;
    EXPECT_TRUE(a == b);
    OwnedJson c = std::move(b);
    EXPECT_EQ(dumpJson(c.get()), QByteArray(R"({"rows":[["a"],["b"]]})"));
    EXPECT_TRUE(b->is_null()); // still usable after the move
    EXPECT_TRUE(OwnedJson()->is_object());
}
