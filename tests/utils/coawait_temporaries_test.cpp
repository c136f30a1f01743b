// g++ 12 destroys the members of an aggregate-initialised temporary one time too many when
// the temporary lives in a full expression that holds a `co_await`: a braced aggregate
// (`f(Options{...})`, `f(x, {})` for an aggregate parameter, an aggregate default argument
// `Options o = {}`), or a lambda closure with captures that need destroying. It does not
// matter whether the temporary is an argument of the awaited call or elsewhere in the
// expression, nor whether it is taken by value or by const&. Temporaries of classes with
// constructors (QString, std::optional, std::pair, std::function built from a named lambda)
// are not affected; an initializer list there does not compile. A captured or aggregated
// QString is released twice and the next reader touches freed memory. The code base therefore builds
// such arguments, or the awaited task itself, into named locals before awaiting. These
// cases pin that form: every object the awaited call receives is destroyed exactly once.
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QString>

#include <chrono>
#include <functional>
#include <ostream>
#include <set>
#include <utility>

namespace {

// Records every live instance by address, so a second destruction of one object shows up
// as a destruction of an address that is not alive.
struct Tracked {
    static inline std::set<const Tracked *> live;
    static inline int constructed = 0;
    static inline int destroyed = 0;
    static inline int destroyedTwice = 0;
    int value = 1;

    Tracked() { add(); }
    Tracked(const Tracked &o) : value(o.value) { add(); }
    // Copy on move, so a moved-from copy is as live as its source.
    Tracked(Tracked &&o) noexcept : value(o.value) { add(); }
    Tracked &operator=(const Tracked &) = default;
    ~Tracked() {
        ++destroyed;
        if (live.erase(this) == 0)
            ++destroyedTwice;
    }
    static void reset() {
        live.clear();
        constructed = destroyed = destroyedTwice = 0;
    }

private:
    void add() {
        ++constructed;
        live.insert(this);
    }
};

struct Request {
    Tracked tracked;
    QString text;
};

QCoro::Task<int> takeRequest(Request request) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_return request.tracked.value + int(request.text.size());
}

QCoro::Task<int> takeRequestRef(const Request &request) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_return request.tracked.value + int(request.text.size());
}

QCoro::Task<int> takeRequestOrDefault(int extra, Request request = {Tracked{}, QStringLiteral("abc")}) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_return extra + request.tracked.value + int(request.text.size());
}

QCoro::Task<int> runCallback(std::function<int()> callback) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_return callback();
}

template <typename F> QCoro::Task<int> runCallbackRef(const F &callback) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_return callback();
}

QCoro::Task<int> awaitAggregateByValue() {
    QString text = QStringLiteral("ab");
    text += text;
    Request request{Tracked{}, text};
    co_return co_await takeRequest(std::move(request));
}

QCoro::Task<int> awaitAggregateByReference() {
    QString text = QStringLiteral("ab");
    text += text;
    const Request request{Tracked{}, text};
    co_return co_await takeRequestRef(request);
}

QCoro::Task<int> awaitCapturingLambda() {
    const Tracked tracked;
    const auto callback = [tracked] { return tracked.value + 3; };
    co_return co_await runCallback(callback);
}

QCoro::Task<int> awaitCapturingLambdaByReference() {
    const Tracked tracked;
    const auto callback = [tracked] { return tracked.value + 4; };
    co_return co_await runCallbackRef(callback);
}

QCoro::Task<int> awaitPreparedTask() {
    const Tracked tracked;
    auto task = runCallback([tracked] { return tracked.value + 5; });
    co_return co_await task;
}

QCoro::Task<int> awaitDefaultAggregateArgument() {
    auto task = takeRequestOrDefault(2);
    co_return co_await task;
}

struct Shape {
    const char *name;
    QCoro::Task<int> (*run)();
    int expected;
};

void PrintTo(const Shape &shape, std::ostream *os) { *os << shape.name; }

class CoAwaitArguments : public ::testing::TestWithParam<Shape> {};

TEST_P(CoAwaitArguments, EveryArgumentObjectIsDestroyedExactlyOnce) {
    Tracked::reset();
    const int result = zd::test::wait(GetParam().run());
    EXPECT_EQ(result, GetParam().expected);
    EXPECT_EQ(Tracked::destroyedTwice, 0);
    EXPECT_EQ(Tracked::constructed, Tracked::destroyed);
    EXPECT_TRUE(Tracked::live.empty());
}

INSTANTIATE_TEST_SUITE_P(LocalsBeforeTheAwait, CoAwaitArguments,
                         ::testing::Values(Shape{"AggregateByValue", &awaitAggregateByValue, 5},
                                           Shape{"AggregateByReference", &awaitAggregateByReference, 5},
                                           Shape{"CapturingLambda", &awaitCapturingLambda, 4},
                                           Shape{"CapturingLambdaByReference", &awaitCapturingLambdaByReference, 5},
                                           Shape{"PreparedTask", &awaitPreparedTask, 6},
                                           Shape{"DefaultAggregateArgument", &awaitDefaultAggregateArgument, 6}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

// QCoro's task takes what a coroutine returns through a forwarding reference and moves from
// it, so `co_return member;` (or `*pointer`, or a reference a function hands out) empties the
// object that stays behind. What must stay is copied into a local and that is returned.
namespace {

struct Keeper {
    QString kept = QStringLiteral("kept");
    QCoro::Task<QString> returnMember() { co_return kept; }
    QCoro::Task<QString> returnCopy() {
        QString copy = kept;
        co_return copy;
    }
};

} // namespace

TEST(CoReturn, ReturningAMemberMovesFromItAndACopyKeepsIt) {
    Keeper k;
    EXPECT_EQ(zd::test::wait(k.returnCopy()), QStringLiteral("kept"));
    EXPECT_EQ(k.kept, QStringLiteral("kept"));
    EXPECT_EQ(zd::test::wait(k.returnMember()), QStringLiteral("kept"));
    EXPECT_TRUE(k.kept.isEmpty()) << "the task no longer moves from what it is given: the copies can go";
}
