// A picked template going into a note: the pure rules, and the picker and the replace question
// driven with clicks over a note that records what was done to it.
#include "core/diagnostics/diagnostic_log.h"
#include "core/overlay/app_toast.h"
#include "core/settings/settings_service.h"
#include "utils/errors.h"
#include "support/wait_until.h"
#include "views/templates/template_insert_bridge.h"
#include "views/templates/template_picker.h"
#include "services/templates/template_manager.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace zd::templates {
namespace {

using namespace std::chrono_literals;

// Tags are compared without regard to case and the first spelling met stays: "work" adds nothing
// after "Work", while the blank tag is dropped. The second call shows that the note's own list
// gets the same treatment even with no template tags: " a " is trimmed to "a", which makes "A" a
// repeat.
TEST(TemplateInsertBridgeRules, TagsMergeWithTheNotesFirstAndRepeatsLeftOut) {
    EXPECT_EQ(TemplateInsertBridge::mergeTags({QStringLiteral("Work"), QStringLiteral("ideas")},
                                              {QStringLiteral("work"), QStringLiteral("Plans"), QStringLiteral(" ")}),
              (QStringList{QStringLiteral("Work"), QStringLiteral("ideas"), QStringLiteral("Plans")}));
    EXPECT_EQ(TemplateInsertBridge::mergeTags({QStringLiteral(" a "), QStringLiteral("A")}, {}), QStringList{QStringLiteral("a")});
}

// A note that records what the bridge did to it.
struct RecordingNote : TemplateInsertTarget {
    QString text;
    QStringList tags;
    // Empty until applyKind runs, so a test can tell a kind that was never set from each real
    // NoteKind value.
    std::optional<NoteKind> kind;
    // Kept apart from text, so a test sees which insert call was made and that the note's content
    // was not replaced as well.
    QString richInsert, sourceInsert;
    int after = 0;
    QString currentText() const override { return text; }
    QStringList currentTags() const override { return tags; }
    QCoro::Task<void> applyTags(QStringList next) override {
        tags = next;
        co_return;
    }
    void applyKind(NoteKind k) override { kind = k; }
    void replaceContent(const QString &t) override { text = t; }
    void insertInRichMode(const QString &t) override { richInsert = t; }
    void insertInSourceMode(const QString &t) override { sourceInsert = t; }
    void afterInsertion() override { ++after; }
};

// Supplies a visible window for the picker and the question to appear in, and a note that already
// has two tags. Tests await handlePicked directly when no question is due; otherwise they hold the
// task, click, and only then wait for its end.
class TemplateInsertBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        window.resize(1000, 760);
        // questionButton waits for isVisible, which stays false for a child of a window that is
        // not shown.
        window.show();
        note = std::make_shared<RecordingNote>();
        note->tags = {QStringLiteral("Work"), QStringLiteral("Ideas")};
    }
    TemplateItem full() const {
        TemplateItem item;
        item.title = QStringLiteral("Weekly");
        item.content = QStringLiteral("---\ntitle: Weekly\ntags: [work]\n---\n# Weekly review\n\n- one\n\n");
        item.tags = {QStringLiteral("work")};
        item.type = TemplateType::full;
        item.kind = NoteKind::Task;
        return item;
    }
    TemplateInsertLook look(bool rich = true) {
        TemplateInsertLook l;
        l.context = &window;
        l.ink = QColor(30, 30, 30);
        l.paper = QColor(250, 248, 240);
        l.richMode = rich;
        return l;
    }
    QPushButton *questionButton(const char *name) {
        QPushButton *button = nullptr;
        // The lookup is repeated inside the wait because the question does not exist until
        // handlePicked has got that far. Asking for visibility as well keeps a button from being
        // clicked before it is on screen.
        test::waitUntil([&] {
            button = window.findChild<QPushButton *>(QString::fromLatin1(name));
            return button && button->isVisible();
        }, 10s);
        return button;
    }
    QTemporaryDir dir;
    QWidget window;
    std::shared_ptr<RecordingNote> note;
};

TEST_F(TemplateInsertBridgeTest, AShortNoteIsReplacedWithoutAsking) {
    note->text = QStringLiteral("Hello");
    // No click follows, so the wait ending at all shows that no question was open.
    QCoro::waitFor(TemplateInsertBridge::handlePicked(look(), note, full()));
    EXPECT_EQ(note->text, QStringLiteral("# Weekly review\n\n- one")) << "front matter and trailing blanks go";
    // The template's "work" repeats the note's "Work", so the merge leaves the list as it was.
    EXPECT_EQ(note->tags, (QStringList{QStringLiteral("Work"), QStringLiteral("Ideas")}));
    EXPECT_EQ(note->kind, std::optional<NoteKind>(NoteKind::Task));
    EXPECT_EQ(note->after, 1);
}

TEST_F(TemplateInsertBridgeTest, OnlyTheFrontMatterOpeningTheTemplateGoes) {
    struct Case {
        const char *content, *inserted;
    };
    const Case cases[] = {
        {"---\ntitle: Plan\n---\nBody", "Body"},
        {"---\r\ntitle: Plan\r\n---\r\nBody\r\n", "Body"},
        // No front matter, two rule lines: inserted whole.
        {"Intro\n\n---\nmiddle part\n---\nEnd", "Intro\n\n---\nmiddle part\n---\nEnd"},
        {"---\ntitle: A\n---\nText\n---\nmore\n---\nend", "Text\n---\nmore\n---\nend"},
    };
    for (const Case &c : cases) {
        // Reset in every round: the third case leaves a text of several lines, and one like that
        // can bring up the replace question, which nothing here would answer.
        note->text = QStringLiteral("Hi");
        TemplateItem item = full();
        item.content = QString::fromUtf8(c.content);
        QCoro::waitFor(TemplateInsertBridge::handlePicked(look(), note, item));
        EXPECT_EQ(note->text, QString::fromUtf8(c.inserted)) << c.content;
    }
}

TEST_F(TemplateInsertBridgeTest, ALongerNoteAsksAndCancelLeavesItAlone) {
    note->text = QStringLiteral("first line\nsecond");
    // A QCoro task starts running at the call, so the question comes up while the test holds the
    // handle. Waiting before the click would block, since the task ends only when a button is
    // pressed.
    auto handling = TemplateInsertBridge::handlePicked(look(), note, full());
    QPushButton *cancel = questionButton("templateReplaceCancel");
    ASSERT_TRUE(cancel) << "the question is shown";
    EXPECT_EQ(window.findChild<QLabel *>(QStringLiteral("templateReplaceTitle"))->text(), QStringLiteral("Confirm Replace"));
    QTest::mouseClick(cancel, Qt::LeftButton);
    QCoro::waitFor(std::move(handling));
    EXPECT_EQ(note->text, QStringLiteral("first line\nsecond"));
    EXPECT_EQ(note->tags, (QStringList{QStringLiteral("Work"), QStringLiteral("Ideas")}));
    EXPECT_FALSE(note->kind.has_value());
    EXPECT_EQ(note->after, 0) << "a cancelled replace is no insertion";

    // The cancelled run left the text as it was, so the same pick asks again. The count is then 1
    // and not 2, as only this second run inserts.
    auto replacing = TemplateInsertBridge::handlePicked(look(), note, full());
    QPushButton *replace = questionButton("templateReplaceButton");
    ASSERT_TRUE(replace);
    QTest::mouseClick(replace, Qt::LeftButton);
    QCoro::waitFor(std::move(replacing));
    EXPECT_EQ(note->text, QStringLiteral("# Weekly review\n\n- one"));
    EXPECT_EQ(note->kind, std::optional<NoteKind>(NoteKind::Task));
    EXPECT_EQ(note->after, 1);
}

TEST_F(TemplateInsertBridgeTest, ASnippetGoesInAtTheCaretOfTheModeShown) {
    TemplateItem snippet;
    snippet.content = QStringLiteral("---\ntitle: S\n---\n**done**\n");
    snippet.type = TemplateType::snippet;
    snippet.tags = {QStringLiteral("Plans")};
    snippet.kind = NoteKind::Task;
    // Two lines would bring up the question for a full template, so this text shows that a snippet
    // does not take that path.
    note->text = QStringLiteral("a long note\nwith lines");
    QCoro::waitFor(TemplateInsertBridge::handlePicked(look(false), note, snippet));
    EXPECT_EQ(note->sourceInsert, QStringLiteral("**done**"));
    // Has to be checked before the second pick, which fills richInsert.
    EXPECT_TRUE(note->richInsert.isEmpty());
    QCoro::waitFor(TemplateInsertBridge::handlePicked(look(true), note, snippet));
    EXPECT_EQ(note->richInsert, QStringLiteral("**done**"));
    EXPECT_EQ(note->text, QStringLiteral("a long note\nwith lines"));
    EXPECT_EQ(note->tags, (QStringList{QStringLiteral("Work"), QStringLiteral("Ideas")})) << "a snippet leaves tags alone";
    EXPECT_FALSE(note->kind.has_value());
    EXPECT_EQ(note->after, 2);
    EXPECT_EQ(window.findChild<QPushButton *>(QStringLiteral("templateReplaceCancel")), nullptr) << "never asked";
}

// A note whose tags cannot be stored.
struct FailingTagsNote : RecordingNote {
    // The co_return after the throw is what makes this function a coroutine. Without it the error
    // would leave the call itself; with it the error is kept in the task and raised where the task
    // is awaited.
    QCoro::Task<void> applyTags(QStringList) override {
        throw IoError(QStringLiteral("disk full"));
        co_return;
    }
};

// A full template is applied in the order text, tags, kind, afterInsertion. The note used here
// breaks the second step, which splits the others into done and not done; the text is not rolled
// back.
TEST_F(TemplateInsertBridgeTest, AFailingStepIsLoggedAndShownNotRaised) {
    auto failing = std::make_shared<FailingTagsNote>();
    failing->text = QStringLiteral("Hi");
    // The toast object is shared by the whole process, so a message left by an earlier test could
    // pass for this one.
    AppToast::instance().dismiss();
    EXPECT_NO_THROW(QCoro::waitFor(TemplateInsertBridge::handlePicked(look(), failing, full())));
    EXPECT_EQ(failing->text, QStringLiteral("# Weekly review\n\n- one")) << "the text went in before the failure";
    EXPECT_FALSE(failing->kind.has_value()) << "the steps after the failure do not run";
    EXPECT_EQ(failing->after, 0);
    ASSERT_TRUE(AppToast::instance().message().has_value());
    EXPECT_EQ(AppToast::instance().message()->text, QStringLiteral("The template could not be inserted: disk full"));
    EXPECT_TRUE(DiagnosticLog::instance().entries().join(QLatin1Char('\n')).contains(QStringLiteral("disk full")));
}

TEST_F(TemplateInsertBridgeTest, TheTemplateChosenInThePickerGoesIntoTheNote) {
    const QString folder = dir.filePath(QStringLiteral("tpl"));
    QDir().mkpath(folder + QStringLiteral("/full"));
    QFile file(folder + QStringLiteral("/full/weekly.md"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("---\ntitle: Weekly review\ntags: [Plans]\n---\nreview body\n");
    file.close();
    SettingsService settings(dir.filePath(QStringLiteral("app_settings.json")));
    TemplateManager manager(settings, dir.filePath(QStringLiteral("support")), QStringLiteral("en"));
    manager.setScreens(std::make_unique<TemplatePickerScreens>());
    // Awaited so that the folder's templates are loaded before the picker opens.
    QCoro::waitFor(manager.setRootDir(folder));
    note->text = QStringLiteral("Hi");
    auto opened = TemplateInsertBridge::openPicker(manager, look(), note);
    QWidget *card = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        for (QWidget *c : window.findChildren<QWidget *>(QStringLiteral("templateCard")))
            if (c->isVisible() && c->findChild<QLabel *>(QStringLiteral("templateCardTitle"))->property("fullText") ==
                                      QStringLiteral("Weekly review"))
                card = c;
        return card != nullptr;
    }, 10s));
    QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, card->rect().center());
    QCoro::waitFor(std::move(opened));
    // The front matter and the final line break are gone, and "Plans", which the scan read from
    // the file's front matter, is added after the note's own tags.
    EXPECT_EQ(note->text, QStringLiteral("review body"));
    EXPECT_EQ(note->tags, (QStringList{QStringLiteral("Work"), QStringLiteral("Ideas"), QStringLiteral("Plans")}));
    EXPECT_EQ(note->after, 1);
}

} // namespace
} // namespace zd::templates
