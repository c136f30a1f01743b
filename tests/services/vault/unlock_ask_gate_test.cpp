/*
 * Checks that concurrent unlock requests for one folder share a single password dialog, and that
 * its outcome, an answer or an exception, reaches each of them. The fake dialog suspends its
 * coroutine on a signal, so a test can start several requests, look at the gate while they hang,
 * and then answer. Tasks are therefore started first, answered next and only then waited for;
 * waiting before the answer would leave nothing to finish them.
 */
#include "services/vault/unlock_ask_gate.h"

#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QTemporaryDir>

using namespace zd;

namespace {

// A password dialog that stays open until the test answers it.
class FakeDialog : public QObject {
    Q_OBJECT
public:
    int opened = 0;
    std::optional<QString> answer;
    bool fail = false;

    UnlockAskGate::Ask ask() {
        return [this]() -> QCoro::Task<std::optional<QString>> {
            // Counted before the suspension, so a test can read the number as soon as run()
            // returns.
            ++opened;
            auto closed = qCoro(this, &FakeDialog::close);
            co_await closed;
            // Looked at before answer, so a failing dialog ignores whatever answer was stored with
            // it.
            if (fail)
                throw std::runtime_error("dialog failed");
            co_return answer;
        };
    }
    // Stores the outcome before emitting, because the resumed coroutine reads answer and fail.
    void answerWith(std::optional<QString> a, bool failing = false) {
        answer = std::move(a);
        fail = failing;
        emit close();
    }
signals:
    void close();
};

} // namespace

TEST(UnlockAskGate, ConcurrentRequestsForOneVaultShareOneDialog) {
    QTemporaryDir dir;
    UnlockAskGate gate;
    FakeDialog dialog;
    auto first = gate.run(dir.path(), dialog.ask());
    // The trailing slash here and the "./" below spell the same folder, so the count stays at 1
    // only if the gate reduces them to one key.
    auto second = gate.run(dir.path() + QStringLiteral("/"), dialog.ask());
    auto third = gate.run(QDir(dir.path()).filePath(QStringLiteral("./")), dialog.ask());
    EXPECT_EQ(dialog.opened, 1);
    EXPECT_TRUE(gate.inProgress(dir.path()));
    dialog.answerWith(QStringLiteral("secret"));
    EXPECT_EQ(zd::test::wait(std::move(first)), QStringLiteral("secret"));
    EXPECT_EQ(zd::test::wait(std::move(second)), QStringLiteral("secret"));
    EXPECT_EQ(zd::test::wait(std::move(third)), QStringLiteral("secret"));
    EXPECT_FALSE(gate.inProgress(dir.path()));

    // The key is released: a later request opens a dialog of its own.
    auto later = gate.run(dir.path(), dialog.ask());
    EXPECT_EQ(dialog.opened, 2);
    dialog.answerWith(std::nullopt);
    EXPECT_EQ(zd::test::wait(std::move(later)), std::nullopt);
}

TEST(UnlockAskGate, OtherVaultsAndBlankPathsAskOnTheirOwn) {
    QTemporaryDir a;
    QTemporaryDir b;
    UnlockAskGate gate;
    FakeDialog dialogA;
    FakeDialog dialogB;
    FakeDialog blankDialog1;
    FakeDialog blankDialog2;
    auto forA = gate.run(a.path(), dialogA.ask());
    auto forB = gate.run(b.path(), dialogB.ask());
    auto blank1 = gate.run(QString(), blankDialog1.ask());
    // Two equal blank paths are not joined: each request gets its own dialog and its own answer.
    auto blank2 = gate.run(QString(), blankDialog2.ask());
    EXPECT_EQ(dialogA.opened + dialogB.opened + blankDialog1.opened + blankDialog2.opened, 4);
    dialogA.answerWith(QStringLiteral("a"));
    dialogB.answerWith(QStringLiteral("b"));
    blankDialog1.answerWith(QStringLiteral("c"));
    blankDialog2.answerWith(QStringLiteral("d"));
    EXPECT_EQ(zd::test::wait(std::move(forA)), QStringLiteral("a"));
    EXPECT_EQ(zd::test::wait(std::move(forB)), QStringLiteral("b"));
    EXPECT_EQ(zd::test::wait(std::move(blank1)), QStringLiteral("c"));
    EXPECT_EQ(zd::test::wait(std::move(blank2)), QStringLiteral("d"));
}

TEST(UnlockAskGate, AFailingDialogFailsEveryJoinedRequestAndReleasesTheKey) {
    QTemporaryDir dir;
    UnlockAskGate gate;
    FakeDialog dialog;
    auto first = gate.run(dir.path(), dialog.ask());
    auto joined = gate.run(dir.path(), dialog.ask());
    dialog.answerWith(std::nullopt, true);
    EXPECT_THROW(zd::test::wait(std::move(first)), std::runtime_error);
    EXPECT_THROW(zd::test::wait(std::move(joined)), std::runtime_error);
    EXPECT_FALSE(gate.inProgress(dir.path()));
}

#include "unlock_ask_gate_test.moc"
