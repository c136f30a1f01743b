// The search field's settings button on the real page: its menu, the general settings
// dialog it opens and what Save hands to the application's root.
#include "main/library/library_search_bar.h"
#include "main/library/search_highlight_dialog.h"
#include "views/settings/semantic_search_settings_dialog.h"
#include "support/vault_window.h"
#include "ui/common/frosted_menu.h"
#include "ui/common/covering_route_watcher.h"

#include <QPushButton>
#include <QSlider>
#include <QToolButton>

namespace zd {
namespace {

using namespace std::chrono_literals;

// The root as the page sees it: what the dialog saves is kept here.
class FakeRoot : public SearchHighlightSettings {
public:
    QColor highlightColor() const override { return color; }
    // Both setters note their name in calls, which lets a test check the order as well as the
    // values.
    void pickHighlight(const QColor &c) override {
        color = c;
        calls << QStringLiteral("color");
    }
    void updateWeights(double t, double g, double b, double p) override {
        weights = SearchWeights{t, g, b, p};
        calls << QStringLiteral("weights");
    }
    QColor color = QColor(0xFF, 0xEB, 0x3B);
    // Stays without a value until weights are saved, so a dialog that never saves can be told from
    // one that saves the old numbers.
    std::optional<SearchWeights> weights;
    QStringList calls;
};

class SearchSettingsMenu : public test::VaultWindowTest {
protected:
    // Puts the fake root in before the menu is used, so that the dialog reads from it and saves to
    // it. It waits for the button to be visible because the tests click it with the mouse.
    void openPage() {
        openWindow(QSize(1200, 800));
        m_page->setSearchHighlightSettings(root);
        button = m_page->searchBar()->findChild<QToolButton *>(QStringLiteral("searchSettingsButton"));
        ASSERT_TRUE(button);
        ASSERT_TRUE(test::waitUntil([&] { return button->isVisible(); }, 5s));
    }
    // Finds a row by its accessible name in the window of the open menu. It returns null while the
    // menu is closed or the row is not showing, so it can serve as a wait condition.
    static QWidget *menuRow(const QString &label) {
        QWidget *panel = openFrostedMenuPanel();
        if (!panel)
            return nullptr;
        for (QWidget *w : panel->window()->findChildren<QWidget *>())
            if (w->accessibleName() == label && w->isVisible())
                return w;
        return nullptr;
    }
    // Only a visible dialog counts, since a closed one may still be a child of the window.
    SearchHighlightDialog *shownDialog() const {
        for (auto *d : m_window->findChildren<SearchHighlightDialog *>())
            if (d->isVisible())
                return d;
        return nullptr;
    }

    std::shared_ptr<FakeRoot> root = std::make_shared<FakeRoot>();
    QToolButton *button = nullptr;
};

TEST_F(SearchSettingsMenu, GeneralSearchOpensTheDialogAndSaveReachesTheRoot) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([] { return menuRow(QStringLiteral("General search")) != nullptr; }, 5s));
    EXPECT_TRUE(menuRow(QStringLiteral("Semantic search")));
    QTest::mouseClick(menuRow(QStringLiteral("General search")), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return shownDialog() != nullptr; }, 5s));
    SearchHighlightDialog *dialog = shownDialog();
    EXPECT_TRUE(coveringRouteWatcher().covered());
    // The slider moves in half steps, so weight 5 stands at position 10.
    EXPECT_EQ(dialog->slider(0)->value(), 10) << "the page's title weight 5";
    // Position 6 is weight 3, which is the third number in the weights expected below; the other
    // three are left as the dialog opened with them.
    dialog->slider(2)->setValue(6);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("searchHighlightSave")), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return shownDialog() == nullptr; }, 5s));
    // Save hands over the color first and then the weights, although only one weight was moved.
    EXPECT_EQ(root->calls, (QStringList{QStringLiteral("color"), QStringLiteral("weights")}));
    ASSERT_TRUE(root->weights);
    EXPECT_EQ(*root->weights, (SearchWeights{5, 3, 3, 0.5}));
}

TEST_F(SearchSettingsMenu, AMenuClosedWithoutAChoiceOpensNothing) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([] { return openFrostedMenuPanel() != nullptr; }, 5s));
    dismissFrostedMenu();
    ASSERT_TRUE(test::waitUntil([] { return openFrostedMenuPanel() == nullptr; }, 5s));
    // Waiting for a condition cannot show that nothing happens, so a dialog opened late gets a
    // fixed time to appear before the check.
    QTest::qWait(100);
    EXPECT_EQ(shownDialog(), nullptr);
    EXPECT_TRUE(root->calls.isEmpty());
}

// Both rounds make the same two changes on the same page and differ only in the button that closes
// the dialog. Cancel comes first, so its check still sees the starting values, balanced and 20.
TEST_F(SearchSettingsMenu, SemanticSearchOpensItsDialogAndOnlySaveStoresBothValues) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    const auto shownSemantic = [this]() -> SemanticSearchSettingsDialog * {
        for (auto *d : m_window->findChildren<SemanticSearchSettingsDialog *>())
            if (d->isVisible())
                return d;
        return nullptr;
    };
    const struct {
        const char *leaveBy;
        QString precision;
        int maxResults;
    } cases[] = {{"semCancel", QStringLiteral("balanced"), 20}, {"semSave", QStringLiteral("precise"), 25}};
    for (const auto &c : cases) {
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([] { return menuRow(QStringLiteral("Semantic search")) != nullptr; }, 5s));
        QTest::mouseClick(menuRow(QStringLiteral("Semantic search")), Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return shownSemantic() != nullptr; }, 5s)) << c.leaveBy;
        SemanticSearchSettingsDialog *dialog = shownSemantic();
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("semPrecision_precise")), Qt::LeftButton);
        auto *slider = dialog->findChild<QSlider *>(QStringLiteral("semMaxSlider"));
        slider->setFocus();
        // One key press moves the slider by 5. The second round starts again from 20 and so saves
        // 25, which also shows that the cancelled 25 was not kept.
        QTest::keyClick(slider, Qt::Key_Right);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QString::fromLatin1(c.leaveBy)), Qt::LeftButton);
        // The dialog has to be gone before the settings are read and before the next round looks
        // for a visible one.
        ASSERT_TRUE(test::waitUntil([&] { return shownSemantic() == nullptr; }, 5s)) << c.leaveBy;
        EXPECT_EQ(m_page->state().settings().semanticPrecision, c.precision) << c.leaveBy;
        EXPECT_EQ(m_page->state().settings().semanticMaxResults, c.maxResults) << c.leaveBy;
    }
}

} // namespace
} // namespace zd
