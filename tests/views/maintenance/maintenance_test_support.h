/*
 * Shared fixture for testing the Vault Center panel inside a real window. A test calls
 * setLanguage() if it wants something other than English, then open(), which builds the window and
 * panel; find(), text() and click() work on that latest panel. Opening again destroys the earlier
 * window together with its panel, so pointers taken from it must not be kept.
 */
#pragma once
// The Vault Center in a window of a chosen size, its interface language set, driven with
// clicks; helpers find what it shows by object name.
#include "l10n/localization_scope.h"
#include "views/maintenance/maintenance_center.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <memory>
#include <ostream>

// Defined in Qt's own namespace so that GoogleTest finds it by argument-dependent lookup and
// prints QString values readably in failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace zd::test {

class MaintenanceCenterFixture : public ::testing::Test {
protected:
    void SetUp() override { setLanguage(QStringLiteral("en")); }
    // The window goes first, while the localization its widgets use is still in place.
    void TearDown() override {
        host.reset();
        S::resetForTesting();
        l10nRoot.reset();
    }
    void setLanguage(const QString &code) {
        // S is detached before the old root is destroyed by the assignment below.
        S::resetForTesting();
        l10nRoot = std::make_unique<QObject>();
        auto *scope = new LocalizationScope(l10nRoot.get());
        scope->load(QLocale(code));
        S::init(l10nRoot.get());
    }
    // Opens the panel in a window of `size`.
    MaintenanceCenterPanel *open(MaintenanceCenterInputs inputs, QSize size = QSize(900, 700)) {
        host = std::make_unique<QWidget>();
        host->resize(size);
        panel = new MaintenanceCenterPanel(std::move(inputs), host.get());
        panel->setLayoutWindow(host.get());
        host->show();
        QApplication::processEvents();
        return panel;
    }
    template <typename T = QWidget> T *find(const QString &name) const { return panel->findChild<T *>(name); }
    QString text(const QString &name) const {
        if (auto *l = find<QLabel>(name))
            return l->text();
        if (auto *b = find<QPushButton>(name))
            return b->text();
        // A marker and not an empty string, so a failed comparison names the absent widget.
        return QStringLiteral("<missing %1>").arg(name);
    }
    void click(QWidget *w) {
        // Inside a helper a failed ASSERT only leaves the helper; the calling test runs on.
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
        QApplication::processEvents();
    }
    void click(const QString &name) {
        QWidget *w = find(name);
        ASSERT_NE(w, nullptr) << name.toStdString() << " is not shown";
        click(w);
    }

    std::unique_ptr<QObject> l10nRoot;
    std::unique_ptr<QWidget> host;
    // Owned by host, its parent widget.
    MaintenanceCenterPanel *panel = nullptr;
};

} // namespace zd::test
