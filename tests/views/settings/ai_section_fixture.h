#pragma once
// A shown AI section with hooks that record what the pages apply and re-initialise; the
// network hooks stay the AI service's own unless a test replaces them.
#include "theme/theme.h"
#include "views/settings/ai_settings_section.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

namespace zd::test {

struct Reinit {
    AiConfig main;
    std::optional<AiConfig> backup;
};

class AiSectionFixture : public ::testing::Test {
protected:
    void open(AppSettings settings) {
        AiSettingsState::Hooks h = hooks;
        h.onChanged = [this](const AppSettings &s) { applied.append(s); };
        h.reinit = [this](AiConfig c, std::optional<AiConfig> b) { reinits.append(Reinit{c, b}); };
        if (!h.readEffectiveToken)
            h.readEffectiveToken = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        if (!h.setClipboardText)
            h.setClipboardText = [this](QString text) { clipboard = text; };
        if (!h.showResult)
            h.showResult = [this](QWidget *, QString title, QString text) { results.append({title, text}); };
        h.localeName = locale;
        const ColorScheme scheme = Theme::getLightTheme(QColor(0xFF3F51B5)).colorScheme;
        section = std::make_unique<AiSettingsSection>(settings, h, scheme);
        section->resize(700, 1600);
        section->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(section.get()));
    }
    void TearDown() override { section.reset(); }

    template <typename W> W *find(const char *name) const {
        W *w = section->findChild<W *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    const AppSettings &s() const { return section->state()->s(); }
    // Shown on screen: the widget and every parent up to the section.
    static bool shown(const QWidget *w) { return w && w->isVisibleTo(w->window()) && w->window()->isVisible(); }

    // Picks an entry of a closed drop-down with the keyboard, as a user does.
    static void choose(QComboBox *combo, const QString &data) {
        const int target = combo->findData(data);
        ASSERT_GE(target, 0) << data.toStdString();
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Home);
        for (int i = 0; i < target; ++i)
            QTest::keyClick(combo, Qt::Key_Down);
        ASSERT_EQ(combo->currentIndex(), target);
    }
    static void typeInto(QLineEdit *field, const QString &text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    // Near the left edge: a switch's box and title sit there, whatever its row's width.
    static void click(QWidget *w) {
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(std::min(10, w->width() / 2), w->height() / 2));
    }

    static AppSettings aiOn() {
        AppSettings s;
        s.aiEnabled = true;
        return s;
    }

    AiSettingsState::Hooks hooks;
    QString locale = QStringLiteral("en");
    std::unique_ptr<AiSettingsSection> section;
    QList<AppSettings> applied;
    QList<Reinit> reinits;
    QString clipboard;
    QList<QPair<QString, QString>> results;
};

} // namespace zd::test
