// The paper the editor pane shows for a real vault note: the app's paper colour, the theme of
// the note's kind, the note's own style override, and night paper in a dark theme. The status
// row's paper and inks and the fixed page's paper follow it, and it is rebuilt when the note or
// the theme changes.
#include "views/pane/editor_pane.h"
#include "views/pane/pane_paper.h"
#include "views/pane/pane_status_row.h"
#include "views/pane/reading_progress.h"
#include "views/pane/rich_body.h"
#include "views/editor/rich_doc_editor.h"

#include "services/files/file_service.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/note_service.h"
#include "services/saving/note_drafts.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/vault_crypto.h"
#include "support/wait_until.h"
#include "theme/colors.h"
#include "theme/night_paper.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

const QString kPaperPassword = QStringLiteral("paper password");
const QString kAppPaper = QStringLiteral("#FFF8E7");
const QString kKindPaper = QStringLiteral("#E8F4E8");
const QString kNotePaper = QStringLiteral("#D0E8FF");
const QString kDarkNotePaper = QStringLiteral("#202830");

QPalette paperThemePalette(bool dark) {
    QPalette p = QApplication::palette();
    p.setColor(QPalette::Window, dark ? QColor(0x1E, 0x1E, 0x1E) : QColor(0xF5, 0xF5, 0xF5));
    return p;
}

class PanePaperTest : public ::testing::Test {
protected:
    void SetUp() override {
        FileService::instance().resetForTesting();
        const QString folder = m_root.filePath(QStringLiteral("vault"));
        QDir().mkpath(folder);
        QCoro::waitFor(FileService::instance().init(folder, [](QString) -> QCoro::Task<std::optional<QString>> {
            co_return kPaperPassword;
        }));
        EncryptedRepo &repo = FileService::instance().repo();
        m_mk = deriveMkFromParamsNow(kPaperPassword, *repo.mkParams());
        m_note = create(QStringLiteral("Paper"));
    }
    void TearDown() override {
        delete m_window;
        QCoro::waitFor(NoteService::instance().flushAllPrimaryJsonBarrier());
        NoteService::instance().clearAllPrimaryJsonCache();
        FileService::instance().resetForTesting();
    }
    NoteCreationResult create(const QString &title) {
        auto &creation = NoteCreationService::instance();
        NoteCreationResult note = QCoro::waitFor(
            creation.createInMemory(QStringLiteral("note"), m_mk, {}, title, FileService::instance().repo().rootPath()));
        QCoro::waitFor(creation.persistToStorage(note, {}));
        return note;
    }

    void open(AppSettings settings, bool dark) {
        m_window = new QWidget;
        m_window->setPalette(paperThemePalette(dark));
        auto *layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        EditorPaneInputs inputs;
        inputs.settings = std::move(settings);
        m_pane = new EditorPane(m_note.entry, std::move(inputs), NoteService::instance(), NoteDrafts::instance(), m_window);
        layout->addWidget(m_pane);
        m_window->resize(800, 600);
        m_window->show();
        ASSERT_TRUE(waitUntil([&] { return m_pane->body() && m_pane->loaded(); }, 10s));
        QApplication::processEvents();
    }

    // The paper the status row lies on, its word count's ink, and the fixed page's paper.
    QColor rowPaper() const { return m_pane->statusRow()->palette().color(QPalette::Window); }
    QColor wordsInk() const { return m_pane->statusRow()->statusBar()->ink(); }
    QColor pagePaper() const {
        const QWidget *area = m_pane->findChild<QWidget *>(QStringLiteral("editorPageArea"));
        return area->palette().color(QPalette::Window);
    }
    // `bodyBuilt`: the body was built on this paper (a theme change repaints the page under a
    // body that keeps its inks until the note is opened again).
    void expectShown(const QString &hex, const char *label, bool bodyBuilt = true) const {
        const QColor paper = statusPaperColor(hex);
        EXPECT_EQ(rowPaper(), paper) << label;
        QColor ink = QXgetMutedInkColor(paper);
        ink.setAlphaF(0.4f);
        EXPECT_EQ(wordsInk(), ink) << label;
        EXPECT_EQ(pagePaper(), paper) << label;
        // The page drawn under the body: an empty spot low on the first page.
        RichBody *body = m_pane->body();
        if (bodyBuilt) {
            EXPECT_EQ(statusPaperColor(body->editor()->params().paperColorHex), paper) << label;
        }
        const QImage shot = body->grab().toImage();
        EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() * 3 / 4).rgb(), paper.rgb()) << label;
    }

    QTemporaryDir m_root;
    QByteArray m_mk;
    NoteCreationResult m_note;
    QWidget *m_window = nullptr;
    EditorPane *m_pane = nullptr;
};

struct PanePaperCase {
    const char *label;
    bool kindTheme;
    std::optional<QString> noteOverride;
    bool nightPaper;
    bool dark;
    QString expected;
};

TEST_F(PanePaperTest, ShowsThePaperOfTheNoteItsKindOrTheAppWithNightPaper) {
    const std::vector<PanePaperCase> cases = {
        {"app paper", false, std::nullopt, false, false, kAppPaper},
        {"kind theme over the app", true, std::nullopt, false, false, kKindPaper},
        {"note override over the kind theme", true, kNotePaper, false, false, kNotePaper},
        {"note override alone", false, kNotePaper, false, false, kNotePaper},
        {"night paper in a dark theme", false, std::nullopt, true, true, pairedDarkPaperHex(kAppPaper)},
        {"night paper on the note's own paper", true, kNotePaper, true, true, pairedDarkPaperHex(kNotePaper)},
        {"night paper in a light theme", false, std::nullopt, true, false, kAppPaper},
        {"dark theme without night paper", false, std::nullopt, false, true, kAppPaper},
        {"night paper on a paper already dark", false, kDarkNotePaper, true, true, kDarkNotePaper},
    };
    for (const PanePaperCase &c : cases) {
        AppSettings settings;
        settings.editorPaperColorHex = kAppPaper;
        settings.editorNightPaper = c.nightPaper;
        settings.pageSizeMode = QStringLiteral("fixed");
        if (c.kindTheme) {
            Json theme = Json::object();
            theme["paper_color"] = kKindPaper.toStdString();
            settings.kindThemes.insert(noteKindName(m_note.entry->meta().kind), JsonBox(theme));
        }
        if (c.noteOverride) {
            NoteStyleOverride o;
            o.paperColorHex = *c.noteOverride;
            m_note.entry->meta().styleOverride = o;
        } else {
            m_note.entry->meta().styleOverride.reset();
        }
        ASSERT_NE(statusPaperColor(c.expected), statusPaperColor(QStringLiteral("#000001"))) << c.label;
        open(settings, c.dark);
        ASSERT_TRUE(m_pane->placement().fixedPage) << c.label;
        expectShown(c.expected, c.label);
        delete m_window;
        m_window = nullptr;
    }
    // Night paper really changes the colour in the cases that expect it.
    EXPECT_NE(pairedDarkPaperHex(kAppPaper).toUpper(), kAppPaper.toUpper());
}

TEST_F(PanePaperTest, RebuildsThePaperWhenTheThemeOrTheNoteChanges) {
    AppSettings settings;
    settings.editorPaperColorHex = kAppPaper;
    settings.editorNightPaper = true;
    settings.pageSizeMode = QStringLiteral("fixed");
    open(settings, false);
    expectShown(kAppPaper, "light theme");

    m_window->setPalette(paperThemePalette(true));
    QApplication::processEvents();
    expectShown(pairedDarkPaperHex(kAppPaper), "switched to a dark theme", false);

    m_window->setPalette(paperThemePalette(false));
    QApplication::processEvents();
    expectShown(kAppPaper, "back to a light theme", false);

    NoteCreationResult other = create(QStringLiteral("Other"));
    NoteStyleOverride o;
    o.paperColorHex = kNotePaper;
    other.entry->meta().styleOverride = o;
    m_pane->switchNote(other.entry);
    ASSERT_TRUE(waitUntil([&] { return m_pane->entry() == other.entry && m_pane->loaded(); }, 10s));
    expectShown(kNotePaper, "switched to a note with its own paper");

    m_pane->switchNote(m_note.entry);
    ASSERT_TRUE(waitUntil([&] { return m_pane->entry() == m_note.entry && m_pane->loaded(); }, 10s));
    expectShown(kAppPaper, "switched back");
}

} // namespace
} // namespace zd
