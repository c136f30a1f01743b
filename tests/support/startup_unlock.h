#pragma once
// The start-up unlock screen of a home page: the password form the page shows in place of
// its workspace while the start-up open of the last vault waits for a typed password.
#include "support/wait_until.h"
#include "views/vault/vault_unlock_core.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <chrono>

namespace zd::test {

// The start-up unlock screen once it shows; null when it did not within `timeout`.
inline VaultUnlockCore *waitForStartupUnlock(QWidget *page, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    VaultUnlockCore *core = nullptr;
    (void)waitUntil(
        [&] {
            core = page->findChild<VaultUnlockCore *>(QStringLiteral("vaultUnlockCore"));
            return core && core->isVisible();
        },
        timeout);
    return core && core->isVisible() ? core : nullptr;
}

// Types `password` into the form's field (replacing what it held) and presses "Unlock".
inline void submitStartupPassword(VaultUnlockCore *core, const QString &password) {
    auto *field = core->findChild<QLineEdit *>(QStringLiteral("passwordField"));
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, password);
    QTest::mouseClick(core->findChild<QPushButton *>(QStringLiteral("unlockButton")), Qt::LeftButton);
}

// Waits for the screen and unlocks with `password`; false when the screen never showed.
inline bool unlockAtStartup(QWidget *page, const QString &password) {
    VaultUnlockCore *core = waitForStartupUnlock(page);
    if (!core)
        return false;
    submitStartupPassword(core, password);
    return true;
}

} // namespace zd::test
