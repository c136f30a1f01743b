// App settings changed while a note is open reach its pane at once: the body's text (colour,
// family, line height, ligatures, smart punctuation), the page (fixed pages,
// paper size, margins, line width), the body's font size, the paper (its colour, night paper,
// the theme of the note's kind) and the status row's word count. The body is kept through all
// of it, with its caret and the undo history of what was typed.
#include "views/pane/editor_pane.h"
#include "views/pane/page_geometry.h"
#include "views/pane/pane_paper.h"
#include "views/pane/pane_status_row.h"
#include "views/pane/reading_progress.h"
#include "views/pane/rich_body.h"
#include "views/editor/rich_doc_editor.h"

#include "services/notes/note_service.h"
#include "services/saving/note_drafts.h"
#include "support/wait_until.h"
#include "theme/night_paper.h"
#include "vault_note_test.h"

#include "folivane/editor/composer.h"
#include "folivane/layout/document_layout.h"
#include "folivane/layout/text_component.h"
#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <nlohmann/json.hpp>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

const QString kSetAppPaper = QStringLiteral("#FFF8E7");
const QString kSetOtherPaper = QStringLiteral("#D0E8FF");
const QString kSetKindPaper = QStringLiteral("#E8F4E8");

class PaneSettings : public test::VaultNoteTest {
protected:
    PaneSettings() : VaultNoteTest(QStringLiteral("Set")) {}
    void TearDown() override {
        delete m_window;
        VaultNoteTest::TearDown();
    }

    static AppSettings base() {
        AppSettings s;
        s.editorPaperColorHex = kSetAppPaper;
        s.editorFontSize = 16;
        return s;
    }

    // The pane in a wide window with a dark theme (night paper can show), "typed words" typed.
    void open() {
        m_window = new QWidget;
        QPalette dark = QApplication::palette();
        dark.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
        m_window->setPalette(dark);
        auto *layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        EditorPaneInputs inputs;
        inputs.settings = base();
        inputs.vault = zd::test::openedPaneVault();
        m_pane = new EditorPane(m_note.entry, std::move(inputs), NoteService::instance(), NoteDrafts::instance(), m_window);
        layout->addWidget(m_pane);
        m_window->resize(1400, 700);
        m_window->show();
        ASSERT_TRUE(waitUntil([&] { return m_pane->body() && m_pane->loaded(); }, 10s));
        QApplication::processEvents();
        m_pane->body()->focusAtEnd();
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == m_pane->body()->inputWidget(); }, 10s));
        QTest::keyClicks(m_pane->body()->inputWidget(), QStringLiteral("typed words"));
        QApplication::processEvents();
        ASSERT_EQ(m_pane->body()->shownText(), QStringLiteral("typed words"));
    }

    RichDocEditor *editor() const { return m_pane->body()->editor(); }
    QWidget *area() const { return m_pane->findChild<QWidget *>(QStringLiteral("editorPageArea")); }
    QColor rowPaper() const { return m_pane->statusRow()->palette().color(QPalette::Window); }
    QColor bodyPaper() const { return statusPaperColor(editor()->params().paperColorHex); }

    // What the pane shows with the base settings.
    void expectBase(const char *label) const {
        SCOPED_TRACE(label);
        EXPECT_FALSE(m_pane->placement().fixedPage);
        EXPECT_FALSE(editor()->params().fixedPageMode);
        EXPECT_NEAR(m_pane->placement().layoutWidth, area()->width() - 16, 1.0) << "no line width limit";
        EXPECT_DOUBLE_EQ(editor()->state().keys().runtimeFontSize(), 16);
        EXPECT_EQ(bodyPaper(), statusPaperColor(kSetAppPaper));
        EXPECT_EQ(rowPaper(), statusPaperColor(kSetAppPaper));
        EXPECT_TRUE(m_pane->statusRow()->showsStats());
        EXPECT_TRUE(m_pane->statusRow()->statusBar()->isVisible());
    }

    QWidget *m_window = nullptr;
    EditorPane *m_pane = nullptr;
};

TEST_F(PaneSettings, EachSettingReachesTheOpenPaneAtOnceAndTheBodyStays) {
    ASSERT_NO_FATAL_FAILURE(open());
    RichBody *body = m_pane->body();
    RichDocEditor *ed = editor();
    const auto caret = ed->state().composer()->selection();
    ASSERT_TRUE(caret);
    expectBase("opened");
    const double k = page_geometry::kPxPerMm;
    const std::string kind = noteKindName(m_note.entry->meta().kind).toStdString();
    const struct {
        const char *label;
        std::function<void(AppSettings &)> change;
        std::function<void()> check;
    } cases[] = {
        {"fixed pages",
         [](AppSettings &s) { s.pageSizeMode = QStringLiteral("fixed"); },
         [&] {
             EXPECT_TRUE(m_pane->placement().fixedPage);
             EXPECT_NEAR(m_pane->placement().pageWidth, 793.7, 0.1);
             ASSERT_TRUE(editor()->params().pageFrame);
             EXPECT_TRUE(editor()->params().fixedPageMode);
             EXPECT_NEAR(editor()->params().pageFrame->width, 793.7, 0.1);
         }},
        {"Letter landscape",
         [](AppSettings &s) {
             s.pageSizeMode = QStringLiteral("fixed");
             s.pagePaperPreset = QStringLiteral("Letter");
             s.pageOrientation = QStringLiteral("landscape");
         },
         [&] {
             EXPECT_NEAR(m_pane->placement().pageWidth, 1056.0, 0.1);
             EXPECT_NEAR(m_pane->placement().pageHeight, 816.0, 0.1);
         }},
        {"page margins",
         [](AppSettings &s) {
             s.pageSizeMode = QStringLiteral("fixed");
             s.pageMarginLeftMm = 40;
             s.pageMarginTopMm = 10;
         },
         [&] {
             ASSERT_TRUE(editor()->params().pageFrame);
             EXPECT_NEAR(editor()->params().pageFrame->margins.left(), 40 * k, 0.01);
             EXPECT_NEAR(editor()->params().pageFrame->margins.top(), 10 * k, 0.01);
         }},
        {"line width limit",
         [](AppSettings &s) { s.pageLimitLineWidth = true; },
         [&] {
             const auto capped = page_geometry::editorReadableBoxWidth(16, area()->width() - 16);
             ASSERT_TRUE(capped);
             EXPECT_NEAR(m_pane->placement().layoutWidth, *capped, 1.0);
             EXPECT_LT(m_pane->placement().shownWidth, area()->width() - 200);
         }},
        {"font size",
         [](AppSettings &s) {
             s.editorFontSize = 24;
             s.pageLimitLineWidth = true;
         },
         [&] {
             EXPECT_DOUBLE_EQ(editor()->state().keys().runtimeFontSize(), 24);
             EXPECT_DOUBLE_EQ(editor()->params().fontSize, 24);
             // The readable width follows the font size.
             const auto capped = page_geometry::editorReadableBoxWidth(24, area()->width() - 16);
             ASSERT_TRUE(capped);
             EXPECT_NEAR(m_pane->placement().layoutWidth, *capped, 1.0);
         }},
        {"paper colour",
         [](AppSettings &s) { s.editorPaperColorHex = kSetOtherPaper; },
         [&] {
             EXPECT_EQ(bodyPaper(), statusPaperColor(kSetOtherPaper));
             EXPECT_EQ(rowPaper(), statusPaperColor(kSetOtherPaper));
         }},
        {"night paper",
         [](AppSettings &s) { s.editorNightPaper = true; },
         [&] {
             ASSERT_NE(statusPaperColor(pairedDarkPaperHex(kSetAppPaper)), statusPaperColor(kSetAppPaper));
             EXPECT_EQ(bodyPaper(), statusPaperColor(pairedDarkPaperHex(kSetAppPaper)));
             EXPECT_EQ(rowPaper(), statusPaperColor(pairedDarkPaperHex(kSetAppPaper)));
         }},
        {"theme of the note's kind",
         [&](AppSettings &s) {
             Json theme = Json::object();
             theme["paper_color"] = kSetKindPaper.toStdString();
             s.kindThemes.insert(QString::fromStdString(kind), JsonBox(theme));
         },
         [&] {
             EXPECT_EQ(bodyPaper(), statusPaperColor(kSetKindPaper));
             EXPECT_EQ(rowPaper(), statusPaperColor(kSetKindPaper));
         }},
        {"footer stats off",
         [](AppSettings &s) { s.editorShowFooterStats = false; },
         [&] {
             EXPECT_FALSE(m_pane->statusRow()->showsStats());
             EXPECT_FALSE(m_pane->statusRow()->statusBar()->isVisible());
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        AppSettings changed = base();
        c.change(changed);
        m_pane->setSettings(changed);
        QApplication::processEvents();
        c.check();
        ASSERT_EQ(m_pane->body(), body) << "the body was built anew";
        ASSERT_EQ(editor(), ed);
        EXPECT_TRUE(ed->state().composer()->selection() == caret);
        m_pane->setSettings(base());
        QApplication::processEvents();
        expectBase(c.label);
    }
    // What was typed before the settings changed is undone.
    QTest::keyClick(body->inputWidget(), Qt::Key_Z, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(m_pane->body(), body);
    EXPECT_NE(body->shownText(), QStringLiteral("typed words"));
    EXPECT_TRUE(QStringLiteral("typed words").startsWith(body->shownText()));
}

// A size set from the keys, then a size from the settings: the settings' size is shown, also
// when it is the size the body opened with.
TEST_F(PaneSettings, TheSettingsFontSizeWinsOverOneSetFromTheKeys) {
    ASSERT_NO_FATAL_FAILURE(open());
    QWidget *input = m_pane->body()->inputWidget();
    QTest::keyClick(input, Qt::Key_Equal, Qt::ControlModifier);
    QTest::keyClick(input, Qt::Key_Equal, Qt::ControlModifier);
    QApplication::processEvents();
    ASSERT_DOUBLE_EQ(editor()->state().keys().runtimeFontSize(), 18);
    EXPECT_DOUBLE_EQ(m_pane->settings().editorFontSize, 18);
    AppSettings settings = base();
    settings.editorFontSize = 16;
    m_pane->setSettings(settings);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(editor()->state().keys().runtimeFontSize(), 16);
}

// Relative luminance of an opaque colour (0 black, 1 white).
double luminance(const QColor &c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor &a, const QColor &b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class PaneText : public PaneSettings {
protected:
    // The node holding `needle` and the needle's box in the body's coordinates.
    std::optional<QRect> boxOf(const QString &needle) const {
        RichDocEditor *ed = editor();
        ed->editorView()->ensureLaidOut();
        for (const auto &n : ed->state().tryGetDocumentOrNull()->nodes()) {
            auto text = folivane::nodeAs<folivane::TextNode>(n);
            const int at = text ? text->text().text().indexOf(needle) : -1;
            if (at < 0)
                continue;
            const auto rect = ed->editorView()->documentLayout().getRectForSelection(
                folivane::DocumentPosition(n->id(), folivane::TextNodePosition(at)),
                folivane::DocumentPosition(n->id(), folivane::TextNodePosition(at + int(needle.size()))));
            if (!rect)
                return std::nullopt;
            const QRect shown = ed->editorView()->documentToViewport(*rect).toAlignedRect();
            return QRect(ed->editorView()->viewport()->mapTo(m_pane->body(), shown.topLeft()), shown.size());
        }
        return std::nullopt;
    }
    // The luminance of the drawn pixel that stands out most from the paper inside `box` of a
    // grab of the body: the core of the glyphs (or marker) drawn there.
    QColor inkIn(const QImage &shot, QRect box) const {
        const double paper = luminance(bodyPaper());
        QColor best = bodyPaper();
        box = box.intersected(shot.rect());
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (std::abs(luminance(c) - paper) > std::abs(luminance(best) - paper))
                    best = c;
            }
        return best;
    }
    static bool near(const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12 && std::abs(a.blue() - b.blue()) <= 12;
    }
    // What was typed before the settings changed is undone and redone in the same body.
    void expectHistoryKept(RichBody *body) const {
        const QString typed = body->shownText();
        QTest::keyClick(body->inputWidget(), Qt::Key_Z, Qt::ControlModifier);
        QApplication::processEvents();
        EXPECT_EQ(m_pane->body(), body);
        EXPECT_NE(body->shownText(), typed) << "nothing was undone";
        QTest::keyClick(body->inputWidget(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QApplication::processEvents();
        EXPECT_EQ(body->shownText(), typed) << "the undone typing was not redone";
    }
    // The pixels inside `box` of two grabs differ.
    static int differingPixels(const QImage &a, const QImage &b, const QRect &box) {
        int n = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                n += a.pixel(x, y) != b.pixel(x, y);
        return n;
    }
};

// Text is drawn in the font colour of the settings the note is shown with: on night paper
// every kind of text (plain text, a heading, a list item and its marker, a quote, inline code)
// is drawn light, in the night variant of the font colour, on the dark page; back on the day
// paper it is the dark font colour again. The body, its caret and its undo history stay.
TEST_F(PaneText, NightPaperDrawsTheTextLightAndDayPaperDark) {
    ASSERT_NO_FATAL_FAILURE(open());
    RichBody *body = m_pane->body();
    RichDocEditor *ed = editor();
    QWidget *input = body->inputWidget();
    QTest::keyClick(input, Qt::Key_Return);
    QTest::keyClicks(input, QStringLiteral("## heading words"));
    QTest::keyClick(input, Qt::Key_Return);
    QTest::keyClicks(input, QStringLiteral("- listed words"));
    QTest::keyClick(input, Qt::Key_Return);
    QTest::keyClick(input, Qt::Key_Return);
    QTest::keyClicks(input, QStringLiteral("a `coded` run"));
    QTest::keyClick(input, Qt::Key_Return);
    QTest::keyClicks(input, QStringLiteral("> quoted words"));
    QApplication::processEvents();
    ASSERT_TRUE(body->shownText().contains(QStringLiteral("quoted words"))) << body->shownText().toStdString();
    const auto caret = ed->state().composer()->selection();

    const QString needles[] = {QStringLiteral("typed"), QStringLiteral("heading"), QStringLiteral("listed"),
                               QStringLiteral("coded"), QStringLiteral("quoted")};
    const struct {
        const char *label;
        bool night;
    } cases[] = {{"night paper", true}, {"day paper", false}, {"night paper again", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        AppSettings settings = base();
        settings.editorFontColorHex = QStringLiteral("#8B1A1A");
        settings.editorNightPaper = c.night;
        const QColor fontColor = QColor::fromString(
            c.night ? nightDisplaySettings(settings).editorFontColorHex : settings.editorFontColorHex);
        m_pane->setSettings(settings);
        QApplication::processEvents();
        ASSERT_EQ(m_pane->body(), body) << "the body was built anew";
        ASSERT_EQ(editor(), ed);
        const double paper = luminance(bodyPaper());
        ASSERT_EQ(paper < 0.2, c.night) << "the paper is dark only with night paper";
        const QImage shot = body->grab().toImage();
        // The page under the text is the paper: a blank spot low in the body.
        EXPECT_TRUE(near(shot.pixelColor(shot.width() / 2, shot.height() * 7 / 8), bodyPaper()));
        for (const QString &needle : needles) {
            SCOPED_TRACE(needle.toStdString());
            const auto box = boxOf(needle);
            ASSERT_TRUE(box);
            const QColor ink = inkIn(shot, *box);
            // Lighter than the dark page, darker than the light one, and readable on it.
            EXPECT_EQ(luminance(ink) > luminance(bodyPaper()), c.night);
            EXPECT_GE(contrast(ink, bodyPaper()), 4.5);
            // A quote is drawn dimmed; every other kind in the font colour itself.
            if (needle != QStringLiteral("quoted")) {
                EXPECT_TRUE(near(ink, fontColor)) << ink.name().toStdString() << " for " << fontColor.name().toStdString();
            }
        }
        // The list item's marker, left of its text.
        const auto listed = boxOf(QStringLiteral("listed"));
        ASSERT_TRUE(listed);
        const QColor marker = inkIn(shot, QRect(listed->left() - 30, listed->top(), 28, listed->height()));
        EXPECT_TRUE(near(marker, fontColor)) << marker.name().toStdString() << " for " << fontColor.name().toStdString();
        EXPECT_TRUE(ed->state().composer()->selection() == caret);
    }
    expectHistoryKept(body);
}

// Each text setting changed on an open pane changes what its body lays out, draws or types,
// and going back to the base settings undoes it; the body and its history stay.
TEST_F(PaneText, EachTextSettingChangesWhatTheOpenBodyLaysOutOrTypes) {
    ASSERT_NO_FATAL_FAILURE(open());
    RichBody *body = m_pane->body();
    RichDocEditor *ed = editor();
    QWidget *input = body->inputWidget();
    QTest::keyClick(input, Qt::Key_Return);
    // Ligatures of the platform's faces (fi, fl) and contextual arrows of the app's Latin face.
    QTest::keyClicks(input, QStringLiteral("office affluent fi fl a=>b"));
    QTest::keyClick(input, Qt::Key_Return);
    QApplication::processEvents();

    struct Shown {
        QRect typed;      // the box of "typed words"
        QRect ligatures;  // the box of the ligature line
        QImage shot;
    };
    auto shown = [&] {
        Shown s;
        s.typed = boxOf(QStringLiteral("typed words")).value_or(QRect());
        s.ligatures = boxOf(QStringLiteral("office affluent fi fl a=>b")).value_or(QRect());
        s.shot = body->grab().toImage();
        return s;
    };
    // Types a character as the input method commits it at the end of the document.
    auto commit = [&](const QString &text) {
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(input, &event);
        QApplication::processEvents();
    };
    const Shown before = shown();
    ASSERT_FALSE(before.typed.isEmpty());
    ASSERT_FALSE(before.ligatures.isEmpty());
    const QString dash(QChar(0x2014));

    const struct {
        const char *label;
        std::function<void(AppSettings &)> change;
        std::function<void(const Shown &)> check;
    } cases[] = {
        {"font family",
         [](AppSettings &s) { s.editorFontFamily = QStringLiteral("DejaVu Sans Mono"); },
         [&](const Shown &now) {
             // Eleven characters of a monospaced face are wider than the proportional default.
             EXPECT_GT(now.typed.width(), before.typed.width() + 8);
         }},
        {"line height",
         [](AppSettings &s) { s.editorLineHeight = 3.0; },
         [&](const Shown &now) {
             // Taller lines push the second line down.
             EXPECT_GT(now.ligatures.top(), before.ligatures.top() + 10);
         }},
        {"ligatures off",
         [](AppSettings &s) { s.editorLigatures = false; },
         [&](const Shown &now) {
             // The same line in the same place, drawn without its ligature glyphs (an arrow
             // drawn as its two characters is wider).
             ASSERT_EQ(now.ligatures.topLeft(), before.ligatures.topLeft());
             ASSERT_EQ(now.ligatures.height(), before.ligatures.height());
             EXPECT_GT(differingPixels(now.shot, before.shot, now.ligatures.united(before.ligatures)), 10);
         }},
        {"smart punctuation off",
         [](AppSettings &s) { s.smartPunctuation = false; },
         [&](const Shown &) {
             commit(dash);
             EXPECT_TRUE(body->shownText().endsWith(QStringLiteral("--"))) << body->shownText().toStdString();
             QTest::keyClick(input, Qt::Key_Backspace);
             QTest::keyClick(input, Qt::Key_Backspace);
         }},
        {"smart punctuation on",
         [](AppSettings &s) { s.smartPunctuation = true; },
         [&](const Shown &) {
             commit(dash);
             EXPECT_TRUE(body->shownText().endsWith(dash)) << body->shownText().toStdString();
             QTest::keyClick(input, Qt::Key_Backspace);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        AppSettings changed = base();
        c.change(changed);
        m_pane->setSettings(changed);
        QApplication::processEvents();
        ASSERT_EQ(m_pane->body(), body) << "the body was built anew";
        ASSERT_EQ(editor(), ed);
        c.check(shown());
        m_pane->setSettings(base());
        QApplication::processEvents();
        const Shown back = shown();
        EXPECT_EQ(back.typed, before.typed);
        EXPECT_EQ(back.ligatures, before.ligatures);
        EXPECT_EQ(differingPixels(back.shot, before.shot, before.ligatures), 0);
    }
    expectHistoryKept(body);
}

// The text of a note is set from its own style over its kind's theme over the app's settings,
// and with night paper from the night variant of the font colour that wins.
TEST_F(PaneText, TheNoteAndItsKindThemeSetTheBodysText) {
    const std::string kind = noteKindName(m_note.entry->meta().kind).toStdString();
    const struct Case {
        const char *label;
        bool kindTheme;
        bool noteStyle;
        bool night;
        QString fontColor;
        double lineHeight;
        bool ligature;
    } cases[] = {
        {"app settings", false, false, false, QStringLiteral("#2A3420"), 1.7, true},
        {"kind theme", true, false, false, QStringLiteral("#1A3A8B"), 2.0, false},
        {"note style over the kind theme", true, true, false, QStringLiteral("#8B1A1A"), 2.5, false},
        {"note style on night paper", true, true, true, QString(), 2.5, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        AppSettings settings = base();
        settings.editorNightPaper = c.night;
        if (c.kindTheme) {
            Json theme = Json::object();
            theme["font_color"] = "#1A3A8B";
            theme["line_height"] = 2.0;
            theme["ligature"] = false;
            settings.kindThemes.insert(QString::fromStdString(kind), JsonBox(theme));
        }
        m_note.entry->meta().styleOverride.reset();
        if (c.noteStyle) {
            NoteStyleOverride o;
            o.fontColorHex = QStringLiteral("#8B1A1A");
            o.lineHeight = 2.5;
            m_note.entry->meta().styleOverride = o;
        }
        m_window = new QWidget;
        QPalette dark = QApplication::palette();
        dark.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
        m_window->setPalette(dark);
        auto *layout = new QVBoxLayout(m_window);
        EditorPaneInputs inputs;
        inputs.settings = settings;
        inputs.vault = zd::test::openedPaneVault();
        m_pane = new EditorPane(m_note.entry, std::move(inputs), NoteService::instance(), NoteDrafts::instance(), m_window);
        layout->addWidget(m_pane);
        m_window->resize(900, 600);
        m_window->show();
        ASSERT_TRUE(waitUntil([&] { return m_pane->body() && m_pane->loaded(); }, 10s));
        const RichDocEditorParams &p = editor()->params();
        AppSettings layered = settings;
        layered.editorFontColorHex = QStringLiteral("#8B1A1A");
        const QString expected = c.night ? nightDisplaySettings(layered).editorFontColorHex : c.fontColor;
        EXPECT_EQ(QColor::fromString(p.fontColor), QColor::fromString(expected));
        EXPECT_DOUBLE_EQ(p.lineHeight, c.lineHeight);
        EXPECT_EQ(p.ligature, c.ligature);
        EXPECT_EQ(p.nightPaper, c.night);
        delete m_window;
        m_window = nullptr;
    }
}

} // namespace
} // namespace zd
