// A value made on first use: made once, where it is first read, for every copy and member.
#include "models/note/shared_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>
#include <vector>

namespace zd {
namespace {

// Pairs a counter with the factory that raises it. The lambda copies the shared_ptr, so a deferred
// value may outlive its Counted, and the counter is atomic because one test reads from several
// threads.
struct Counted {
    std::shared_ptr<std::atomic<int>> made = std::make_shared<std::atomic<int>>(0);
    // Each call gives a separate deferred value with its own making; the weight 7 is stated up
    // front, so it can be asked for without building.
    SharedJson value() const {
        return SharedJson::deferred(
            [made = made] {
                ++*made;
                return std::make_shared<const Json>(Json{{"format", "x"}, {"doc", {{"root", {"a"}}}}});
            },
            7);
    }
};

TEST(DeferredJson, MadeOnceOnFirstReadAndNotForCopiesMembersOrComparisons) {
    const Counted counted;
    const SharedJson whole = counted.value();
    const SharedJson copy = whole;
    const SharedJson doc = SharedJson::member(whole, "doc");
    const SharedJson texted = SharedJson::withText(doc, "{}");
    // sameValue is about identity, not content, which is why it can answer before anything is
    // built.
    EXPECT_TRUE(copy.sameValue(whole));
    EXPECT_FALSE(doc.sameValue(whole));
    EXPECT_FALSE(whole.built());
    EXPECT_FALSE(doc.built());
    // Its member weighs what the whole was said to.
    EXPECT_EQ(doc.weight(), 7u);
    EXPECT_EQ(SharedJson(Json::object()).weight(), 0u);
    EXPECT_EQ(*counted.made, 0);

    // The member is read out of the whole value, which is made with it.
    EXPECT_EQ(texted.get()["root"], Json::array({"a"}));
    EXPECT_EQ(*texted.text(), "{}");
    EXPECT_TRUE(whole.built());
    EXPECT_TRUE(copy.built());
    // Equal addresses show that the member points into the whole's Json instead of holding a copy.
    EXPECT_EQ(&doc.get(), &whole.get()["doc"]);
    EXPECT_EQ(whole->at("format"), "x");
    EXPECT_TRUE(doc.sameValue(texted));
    EXPECT_TRUE(SharedJson::member(whole, "doc").sameValue(doc));
    EXPECT_EQ(*counted.made, 1);

    // Equal values of two makings compare equal without being one value.
    const SharedJson other = counted.value();
    EXPECT_FALSE(other.sameValue(whole));
    // Comparing content needs both values, so this builds other and brings the count to 2.
    EXPECT_EQ(other, whole);
    EXPECT_EQ(*counted.made, 2);
    EXPECT_TRUE(SharedJson::member(whole, "missing")->is_null());
}

TEST(DeferredJson, ReadersOnManyThreadsShareOneMaking) {
    const Counted counted;
    const SharedJson whole = counted.value();
    std::vector<const Json *> seen(8, nullptr);
    std::vector<std::thread> readers;
    // Each thread has its own handle and writes only its own slot of a vector that no longer
    // grows, so no lock is needed here.
    for (size_t i = 0; i < seen.size(); ++i)
        readers.emplace_back([&seen, i, copy = whole] { seen[i] = &SharedJson::member(copy, "doc").get(); });
    for (std::thread &t : readers)
        t.join();
    EXPECT_EQ(*counted.made, 1);
    for (const Json *p : seen)
        EXPECT_EQ(p, &whole.get()["doc"]);
}

TEST(DeferredJson, ATextMadeOnFirstReadAndAnEmptyOneIsNone) {
    int made = 0;
    const SharedJson value(Json{{"a", 1}});
    const SharedJson texted = SharedJson::withDeferredText(value, [&made] {
        ++made;
        return QByteArray(R"({"a":1})");
    });
    const SharedJson copy = texted;
    EXPECT_TRUE(copy.textPending());
    EXPECT_EQ(made, 0);
    // Reading through the copy settles the text for texted as well, since both share the pending
    // state.
    ASSERT_TRUE(copy.text());
    EXPECT_EQ(*texted.text(), R"({"a":1})");
    EXPECT_FALSE(texted.textPending());
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(texted.sameValue(value));
    // Empty bytes count as no text, whether made later or given at once, so callers test the
    // pointer for null.
    EXPECT_EQ(SharedJson::withDeferredText(value, [] { return QByteArray(); }).text(), nullptr);
    EXPECT_EQ(SharedJson::withText(value, QByteArray()).text(), nullptr);
    EXPECT_FALSE(value.textPending());
    EXPECT_EQ(value.text(), nullptr);
}

TEST(DeferredJson, NothingMadeReadsAsAnEmptyObject) {
    // A factory that yields null and a null factory both read as {}, so a reader still gets an
    // object.
    const SharedJson none = SharedJson::deferred([] { return std::shared_ptr<const Json>(); });
    EXPECT_EQ(none.get(), Json::object());
    EXPECT_TRUE(SharedJson::deferred(nullptr)->empty());
}

} // namespace
} // namespace zd
