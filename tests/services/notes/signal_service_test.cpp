/*
 * Drives a SignalService on a ManualClock, so time moves only where a test advances it, and reads
 * the outcome from current(), from an error's action or from a signal spy. A table of type pairs
 * checks which incoming type replaces the one showing. The plain tests check the timed fall back
 * to Idle, the action carried by an error and the delivery of stateChanged.
 */
#include "services/notes/signal_service.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace zd;

struct AcceptCase {
    SignalType showing;
    SignalType incoming;
    bool accepted;
};

class SignalPriorityTable : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(SignalPriorityTable, AcceptsByPriority) {
    ManualClock clock;
    SignalService service(clock);
    // Lands on a fresh service, which has to accept it for the row to mean anything: {Error,
    // Saving, false} expects Error to still show after the second emit.
    service.emitSignal(GetParam().showing);
    service.emitSignal(GetParam().incoming, QStringLiteral("m"));
    EXPECT_EQ(service.current()->type, GetParam().accepted ? GetParam().incoming : GetParam().showing)
        << signalTypeName(GetParam().showing).toStdString() << " <- " << signalTypeName(GetParam().incoming).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SignalPriorityTable,
    ::testing::Values(AcceptCase{SignalType::Error, SignalType::Saving, false},
                      AcceptCase{SignalType::Error, SignalType::Saved, false},
                      AcceptCase{SignalType::Error, SignalType::Info, false},
                      AcceptCase{SignalType::Error, SignalType::Warning, false},
                      AcceptCase{SignalType::Error, SignalType::Idle, true},
                      AcceptCase{SignalType::Warning, SignalType::Auth, true},
                      AcceptCase{SignalType::Saving, SignalType::Saved, true},
                      AcceptCase{SignalType::Saving, SignalType::Refactoring, true},
                      AcceptCase{SignalType::Refactoring, SignalType::Saving, false},
                      AcceptCase{SignalType::Refactoring, SignalType::Saved, true},
                      AcceptCase{SignalType::Refactoring, SignalType::Info, true},
                      AcceptCase{SignalType::Idle, SignalType::Info, true}));

TEST(SignalService, ResetOnlyByTheStateThatArmedIt) {
    ManualClock clock;
    SignalService service(clock);
    service.emitSignal(SignalType::Saved);
    clock.advance(1000);
    service.emitSignal(SignalType::Saved);
    clock.advance(1000); // the first reset finds a newer state
    EXPECT_EQ(service.current()->type, SignalType::Saved);
    // The second Saved came at 1000 and holds for 2000 ms, so it still shows at 2999 and is gone
    // at 3000.
    clock.advance(999);
    EXPECT_EQ(service.current()->type, SignalType::Saved);
    clock.advance(1);
    EXPECT_EQ(service.current()->type, SignalType::Idle);
}

TEST(SignalService, RefactoringStaysAndErrorActionEndsWithTheDisplay) {
    ManualClock clock;
    SignalService service(clock);
    service.emitSignal(SignalType::Refactoring);
    clock.advance(600'000);
    EXPECT_EQ(service.current()->type, SignalType::Refactoring);

    int taps = 0;
    service.emitSignal(SignalType::Error, QStringLiteral("Save failed"), [&] { ++taps; });
    service.tap();
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(service.current()->toString(), "SignalState(type: SignalType.error, msg: Save failed, data: null)");
    clock.advance(3500);
    EXPECT_EQ(service.current()->type, SignalType::Idle);
    // Idle has replaced the error, so this tap finds no action and the count stays at 1.
    service.tap();
    EXPECT_EQ(taps, 1);
}

TEST(SignalService, ListenersHearAcceptedStatesAfterEmitReturns) {
    ManualClock clock;
    SignalService service(clock);
    QSignalSpy spy(&service, &SignalService::stateChanged);
    service.emitSignal(SignalType::Error);
    service.emitSignal(SignalType::Saving); // refused
    // No event loop has run yet, so even the accepted Error is unheard; the wait below runs the
    // loop, and the refused Saving adds no second signal.
    EXPECT_EQ(spy.count(), 0);
    ASSERT_TRUE(spy.wait(int(zd::test::kDefaultWaitTimeout.count())));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<SignalStatePtr>()->type, SignalType::Error);
}
