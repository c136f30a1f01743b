// The toolbox's templates tab over a template folder of the test's own: the study category
// first, the search in any case over titles, tags and keywords (categories narrow only the
// full templates), the empty state, the card's emoji and preview, and the assistant's hint
// only where an action for it is given.
#include "views/toolbox/templates_tab.h"

#include "core/settings/settings_service.h"
#include "services/templates/template_manager.h"
#include "support/english_texts.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <optional>

namespace zd {
namespace {

using templates::TemplateItem;
using templates::TemplateType;
using test::waitUntil;
using namespace std::chrono_literals;

// Builds a template from plain literals. An empty category leaves the field as TemplateItem set it
// up, which is how "Loose" comes to have none; the pointer is read at once, so it must not be
// null.
TemplateItem item(const char *title, const char *category, QStringList tags = {}, QStringList keywords = {},
                  std::optional<QString> subtitle = std::nullopt) {
    TemplateItem t;
    t.title = QString::fromUtf8(title);
    if (*category)
        t.category = QString::fromUtf8(category);
    t.tags = std::move(tags);
    t.keywords = std::move(keywords);
    t.subtitle = std::move(subtitle);
    return t;
}

// Keeps the order of the list, so comparing the result checks order as well as content.
QStringList titlesOf(const QList<TemplateItem> &items) {
    QStringList out;
    for (const TemplateItem &t : items)
        out << t.title;
    return out;
}

// Runs each case through applyCategory first and applyFilter second, the search seeing only what
// the category left. Each item carries its search word in a different field: tag, keyword or
// subtitle.
TEST(TemplatesTabFilters, CategoryAndSearchNarrowTheList) {
    const QList<TemplateItem> list = {item("Weekly Review", "work", {QStringLiteral("Planning")}),
                                      item("Lecture Notes", "study", {}, {QStringLiteral("university")}),
                                      item("Paper", "research", {}, {}, QStringLiteral("For a Journal")),
                                      item("Loose", "")};
    // The titles are expected in list order. Both "all" and an empty category keep all four items,
    // "Loose" included. "  WEEKLY " matches once trimmed and compared without case, "plan" matches
    // part of the tag "Planning", and "journal" is found in the subtitle. "work" with "lecture"
    // gives nothing, because the category has already dropped "Lecture Notes".
    struct Case {
        const char *category;
        const char *search;
        QStringList titles;
    } cases[] = {
        {"all", "", {"Weekly Review", "Lecture Notes", "Paper", "Loose"}},
        {"", "", {"Weekly Review", "Lecture Notes", "Paper", "Loose"}},
        {"study", "", {"Lecture Notes"}},
        {"life", "", {}},
        {"all", "  WEEKLY ", {"Weekly Review"}},
        {"all", "plan", {"Weekly Review"}},
        {"all", "UNIVERSITY", {"Lecture Notes"}},
        {"all", "journal", {"Paper"}},
        {"work", "lecture", {}},
    };
    for (const Case &c : cases) {
        // Names the failing pair, for example "work/lecture", since all cases share one
        // expectation.
        SCOPED_TRACE(std::string(c.category) + "/" + c.search);
        EXPECT_EQ(titlesOf(TemplatesTab::applyFilter(TemplatesTab::applyCategory(list, QString::fromUtf8(c.category)),
                                                     QString::fromUtf8(c.search))),
                  c.titles);
    }
}

TEST(TemplatesTabFilters, TheFirstParagraphLosesItsHeadingMarks) {
    // The paragraph ends at the first blank line, with \r\n counted as a line end too. A single
    // line break stays inside it, as in "plain start\nsecond line". Marks go only from the very
    // start: in the third case the text opens with "---", so the later "# Body" keeps its mark. A
    // heading with no words gives an empty string.
    struct Case {
        const char *text;
        const char *paragraph;
    } cases[] = {
        {"## Agenda\r\n\r\nbody", "Agenda"},
        {"  plain start\nsecond line\n\nrest", "plain start\nsecond line"},
        {"---\ntitle: T\n---\n# Body", "---\ntitle: T\n---\n# Body"},
        {"###   ", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TemplateCard::firstParagraph(QString::fromUtf8(c.text)), QString::fromUtf8(c.paragraph)) << c.text;
}

// Gives each test its own folder, settings and manager, so nothing carries over between tests.
// Members are destroyed in reverse order: the manager goes before the settings it was built on,
// and both before the folder that holds their files. A tab made in a test body is a local there
// and is gone before any of them.
class TemplatesTabTest : public ::testing::Test {
protected:
    // The files are written before the manager is pointed at the folder, and waitFor holds SetUp
    // until that change has finished, so a tab made later starts with the folder in place.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_settings = std::make_unique<SettingsService>(m_dir.filePath(QStringLiteral("app_settings.json")));
        m_manager = std::make_unique<templates::TemplateManager>(*m_settings, m_dir.filePath(QStringLiteral("support")),
                                                                 QStringLiteral("en"));
        const QString folder = m_dir.filePath(QStringLiteral("tpl"));
        // This file has neither emoji nor summary, which makes its card fall back to the default
        // emoji and to the first paragraph as preview.
        put(folder + QStringLiteral("/en/lecture.md"),
            "---\ntitle: Zeta Lecture\ncategory: study\ntags: [Course]\n---\n# Lecture heading\n\nbody\n");
        // The counterpart with both an emoji and a summary; the card is expected to show those
        // instead of the fallbacks.
        put(folder + QStringLiteral("/en/standup.md"), "---\ntitle: Zeta Standup\ncategory: work\nemoji: \"📋\"\n"
                                                        "summary: Daily sync\n---\nbody\n");
        // It names no category and no type. Lying under "snippets" it comes out as
        // TemplateType::snippet, while the two files directly under "en" are full templates.
        put(folder + QStringLiteral("/en/snippets/callout.md"), "---\ntitle: Zeta Callout\n---\n> note\n");
        QCoro::waitFor(m_manager->setTemplateDirAndPersist(folder));
    }
    // Creates missing parent folders first, since opening a file for writing does not. The text
    // reaches the disk when f closes at the end of the function. ASSERT_TRUE needs a void return
    // type, because on failure it leaves by a plain return.
    static void put(const QString &path, const char *text) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Shows a tab whose callbacks write into this fixture, so the tab must not outlive it. Without
    // withAi the assistant's action stays unset, and that alone decides whether the hint appears.
    std::unique_ptr<TemplatesTab> makeTab(bool withAi) {
        TemplatesTabInputs in;
        in.paperColorHex = QStringLiteral("#FFFFFF");
        in.manager = m_manager.get();
        in.onInsert = [this](const QString &content, const QStringList &, TemplateType type) {
            m_inserted.push_back({content, type});
        };
        if (withAi)
            in.onAiTemplates = [this] { ++m_aiOpened; };
        auto tab = std::make_unique<TemplatesTab>(std::move(in));
        tab->resize(380, 700);
        tab->show();
        return tab;
    }
    // Looks only at cards whose title starts with "Zeta", the mark of this fixture's files, so
    // other cards in the tab cannot disturb the comparison. Card order is kept.
    static QStringList zetaTitles(const TemplatesTab &tab) {
        QStringList out;
        for (TemplateCard *c : tab.cards())
            if (c->item().title.startsWith(QLatin1String("Zeta")))
                out << c->item().title;
        return out;
    }

    test::EnglishTexts m_texts;
    QTemporaryDir m_dir;
    std::unique_ptr<SettingsService> m_settings;
    std::unique_ptr<templates::TemplateManager> m_manager;
    // One entry per insertion, content and type, in the order the cards were clicked.
    std::vector<std::pair<QString, TemplateType>> m_inserted;
    int m_aiOpened = 0;
};

TEST_F(TemplatesTabTest, AFreshTabShowsTheStudyTemplatesAndACardInsertsItsFile) {
    auto tab = makeTab(true);
    // Loading finishes later than the constructor, so both conditions are needed: the cards may be
    // empty while it still runs.
    ASSERT_TRUE(waitUntil([&] { return !tab->loading() && !tab->cards().isEmpty(); }, 10s));
    EXPECT_EQ(tab->selectedCategory(), QStringLiteral("study"));
    EXPECT_EQ(zetaTitles(*tab), QStringList({QStringLiteral("Zeta Lecture")}));
    EXPECT_TRUE(tab->folderLabel()->toolTip().endsWith(QStringLiteral("tpl")));
    TemplateCard *lecture = nullptr;
    for (TemplateCard *c : tab->cards())
        if (c->item().title == QLatin1String("Zeta Lecture"))
            lecture = c;
    ASSERT_TRUE(lecture);
    EXPECT_EQ(lecture->emojiText(), QStringLiteral("🧩"));
    // The front matter is part of the paragraph: the text runs from the opening "---" to the first
    // blank line, which comes after the heading. The heading keeps its mark, as it is not at the
    // start.
    EXPECT_EQ(lecture->previewText(), QStringLiteral("---\ntitle: Zeta Lecture\ncategory: study\ntags: [Course]\n---\n# Lecture heading"));
    QTest::mouseClick(lecture, Qt::LeftButton, {}, lecture->rect().center());
    ASSERT_EQ(m_inserted.size(), 1u);
    // The file is inserted with its front matter, not just its body.
    EXPECT_TRUE(m_inserted.front().first.startsWith(QStringLiteral("---\ntitle: Zeta Lecture")));
    EXPECT_EQ(m_inserted.front().second, TemplateType::full);

    // "All" shows the work template too, with its emoji and summary.
    QToolButton *all = tab->categoryChip(QStringLiteral("all"));
    QTest::mouseClick(all, Qt::LeftButton, {}, all->rect().center());
    EXPECT_EQ(zetaTitles(*tab), QStringList({QStringLiteral("Zeta Lecture"), QStringLiteral("Zeta Standup")}));
    for (TemplateCard *c : tab->cards())
        if (c->item().title == QLatin1String("Zeta Standup")) {
            EXPECT_EQ(c->emojiText(), QStringLiteral("📋"));
            EXPECT_EQ(c->previewText(), QStringLiteral("Daily sync"));
        }
    // The assistant's hint is there and opens it.
    ASSERT_TRUE(tab->aiHintShown());
    auto *hint = tab->findChild<QWidget *>(QStringLiteral("templatesAiHint"));
    ASSERT_TRUE(hint);
    QTest::mouseClick(hint, Qt::LeftButton, {}, hint->rect().center());
    EXPECT_EQ(m_aiOpened, 1);
}

TEST_F(TemplatesTabTest, TheSearchIgnoresCaseAndCategoriesNarrowOnlyFullTemplates) {
    auto tab = makeTab(false);
    ASSERT_TRUE(waitUntil([&] { return !tab->loading() && !tab->cards().isEmpty(); }, 10s));
    EXPECT_FALSE(tab->aiHintShown());
    tab->searchField()->setFocus();
    // "ZETA" would also match "Zeta Standup", so its absence shows that the category is still at
    // work.
    QTest::keyClicks(tab->searchField(), QStringLiteral("ZETA"));
    // The category "study" still narrows the full templates.
    EXPECT_EQ(zetaTitles(*tab), QStringList({QStringLiteral("Zeta Lecture")}));
    tab->searchField()->clear();
    // The word is found in the lecture's tag "Course"; its title does not contain it.
    QTest::keyClicks(tab->searchField(), QStringLiteral("COURSE"));
    EXPECT_EQ(zetaTitles(*tab), QStringList({QStringLiteral("Zeta Lecture")}));
    // The snippets are not narrowed by the category.
    tab->searchField()->clear();
    // The text typed here stays in force when the type bar switches. Of the three Zeta titles only
    // "Zeta Callout" contains "zeta c".
    QTest::keyClicks(tab->searchField(), QStringLiteral("zeta c"));
    tab->typeBar()->setCurrentIndex(1);
    EXPECT_EQ(zetaTitles(*tab), QStringList({QStringLiteral("Zeta Callout")}));
    EXPECT_FALSE(tab->categoryChip(QStringLiteral("all"))->isVisible());
    TemplateCard *callout = tab->cards().front();
    QTest::mouseClick(callout, Qt::LeftButton, {}, callout->rect().center());
    ASSERT_EQ(m_inserted.size(), 1u);
    EXPECT_EQ(m_inserted.front().second, TemplateType::snippet);
    // Nothing matches: the empty state with the folder hint.
    tab->searchField()->clear();
    QTest::keyClicks(tab->searchField(), QStringLiteral("no such template anywhere"));
    EXPECT_TRUE(tab->cards().isEmpty());
    EXPECT_TRUE(tab->emptyText().contains(QStringLiteral("No templates found")));
    EXPECT_TRUE(tab->emptyText().contains(QStringLiteral("Click folder icon to set template directory")));
}

} // namespace
} // namespace zd
