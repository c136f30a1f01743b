// The body font of an open note, as its text is laid out: the pane hands the editor the note's
// body-font level (4 for a note without page marks, none for a note with decorations, 2 from
// a locked typeset's level 1) and the family of its settings, and the editor sets the text in
// the family and fallback list of that level, treats quotation marks by the level's policy and
// sizes it by the settings layered app -> kind theme -> note style. Each change reaches the
// open body in place.
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"
#include "views/editor/rich_doc_editor.h"

#include "core/typography/body_font.h"
#include "models/note/stored_decoration.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/note_service.h"
#include "services/saving/note_drafts.h"
#include "support/wait_until.h"
#include "vault_note_test.h"

#include "folivane/layout/document_layout.h"
#include "folivane/layout/text_component.h"
#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGlyphRun>
#include <QInputMethodEvent>
#include <QRawFont>
#include <QTextLayout>
#include <QVBoxLayout>
#include <functional>
#include <nlohmann/json.hpp>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

// Latin text, a quotation mark beside Latin text, CJK text with a quotation mark beside it, and
// an ideographic comma, which the app's Sans face holds and its Latin face does not.
const QString kBodyFontSample = QStringLiteral("Plain \u201Chi\u201D \u4E2D\u6587\u201C\u5F15\u201D\u3001");
constexpr int kWesternQuoteAt = 6;
constexpr int kHanAt = 11;
constexpr int kCjkQuoteAt = 13;
constexpr int kCommaAt = 16;

// One character as the body lays it out: the face it is set in, the pixel size and its advance.
struct LaidOutChar {
    QString family;
    double pixelSize = 0;
    double advance = 0;
};

folivane::TextComponent *bodyTextOf(folivane::VisualComponent *v) {
    for (int depth = 0; v && depth < 8; ++depth) {
        if (auto *t = dynamic_cast<folivane::TextComponent *>(v))
            return t;
        auto *proxy = dynamic_cast<folivane::ProxyDocumentComponent *>(v);
        v = proxy ? proxy->childDocumentComponent() : nullptr;
    }
    return nullptr;
}

class PaneBodyFont : public test::VaultNoteTest {
protected:
    PaneBodyFont() : VaultNoteTest(QStringLiteral("Fonts")) {}
    void TearDown() override {
        delete m_window;
        VaultNoteTest::TearDown();
    }

    // Another note of the vault, made current: each case opens a note of its own, so what a
    // pane saved of one note's metadata stays out of the next case.
    // `setUp` changes its metadata as the note list holds it.
    void freshNote(const QString &title, const std::function<void(NoteMeta &)> &setUp) {
        EncryptedRepo &repo = FileService::instance().repo();
        const QByteArray mk = deriveMkFromParamsNow(password(), *repo.mkParams());
        auto &creation = NoteCreationService::instance();
        m_note = QCoro::waitFor(creation.createInMemory(QStringLiteral("note"), mk, {}, title, repo.rootPath()));
        QCoro::waitFor(creation.persistToStorage(m_note, {}));
        setUp(m_note.entry->meta());
    }

    static AppSettings base() {
        AppSettings s;
        s.editorFontSize = 16;
        return s;
    }

    // The pane with `settings`, the sample committed into the note's body.
    void open(const AppSettings &settings) {
        delete m_window;
        m_window = new QWidget;
        auto *layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        EditorPaneInputs inputs;
        inputs.settings = settings;
        inputs.vault = zd::test::openedPaneVault();
        m_pane = new EditorPane(m_note.entry, std::move(inputs), NoteService::instance(), NoteDrafts::instance(), m_window);
        layout->addWidget(m_pane);
        m_window->resize(1200, 700);
        m_window->show();
        ASSERT_TRUE(waitUntil([&] { return m_pane->body() && m_pane->loaded(); }, 10s));
        QApplication::processEvents();
        m_pane->body()->focusAtEnd();
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == m_pane->body()->inputWidget(); }, 10s));
        // Opened again, the note may already hold the sample.
        if (m_pane->body()->shownText().isEmpty()) {
            QInputMethodEvent commit;
            commit.setCommitString(kBodyFontSample);
            QApplication::sendEvent(m_pane->body()->inputWidget(), &commit);
            QApplication::processEvents();
        }
        ASSERT_EQ(m_pane->body()->shownText(), kBodyFontSample);
    }

    RichDocEditor *editor() const { return m_pane->body()->editor(); }

    // The character at `at` of the sample as the open body lays it out.
    LaidOutChar laidOut(int at) const {
        RichDocEditor *ed = editor();
        ed->editorView()->ensureLaidOut();
        for (const auto &n : ed->state().tryGetDocumentOrNull()->nodes()) {
            auto text = folivane::nodeAs<folivane::TextNode>(n);
            if (!text || text->text().text() != kBodyFontSample)
                continue;
            folivane::TextComponent *component =
                bodyTextOf(ed->editorView()->documentLayout().getComponentByNodeId(n->id()));
            if (!component)
                return {};
            const auto runs = component->textLayout().glyphRuns(at, 1);
            if (runs.isEmpty() || runs.front().glyphIndexes().isEmpty())
                return {};
            const QGlyphRun &run = runs.front();
            const auto advances = run.rawFont().advancesForGlyphIndexes(run.glyphIndexes().mid(0, 1));
            return {run.rawFont().familyName(), run.rawFont().pixelSize(), advances.isEmpty() ? 0 : advances.front().x()};
        }
        return {};
    }

    QWidget *m_window = nullptr;
    EditorPane *m_pane = nullptr;
};

struct FontExpectation {
    QString plainFamily;   // "Plain"
    QString commaFamily;   // the ideographic comma: the fallback list at work
    QString cjkQuoteFamily; // the mark beside CJK text
    bool westernQuoteFullWidth = false; // the mark beside Latin text is left full width
};

void expectLaidOut(const std::function<LaidOutChar(int)> &laidOut, const FontExpectation &e, double size) {
    const LaidOutChar plain = laidOut(0);
    EXPECT_EQ(plain.family, e.plainFamily);
    EXPECT_DOUBLE_EQ(plain.pixelSize, size);
    // Ideographs come from the Sans family's substitutes, the installed Noto Sans CJK faces.
    EXPECT_EQ(laidOut(kHanAt).family, QStringLiteral("Noto Sans CJK SC"));
    EXPECT_DOUBLE_EQ(laidOut(kHanAt).pixelSize, size);
    EXPECT_EQ(laidOut(kCommaAt).family, e.commaFamily);
    const LaidOutChar cjkQuote = laidOut(kCjkQuoteAt);
    EXPECT_EQ(cjkQuote.family, e.cjkQuoteFamily);
    const LaidOutChar western = laidOut(kWesternQuoteAt);
    if (e.westernQuoteFullWidth)
        EXPECT_NEAR(western.advance, size, 0.5) << western.family.toStdString();
    else
        EXPECT_LT(western.advance, 0.6 * size) << western.family.toStdString();
}

const QString kSans = QStringLiteral("daveruznotesSans");
const QString kLatin = QStringLiteral("daveruznotesLatin");

// A note opened in the pane sets its text by its body-font level and family.
TEST_F(PaneBodyFont, TheNotesLevelAndFamilyChooseTheFacesItsTextIsLaidOutIn) {
    ASSERT_TRUE(registerBodyFontFamilies().sans && registerBodyFontFamilies().latin);
    const struct Case {
        const char *label;
        std::function<void(NoteMeta &, AppSettings &)> setUp;
        std::optional<int> level;
        FontExpectation expected;
    } cases[] = {
        // No page marks: the Latin default (level 4); marks beside CJK text in the Sans face,
        // full width, the others proportional in the Latin face.
        {"no page marks", [](NoteMeta &, AppSettings &) {}, 4, {kLatin, kSans, kSans, false}},
        {"locked typeset of level 1",
         [](NoteMeta &meta, AppSettings &) {
             NoteStyleOverride typeset;
             typeset.bodyFont = 1;
             meta.pageLayoutTypeset = typeset;
         },
         2, {kLatin, kSans, kSans, false}},
        // Decorations mark the page: no level, the Sans face, quotation marks untouched.
        {"decorations",
         [](NoteMeta &meta, AppSettings &) {
             Json record = Json::object();
             record["id"] = "sticker-1";
             meta.decorations = QList<StoredDecoration>{StoredDecoration::fromJson(record)};
         },
         std::nullopt, {kSans, kSans, kSans, true}},
        // A family of the user's own stays, with the Sans family as its fallback.
        {"custom family",
         [](NoteMeta &, AppSettings &s) { s.editorFontFamily = QStringLiteral("DejaVu Serif"); }, 4,
         {QStringLiteral("DejaVu Serif"), kSans, QStringLiteral("DejaVu Serif"), false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        delete m_window;
        m_window = nullptr;
        AppSettings settings = base();
        freshNote(QString::fromLatin1(c.label), [&](NoteMeta &meta) { c.setUp(meta, settings); });
        ASSERT_NO_FATAL_FAILURE(open(settings));
        // The load reads the metadata stored with the note's document; the case's metadata is
        // put back as a change while the note is open, which the pane takes in place.
        RichBody *body = m_pane->body();
        c.setUp(m_note.entry->meta(), settings);
        m_pane->rebuild();
        QApplication::processEvents();
        ASSERT_EQ(m_pane->body(), body);
        EXPECT_EQ(editor()->params().bodyFontLevel, c.level);
        expectLaidOut([&](int at) { return laidOut(at); }, c.expected, 16);
    }
}

// Level 1 (a typesetting level the editor takes from other hosts): the Sans face, and marks
// beside Latin text asked to be proportional, those beside CJK text left as they are. (Qt 6.4
// sets no OpenType feature a style asks for, so the mark keeps its full width when laid out.)
TEST_F(PaneBodyFont, LevelOneSetsTheSansFaceWithProportionalMarks) {
    ASSERT_NO_FATAL_FAILURE(open(base()));
    ASSERT_EQ(editor()->editorView()->config().quotePolicy, (folivane::QuotePolicy{true, kSans}));
    BodyTextSettings text = m_pane->body()->params().text;
    text.bodyFontLevel = 1;
    m_pane->body()->setTextSettings(text);
    QApplication::processEvents();
    EXPECT_EQ(editor()->editorView()->config().quotePolicy, (folivane::QuotePolicy{true, std::nullopt}));
    expectLaidOut([&](int at) { return laidOut(at); }, {kSans, kSans, kSans, true}, 16);
}

// Font sizes are layered as the other settings are: the app's, over it the theme of the note's
// kind, over that the note's own style; and they, like the family, reach the open body in place.
TEST_F(PaneBodyFont, SizeAndFamilyFollowTheLayeredSettingsInPlace) {
    const std::string kind = noteKindName(m_note.entry->meta().kind).toStdString();
    auto withKindSize = [&](double size) {
        AppSettings s = base();
        Json theme = Json::object();
        theme["font_size"] = size;
        s.kindThemes.insert(QString::fromStdString(kind), JsonBox(theme));
        return s;
    };
    ASSERT_NO_FATAL_FAILURE(open(withKindSize(22)));
    EXPECT_DOUBLE_EQ(laidOut(0).pixelSize, 22);
    RichBody *body = m_pane->body();
    const struct {
        const char *label;
        AppSettings settings;
        double size;
        QString family;
    } steps[] = {
        {"kind theme size changed", withKindSize(28), 28, kLatin},
        {"app size under the kind theme's", [&] { AppSettings s = withKindSize(28); s.editorFontSize = 12; return s; }(), 28, kLatin},
        {"no kind theme", base(), 16, kLatin},
        {"custom family", [] { AppSettings s = base(); s.editorFontFamily = QStringLiteral("DejaVu Serif"); return s; }(), 16,
         QStringLiteral("DejaVu Serif")},
        {"default family again", [] { AppSettings s = base(); s.editorFontFamily = QStringLiteral("System Default"); return s; }(),
         16, kLatin},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.label);
        m_pane->setSettings(step.settings);
        QApplication::processEvents();
        ASSERT_EQ(m_pane->body(), body) << "the body was built anew";
        const LaidOutChar plain = laidOut(0);
        EXPECT_DOUBLE_EQ(plain.pixelSize, step.size);
        EXPECT_EQ(plain.family, step.family);
        EXPECT_DOUBLE_EQ(laidOut(kHanAt).pixelSize, step.size);
    }
    // The note's own style wins over its kind's theme when the note is opened.
    NoteStyleOverride own;
    own.fontSize = 20;
    m_note.entry->meta().styleOverride = own;
    ASSERT_NO_FATAL_FAILURE(open(withKindSize(28)));
    EXPECT_DOUBLE_EQ(laidOut(0).pixelSize, 20);
}

} // namespace
} // namespace zd
