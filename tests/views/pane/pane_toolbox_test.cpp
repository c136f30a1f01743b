// The pane's toolbox and its templates, driven with real clicks and keys: the edge handle
// opens the drawer 380 wide, a pane of 499 is covered with a close button, a pane shrinking
// below 500 closes it while one opened narrow stays, Escape closes it, the last tab is stored
// and read back, the outline tab moves the editor; the more menu's template asks before it
// replaces a note of two lines, merges the tags and sets the kind, and puts nothing in once
// the pane shows another note; a card of the templates tab adds to a longer note.
#include "core/settings/settings_service.h"
#include "core/tags/tag_service.h"
#include "services/templates/template_manager.h"
#include "support/english_texts.h"
#include "ui/common/frosted_menu.h"
#include "views/chrome/editor_edge_handle.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_header.h"
#include "views/pane/pane_outline.h"
#include "views/pane/pane_source_mode.h"
#include "views/pane/pane_templates.h"
#include "views/pane/pane_toolbar.h"
#include "views/pane/pane_toolbox.h"
#include "views/pane/rich_body.h"
#include "views/source/markdown_source_editor.h"
#include "views/toolbar/mini_md_toolbar.h"
#include "views/toolbox/outline_tab.h"
#include "views/toolbox/templates_tab.h"
#include "views/toolbox/toolbox_drawer.h"
#include "core/editor/wys_controller.h"
#include "pane_window_test.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;
using templates::TemplateItem;

// The library's picker stands in as the user who picks `pick` in it.
class PickingScreens : public templates::TemplateScreens {
public:
    // Left empty, the picker ends without a choice, so a test sets it before it opens the picker.
    std::optional<TemplateItem> pick;
    int opened = 0;
    QCoro::Task<std::optional<QString>> chooseFolder(QString, QString) override { co_return std::nullopt; }
    // Counts the opening even when nothing is picked. The callback's task is awaited, so this one
    // ends only after the chosen template has been dealt with.
    QCoro::Task<void> openPicker(templates::TemplateManager &, QWidget *, QColor, QColor,
                                 templates::TemplateChosen onChosen) override {
        ++opened;
        if (pick) {
            QCoro::Task<void> choosing = onChosen(*pick);
            co_await std::move(choosing);
        }
    }
};

// The category, the tags and the quoted subtitle are each checked by some test. "work" differs
// only in case from the "Work" tag the tests give the note, and the blank lines at the end must
// not reach the editor.
const QString kMeetingTemplate = QStringLiteral("---\ntitle: Meeting\ncategory: study\ntags: [work, Ideas]\n"
                                                "subtitle: \"From the template\"\n---\n# Agenda\n\n- item\n\n");

// Fixture with one pane and a template library of its own in a temporary folder. The helpers wait
// for a state rather than a fixed time. Those that return void assert inside themselves, which
// only leaves the helper, so tests wrap them in ASSERT_NO_FATAL_FAILURE.
class PaneToolboxTest : public test::PaneWindowTest {
protected:
    PaneToolboxTest() : PaneWindowTest(QStringLiteral("Toolbox")) {}
    // The template file has to be on disk before the folder is handed to the manager, as the size
    // check right after expects it to be loaded. The "en" subfolder matches the language the
    // manager was built with.
    void SetUp() override {
        PaneWindowTest::SetUp();
        m_texts.emplace();
        ASSERT_TRUE(m_dir.isValid());
        m_settings = std::make_unique<SettingsService>(m_dir.filePath(QStringLiteral("app_settings.json")));
        m_manager = std::make_unique<templates::TemplateManager>(*m_settings, m_dir.filePath(QStringLiteral("support")),
                                                                 QStringLiteral("en"));
        auto screens = std::make_unique<PickingScreens>();
        // Kept as a raw pointer because ownership moves to the manager on the next line. It is
        // valid only as long as the manager holds these screens.
        m_screens = screens.get();
        m_manager->setScreens(std::move(screens));
        const QString folder = m_dir.filePath(QStringLiteral("tpl"));
        QDir().mkpath(folder + QStringLiteral("/en"));
        QFile f(folder + QStringLiteral("/en/meeting.md"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kMeetingTemplate.toUtf8());
        // Closing writes out what QFile still buffers, so the manager reads a complete file.
        f.close();
        QCoro::waitFor(m_manager->setTemplateDirAndPersist(folder));
        // Later tests take fullTemplates().front() as the meeting template, which holds only while
        // it is the single one.
        ASSERT_EQ(m_manager->fullTemplates().size(), 1);
    }
    // The pane's pending saves are finished before the base fixture is torn down. The manager goes
    // after that, since the pane was given a bare pointer to it. The pane is null when a test
    // never opened one or a reopening failed.
    void TearDown() override {
        dismissFrostedMenu();
        if (m_pane)
            QCoro::waitFor(m_pane->flushAndWait());
        PaneWindowTest::TearDown();
        m_manager.reset();
        m_texts.reset();
    }
    // Opens the pane in rich or source mode and reports failure as false, so callers assert on it.
    // The width is that of the window, not of the pane; sizePane sets the pane's own.
    bool open(bool source, int width = 800, std::function<void(EditorPaneInputs &)> adjust = {}) {
        EditorPaneInputs inputs;
        inputs.templates = m_manager.get();
        if (source)
            inputs.settings.previewMode = QStringLiteral("markdown");
        // Collects each settings change in order, across reopenings too, so back() is the latest
        // one.
        inputs.onSettingsChanged = [this](const AppSettings &s) { m_stored.push_back(s); };
        // Runs last, so it can override anything set above. A test that assigns the whole settings
        // object also replaces the preview mode.
        if (adjust)
            adjust(inputs);
        if (!openPane(std::move(inputs)))
            return false;
        m_window->resize(width, 600);
        // Keyboard focus needs an active window, and the Escape and focus checks depend on it.
        m_window->activateWindow();
        if (!QTest::qWaitForWindowActive(m_window))
            return false;
        if (source && !waitUntil([&] { return m_pane->sourceMode()->filled() && sourceEditor()->isVisible(); }, 10s))
            return false;
        return waitUntil([&] { return m_pane->width() > 0; });
    }
    // Saves, destroys the window and opens the note again in a window 800 wide. Both pointers are
    // cleared before opening, so that a failed reopening does not leave TearDown flushing a
    // deleted pane.
    void reopen(bool source, std::function<void(EditorPaneInputs &)> adjust = {}) {
        QCoro::waitFor(m_pane->flushAndWait());
        delete m_window;
        m_window = nullptr;
        m_pane = nullptr;
        ASSERT_TRUE(open(source, 800, std::move(adjust)));
    }
    // The pane exactly `width` wide.
    bool sizePane(int width) {
        // Adds the missing difference to the window, so whatever it holds besides the pane keeps
        // its size. With a window of 800 and a pane of 790, asking for 499 makes the window 509.
        m_window->resize(m_window->width() + width - m_pane->width(), 600);
        return waitUntil([&] { return m_pane->width() == width; });
    }
    MarkdownSourceEditor *sourceEditor() { return m_pane->sourceMode()->editor(); }
    ToolboxController &controller() { return m_pane->toolbox().controller(); }
    // Null until the toolbox is first opened, which is why drawerOpen tests the pointer first.
    ToolboxDrawer *drawer() { return m_pane->toolbox().drawer(); }
    // Visible is not enough: the slide must have reached its end, or the geometry checks would
    // measure a panel still on its way.
    bool drawerOpen() { return drawer() && drawer()->isVisible() && drawer()->slide() >= 1.0; }
    EditorEdgeHandle *handle() { return m_pane->outline().edgeHandle(); }
    // The handle belongs to the outline and has a separate zone for the toolbox, so the click goes
    // to the centre of that zone and not of the whole handle.
    void clickHandle() {
        ASSERT_TRUE(waitUntil([&] { return handle()->isVisible() && handle()->toolboxZoneShown(); }));
        QTest::mouseClick(handle(), Qt::LeftButton, {}, handle()->toolboxZoneRect().center());
    }
    // Replaces the text through the editor itself, as a user's edit would, so the pane has a
    // change to save. Works only in source mode.
    void setSource(const QString &text) {
        sourceEditor()->setFocus();
        sourceEditor()->selectAll();
        QTest::keyClick(sourceEditor(), Qt::Key_Delete);
        sourceEditor()->insertPlainText(text);
    }
    // Opens the more menu and clicks the row whose accessible name equals the label, so labels
    // must be the English ones installed in SetUp. It returns only when the menu is gone, which
    // lets a test call it twice in a row.
    void chooseMore(const QString &label) {
        QToolButton *more = m_pane->findChild<PaneToolbar *>()->row()->control(QStringLiteral("more"));
        ASSERT_TRUE(more);
        QTest::mouseClick(more, Qt::LeftButton, {}, more->rect().center());
        QWidget *row = nullptr;
        // The menu may not be there on the first look, so the panel and its rows are searched
        // afresh on every poll.
        ASSERT_TRUE(waitUntil([&] {
            QWidget *panel = openFrostedMenuPanel();
            if (!panel)
                return false;
            for (QWidget *w : panel->window()->findChildren<QWidget *>())
                if (w->accessibleName() == label && w->isVisible())
                    row = w;
            return row != nullptr;
        })) << label.toStdString();
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        ASSERT_TRUE(waitUntil([&] { return openFrostedMenuPanel() == nullptr; }));
    }
    // Searches all widgets of the application, as the dialog need not be a child of the pane.
    // Hidden ones are skipped, so a closed dialog counts as gone even if its widgets still exist.
    // Null means there is no such button.
    QPushButton *dialogButton(const char *name) {
        for (QWidget *w : QApplication::allWidgets())
            if (w->objectName() == QLatin1String(name) && w->isVisible())
                return qobject_cast<QPushButton *>(w);
        return nullptr;
    }
    // Every text of the note's stored document, one block a line.
    QString storedText() {
        // The cached copy is dropped first so that it cannot answer the read. The id is that of
        // the fixture's own note, even when the pane has moved to another. Callers flush the pane
        // beforehand, or they would read an older state.
        NoteService::instance().clearPrimaryJsonCache(m_note.record.id);
        const auto doc = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(m_note.record.id));
        if (!doc)
            return QString();
        const Json &inner = doc->get()["doc"];
        QStringList lines;
        // Follows the order of the root's block ids, so positions in the result can be compared.
        // Blocks without text are left out.
        for (const auto &id : inner["root"]) {
            const Json &content = inner["blocks"][id.get<std::string>()]["content"];
            if (content.contains("text"))
                lines << QString::fromStdString(content["text"].get<std::string>());
        }
        return lines.join(QLatin1Char('\n'));
    }
    // Read from the entry the pane shows now, which after a switch is no longer the fixture's
    // note.
    QStringList tags() { return m_pane->entry()->tags(TagService::instance()); }

    std::optional<test::EnglishTexts> m_texts;
    QTemporaryDir m_dir;
    // Declared before the manager, which is built on a reference to it, so it is also destroyed
    // later.
    std::unique_ptr<SettingsService> m_settings;
    std::unique_ptr<templates::TemplateManager> m_manager;
    PickingScreens *m_screens = nullptr;
    std::vector<AppSettings> m_stored;
};

// The cases cover single and double quotes, spaces around a value, Windows line ends and a closing
// fence without a line break. The last one has a matching key but no fences, and must yield
// nothing.
TEST(PaneTemplateHeaderFields, TheFrontMatterNamesTheHeaderFields) {
    using Fields = QHash<QString, std::optional<QString>>;
    struct Case {
        const char *content;
        std::optional<QString> style, subtitle, author, abstract;
        bool none;
    } cases[] = {
        {"---\nheader_style: magazine\nsubtitle: 'Sub title'\n---\nbody", QStringLiteral("magazine"),
         QStringLiteral("Sub title"), std::nullopt, std::nullopt, false},
        {"---\r\nauthor_line:   \"Ann\"  \r\nabstract_text: short one \r\n---", std::nullopt, std::nullopt,
         QStringLiteral("Ann"), QStringLiteral("short one"), false},
        {"# no front matter\nsubtitle: x", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        const Fields fields = PaneTemplates::headerFields(QString::fromUtf8(c.content));
        if (c.none) {
            EXPECT_TRUE(fields.isEmpty());
            continue;
        }
        // QHash::value gives an empty optional for a missing key, so a field that was left out
        // compares equal to nullopt here.
        EXPECT_EQ(fields.value(QStringLiteral("header_style")), c.style);
        EXPECT_EQ(fields.value(QStringLiteral("subtitle")), c.subtitle);
        EXPECT_EQ(fields.value(QStringLiteral("author_line")), c.author);
        EXPECT_EQ(fields.value(QStringLiteral("abstract_text")), c.abstract);
    }
}

// The cases fix what counts as lacking. A preset that is unset or "default" gives way to the
// template's, while "classic" stays. A subtitle that is unset or an empty string is filled, while
// "Mine" stays.
TEST_F(PaneToolboxTest, HeaderFieldsFillOnlyWhatTheNoteLacks) {
    ASSERT_TRUE(open(false));
    const QString styled = QStringLiteral("---\nheader_style: magazine\nsubtitle: New sub\nauthor_line: Ann\n---\nBody");
    struct Case {
        std::optional<QString> preset;
        std::optional<QString> subtitle;
        QString presetAfter;
        QString subtitleAfter;
    } cases[] = {
        {std::nullopt, QStringLiteral("Mine"), QStringLiteral("magazine"), QStringLiteral("Mine")},
        {QStringLiteral("default"), std::nullopt, QStringLiteral("magazine"), QStringLiteral("New sub")},
        {QStringLiteral("classic"), QString(), QStringLiteral("classic"), QStringLiteral("New sub")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.preset.value_or(QStringLiteral("none")).toStdString());
        NoteMeta &meta = m_pane->entry()->meta();
        meta.headerPresetId = c.preset;
        meta.subtitle = c.subtitle;
        meta.authorLine = std::nullopt;
        // Empties the body, so no round starts with the text the round before put in.
        m_pane->header()->controller().inserts().replaceAllMarkdown(QString());
        QCoro::waitFor(m_pane->templates().insertTemplateContent(styled, {}, templates::TemplateType::full));
        EXPECT_EQ(meta.headerPresetId.value_or(QString()), c.presetAfter);
        EXPECT_EQ(meta.subtitle.value_or(QString()), c.subtitleAfter);
        EXPECT_EQ(meta.authorLine.value_or(QString()), QStringLiteral("Ann"));
    }
    // A snippet brings no header fields.
    NoteMeta &meta = m_pane->entry()->meta();
    // The rounds above left "Ann" here; without clearing it the check below could not tell whether
    // the snippet had set it.
    meta.authorLine = std::nullopt;
    QCoro::waitFor(m_pane->templates().insertTemplateContent(styled, {}, templates::TemplateType::snippet));
    EXPECT_FALSE(meta.authorLine.has_value());
}

TEST_F(PaneToolboxTest, TheEdgeHandleOpensTheDrawerBesideTheNoteAndEscapeClosesIt) {
    ASSERT_TRUE(open(false));
    // The drawer is created on first opening, not together with the pane.
    EXPECT_FALSE(drawer());
    ASSERT_NO_FATAL_FAILURE(clickHandle());
    ASSERT_TRUE(waitUntil([&] { return drawerOpen(); }));
    EXPECT_EQ(drawer()->panel()->width(), ToolboxDrawer::kPanelWidth);
    // QRect::right() is left + width - 1, so a panel flush with the edge of a pane 800 wide ends
    // at 799.
    EXPECT_EQ(drawer()->panel()->geometry().right(), m_pane->width() - 1);
    EXPECT_FALSE(drawer()->closeButton()->isVisible());
    EXPECT_EQ(drawer()->visibleTabs().size(), kToolboxTabCount);
    EXPECT_TRUE(drawer()->tabButton(kToolboxOutline)->isVisible());
    EXPECT_TRUE(drawer()->tabButton(kToolboxPageStyle)->isVisible());
    // Escape goes to the focused widget, so focus must have reached the drawer first. isAncestorOf
    // is false for the widget itself, hence the second comparison.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() && drawer()->isAncestorOf(QApplication::focusWidget()) ||
                                       QApplication::focusWidget() == drawer(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // The controller is closed as soon as the key is handled, while the drawer takes longer to
    // disappear and is waited for.
    EXPECT_FALSE(controller().isOpen());
    ASSERT_TRUE(waitUntil([&] { return !drawer()->isVisible(); }));
    // The handle opens it again.
    ASSERT_NO_FATAL_FAILURE(clickHandle());
    EXPECT_TRUE(waitUntil([&] { return drawerOpen(); }));
}

TEST_F(PaneToolboxTest, ANarrowPaneIsCoveredAndOnlyShrinkingBelow500ClosesTheToolbox) {
    ASSERT_TRUE(open(false));
    ASSERT_NO_FATAL_FAILURE(clickHandle());
    ASSERT_TRUE(waitUntil([&] { return drawerOpen(); }));
    // Shrinking to 500 keeps it; below 500 closes it.
    ASSERT_TRUE(sizePane(500));
    // Nothing should happen here, so there is no state to wait for; the pause gives an unwanted
    // closing time to show.
    QTest::qWait(50);
    EXPECT_TRUE(controller().isOpen());
    // 500 still counts as wide: the panel keeps its own width and does not cover the pane.
    EXPECT_EQ(drawer()->panel()->width(), ToolboxDrawer::kPanelWidth);
    ASSERT_TRUE(sizePane(499));
    ASSERT_TRUE(waitUntil([&] { return !controller().isOpen(); }));
    ASSERT_TRUE(waitUntil([&] { return !drawer()->isVisible(); }));

    // Opened on the narrow pane it covers all of it, with a close button, and stays while
    // the pane narrows further.
    m_pane->toolbox().toggle();
    ASSERT_TRUE(waitUntil([&] { return drawerOpen(); }));
    EXPECT_EQ(drawer()->panel()->geometry(), QRect(0, 0, 499, m_pane->height()));
    EXPECT_TRUE(controller().isNarrow());
    ASSERT_TRUE(drawer()->closeButton()->isVisible());
    // From 499 to 460 the pane was already below the limit, so no crossing takes place and the
    // toolbox stays open.
    ASSERT_TRUE(sizePane(460));
    QTest::qWait(50);
    EXPECT_TRUE(controller().isOpen());
    QTest::mouseClick(drawer()->closeButton(), Qt::LeftButton, {}, drawer()->closeButton()->rect().center());
    EXPECT_FALSE(controller().isOpen());
    EXPECT_TRUE(waitUntil([&] { return !drawer()->isVisible(); }));
}

TEST_F(PaneToolboxTest, TheLastTabIsStoredAndReadBack) {
    ASSERT_TRUE(open(false));
    ASSERT_NO_FATAL_FAILURE(clickHandle());
    ASSERT_TRUE(waitUntil([&] { return drawerOpen(); }));
    QToolButton *templatesTab = drawer()->tabButton(kToolboxTemplates);
    QTest::mouseClick(templatesTab, Qt::LeftButton, {}, templatesTab->rect().center());
    ASSERT_TRUE(waitUntil([&] { return !m_stored.empty() && m_stored.back().toolboxLastTab == kToolboxTemplates; }));
    EXPECT_EQ(controller().tabIndex(), kToolboxTemplates);

    struct Case {
        int stored;
        int restored;
    };
    // A stored number outside the range goes to the nearer end: 9 becomes the page style tab and
    // -2 the outline tab.
    for (const Case c : {Case{kToolboxTemplates, kToolboxTemplates}, Case{9, kToolboxPageStyle}, Case{-2, kToolboxOutline}}) {
        SCOPED_TRACE(c.stored);
        // Starts from the settings the pane last reported, so only the tab differs between the
        // cases.
        AppSettings settings = m_stored.back();
        settings.toolboxLastTab = c.stored;
        ASSERT_NO_FATAL_FAILURE(reopen(false, [&](EditorPaneInputs &in) { in.settings = settings; }));
        // The tab is restored when the pane opens, before there is any drawer.
        EXPECT_EQ(controller().tabIndex(), c.restored);
    }
    // The restored templates tab is the one the drawer opens on.
    AppSettings settings = m_stored.back();
    settings.toolboxLastTab = kToolboxTemplates;
    ASSERT_NO_FATAL_FAILURE(reopen(false, [&](EditorPaneInputs &in) { in.settings = settings; }));
    ASSERT_NO_FATAL_FAILURE(clickHandle());
    ASSERT_TRUE(waitUntil([&] { return drawerOpen(); }));
    // A tab's place in the drawer is not the same thing as its index, so positionOf translates
    // before the comparison.
    EXPECT_EQ(drawer()->currentPosition(), drawer()->positionOf(kToolboxTemplates));
    EXPECT_TRUE(m_pane->toolbox().templatesTab()->isVisible());
}

TEST_F(PaneToolboxTest, TheOutlineTabListsTheHeadingsAndMovesTheEditorToOne) {
    ASSERT_TRUE(open(false, 800));
    QString markdown = QStringLiteral("# Start\n\n");
    // Sixty paragraphs put the second heading well below the visible part, so reaching it needs
    // real scrolling.
    for (int i = 0; i < 60; ++i)
        markdown += QStringLiteral("line %1\n\n").arg(i);
    markdown += QStringLiteral("## Far below\n\nend");
    m_pane->header()->controller().inserts().replaceAllMarkdown(markdown);
    ASSERT_TRUE(waitUntil([&] { return m_pane->saveRoad().outline.headings.size() == 2; }, 10s));
    ASSERT_NO_FATAL_FAILURE(clickHandle());
    ASSERT_TRUE(waitUntil([&] { return drawerOpen(); }));
    OutlineTab *tab = m_pane->toolbox().outlineTab();
    ASSERT_TRUE(tab);
    ASSERT_TRUE(waitUntil([&] { return tab->list()->rowCount() == 2; }));
    EXPECT_EQ(tab->countBadge(), QStringLiteral("2"));
    const double before = m_pane->scrollOffset().value_or(0);
    // Rows count from zero, so row 1 is "Far below". The click goes to the viewport, where an item
    // view receives its mouse events.
    QTest::mouseClick(tab->list()->viewport(), Qt::LeftButton, {}, tab->list()->rowRect(1).center());
    // More than 200 further down is required, so a small shift of the view does not pass for a
    // jump.
    EXPECT_TRUE(waitUntil([&] { return m_pane->scrollOffset().value_or(0) > before + 200; }));
}

TEST_F(PaneToolboxTest, TheMoreMenuTemplateAsksBeforeReplacingANoteOfTwoLines) {
    m_note.entry->setTags({QStringLiteral("Work")}, TagService::instance());
    TemplateItem item = m_manager->fullTemplates().front();
    // These replace the tags from the file. Trimmed, " work " equals the note's "Work" apart from
    // case and adds nothing, while " Ideas " arrives as "Ideas", so the note ends with Work and
    // Ideas.
    item.tags = {QStringLiteral(" work "), QStringLiteral(" Ideas ")};
    item.kind = NoteKind::Meeting;
    m_screens->pick = item;
    ASSERT_TRUE(open(true));
    ASSERT_NO_FATAL_FAILURE(setSource(QStringLiteral("first line\nsecond line")));
    // Saved first, so that the stored text is a true baseline for the cancelled attempt.
    QCoro::waitFor(m_pane->flushAndWait());
    const QString stored = storedText();
    ASSERT_TRUE(stored.contains(QStringLiteral("second line"))) << stored.toStdString();

    ASSERT_NO_FATAL_FAILURE(chooseMore(QStringLiteral("Insert template")));
    ASSERT_TRUE(waitUntil([&] { return dialogButton("templateReplaceCancel"); }));
    QPushButton *cancel = dialogButton("templateReplaceCancel");
    QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
    ASSERT_TRUE(waitUntil([&] { return !dialogButton("templateReplaceCancel"); }));
    QCoro::waitFor(m_pane->flushAndWait());
    // Cancelling must leave everything alone: the stored text, the editor, the tags and the kind.
    EXPECT_EQ(storedText(), stored);
    EXPECT_EQ(sourceEditor()->toPlainText(), QStringLiteral("first line\nsecond line"));
    EXPECT_EQ(tags(), QStringList({QStringLiteral("Work")}));
    EXPECT_NE(m_pane->entry()->meta().kind, NoteKind::Meeting);

    ASSERT_NO_FATAL_FAILURE(chooseMore(QStringLiteral("Insert template")));
    ASSERT_TRUE(waitUntil([&] { return dialogButton("templateReplaceButton"); }));
    QPushButton *replace = dialogButton("templateReplaceButton");
    QTest::mouseClick(replace, Qt::LeftButton, {}, replace->rect().center());
    // Only the body arrives: the front matter is taken off and so are the blank lines at the end
    // of the template.
    ASSERT_TRUE(waitUntil([&] { return sourceEditor()->toPlainText() == QStringLiteral("# Agenda\n\n- item"); }));
    // One opening for the cancelled attempt and one for the confirmed one.
    EXPECT_EQ(m_screens->opened, 2);
    EXPECT_EQ(tags(), QStringList({QStringLiteral("Work"), QStringLiteral("Ideas")}));
    EXPECT_EQ(m_pane->entry()->meta().kind, NoteKind::Meeting);
    QCoro::waitFor(m_pane->flushAndWait());
    const QString replaced = storedText();
    EXPECT_TRUE(replaced.contains(QStringLiteral("Agenda"))) << replaced.toStdString();
    EXPECT_TRUE(replaced.contains(QStringLiteral("item"))) << replaced.toStdString();
    EXPECT_FALSE(replaced.contains(QStringLiteral("second line"))) << replaced.toStdString();
}

TEST_F(PaneToolboxTest, ATemplatesTabCardAddsToALongerNote) {
    m_note.entry->setTags({QStringLiteral("Work")}, TagService::instance());
    ASSERT_TRUE(open(false));
    // Two paragraphs, so the note is long enough for the more menu's template to ask. The card
    // puts its text in without a question.
    m_pane->header()->controller().inserts().replaceAllMarkdown(QStringLiteral("Already here\n\nand more"));
    ASSERT_NO_FATAL_FAILURE(clickHandle());
    ASSERT_TRUE(waitUntil([&] { return drawerOpen(); }));
    QToolButton *templatesButton = drawer()->tabButton(kToolboxTemplates);
    QTest::mouseClick(templatesButton, Qt::LeftButton, {}, templatesButton->rect().center());
    TemplatesTab *tab = m_pane->toolbox().templatesTab();
    ASSERT_TRUE(tab);
    // The fresh tab shows the study templates, ours among the built-in ones.
    TemplateCard *card = nullptr;
    // The card is looked up anew on each poll, because a pointer from an earlier poll may belong
    // to a list since rebuilt. It counts only once loading has ended.
    ASSERT_TRUE(waitUntil([&] {
        card = nullptr;
        for (TemplateCard *c : tab->cards())
            if (c->item().title == QLatin1String("Meeting") && c->isVisible())
                card = c;
        return !tab->loading() && card;
    }, 10s));
    for (TemplateCard *c : tab->cards())
        EXPECT_EQ(c->item().category.value_or(QString()), QStringLiteral("study")) << c->item().title.toStdString();
    QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
    // The click returns before the template is in, so the second tag serves as the sign that it
    // has arrived.
    ASSERT_TRUE(waitUntil([&] { return tags().size() == 2; }));
    EXPECT_EQ(tags(), QStringList({QStringLiteral("Work"), QStringLiteral("Ideas")}));
    // The header field the note had none of comes from the template.
    EXPECT_EQ(m_pane->entry()->meta().subtitle.value_or(QString()), QStringLiteral("From the template"));
    QCoro::waitFor(m_pane->flushAndWait());
    const QString stored = storedText();
    EXPECT_TRUE(stored.contains(QStringLiteral("Already here"))) << stored.toStdString();
    EXPECT_TRUE(stored.contains(QStringLiteral("and more"))) << stored.toStdString();
    EXPECT_TRUE(stored.contains(QStringLiteral("Agenda"))) << stored.toStdString();
    // indexOf gives -1 for a missing text, which would pass this comparison, so the checks above
    // must first show that both are there.
    EXPECT_LT(stored.indexOf(QStringLiteral("Already here")), stored.indexOf(QStringLiteral("Agenda")));
}

// The answer to the question comes after the pane has changed notes. Neither note may then receive
// the template's text or its kind.
TEST_F(PaneToolboxTest, AReplaceConfirmedAfterThePaneMovedToAnotherNotePutsNothingIn) {
    TemplateItem item = m_manager->fullTemplates().front();
    item.kind = NoteKind::Meeting;
    m_screens->pick = item;
    ASSERT_TRUE(open(true));
    ASSERT_NO_FATAL_FAILURE(setSource(QStringLiteral("first line\nsecond line")));
    QCoro::waitFor(m_pane->flushAndWait());
    EncryptedRepo &repo = FileService::instance().repo();
    const QByteArray mk = deriveMkFromParamsNow(password(), *repo.mkParams());
    auto &creation = NoteCreationService::instance();
    // The second note is created in memory and then written to storage, with the key derived from
    // the vault's password, so that it is a full note the pane can switch to.
    NoteCreationResult other =
        QCoro::waitFor(creation.createInMemory(QStringLiteral("note"), mk, {}, QStringLiteral("Other"), repo.rootPath()));
    QCoro::waitFor(creation.persistToStorage(other, {}));

    ASSERT_NO_FATAL_FAILURE(chooseMore(QStringLiteral("Insert template")));
    ASSERT_TRUE(waitUntil([&] { return dialogButton("templateReplaceButton"); }));
    // While the question is open the pane moves to another note.
    m_pane->switchNote(other.entry);
    // Both conditions are needed: the entry may already be the new one while the editor is not yet
    // filled, and the baseline below would be wrong.
    ASSERT_TRUE(waitUntil([&] { return m_pane->entry() == other.entry && m_pane->sourceMode()->filled(); }, 10s));
    const QString otherText = sourceEditor()->toPlainText();
    // Looked up again after the switch, which also shows that the question is still open.
    QPushButton *replace = dialogButton("templateReplaceButton");
    ASSERT_TRUE(replace);
    QTest::mouseClick(replace, Qt::LeftButton, {}, replace->rect().center());
    ASSERT_TRUE(waitUntil([&] { return !dialogButton("templateReplaceButton"); }));
    // Lets whatever was queued by the dialog's closing run, so a late insertion would show in the
    // checks below.
    QApplication::processEvents();
    EXPECT_EQ(sourceEditor()->toPlainText(), otherText);
    EXPECT_FALSE(sourceEditor()->toPlainText().contains(QStringLiteral("Agenda")));
    EXPECT_NE(other.entry->meta().kind, NoteKind::Meeting);
    EXPECT_NE(m_note.entry->meta().kind, NoteKind::Meeting);
    QCoro::waitFor(m_pane->flushAndWait());
    // Reads the first note, the one the question was asked about, which must still hold its two
    // lines.
    const QString first = storedText();
    EXPECT_TRUE(first.contains(QStringLiteral("second line"))) << first.toStdString();
    EXPECT_FALSE(first.contains(QStringLiteral("Agenda"))) << first.toStdString();
}

} // namespace
} // namespace zd
