// The main window's first frame, through the real start-up: the theme, colour seed and
// language saved in the settings file are in force when the window is first shown and
// painted, not switched in a frame later.
#include "core/settings/settings_service.h"
#include "main/startup/app_startup.h"
#include "main/startup/launch_context.h"
#include "main/startup/notes_app.h"
#include "support/qcoro_wait.h"
#include "theme/theme.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <QWindow>

using namespace zd;

namespace {

// What the window looked like when it was first exposed: the palette and language in force,
// and the frame it painted.
struct ShownFrame {
    bool seen = false;
    bool paintedBeforeShow = false;
    // Whether the open vault's library (sidebar, search bar, list) existed yet.
    bool libraryBuilt = false;
    QPalette palette;
    QLocale locale;
    QImage image;
};

// Watches the whole application: the first expose of the window's native surface is where
// its first frame is painted and flushed. The frame is painted right there, then grabbed,
// before anything else of the event loop can run.
class FirstFrameProbe : public QObject {
public:
    FirstFrameProbe(QWidget &window, ShownFrame &out) : m_window(window), m_out(out) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~FirstFrameProbe() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (m_out.seen)
            return false;
        if (event->type() == QEvent::Paint) {
            auto *widget = qobject_cast<QWidget *>(watched);
            if (widget && widget->window() == &m_window && !m_window.isVisible())
                m_out.paintedBeforeShow = true;
            return false;
        }
        QWindow *handle = m_window.windowHandle();
        if (event->type() != QEvent::Expose || !handle || watched != handle || !handle->isExposed())
            return false;
        m_out.seen = true;
        m_out.palette = m_window.palette();
        m_out.locale = QLocale();
        m_out.libraryBuilt = m_window.findChild<QWidget *>(QStringLiteral("librarySidebar")) != nullptr;
        watched->event(event);
        m_out.image = m_window.grab().toImage();
        return true;
    }

private:
    QWidget &m_window;
    ShownFrame &m_out;
};

QString hex(const QColor &c) { return c.name(QColor::HexArgb); }

} // namespace

// A returning user's settings (the feature tour of the first start was shown before).
TEST(FirstFrameLook, SavedThemeSeedAndLanguageAreInForceWhenTheWindowIsFirstPainted) {
    const struct {
        const char *name;
        QByteArray file;
        bool dark;
        QRgb seed;
        QLocale::Language language;
    } cases[] = {
        {"dark, blue seed, German",
         R"({"app":{"locale":"de","openLastVaultOnLaunch":false,"welcomeTourShown":true},)"
         R"("ui_editor":{"mode":"dark","seed":"#3366CC","highlight":"#FF0000"}})",
         true, 0xFF3366CC, QLocale::German},
        {"light, red seed, Chinese",
         R"({"app":{"locale":"zh_CN","openLastVaultOnLaunch":false,"welcomeTourShown":true},)"
         R"("ui_editor":{"mode":"light","seed":"#AA3355"}})",
         false, 0xFFAA3355, QLocale::Chinese},
    };
    // Each case's file is written in turn with the settings jobs that the windows before it
    // left queued (a late merge of their own keys), never beside them.
    SettingsService &service = SettingsService::instance();
    const QPalette systemPalette = QApplication::palette();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::wait(service.replaceFileForTesting(c.file));
        setLaunchArgs({});
        setRunningInChildWindow(false);
        QApplication::setPalette(systemPalette);
        QLocale::setDefault(QLocale::c());

        QMainWindow window;
        ShownFrame first;
        FirstFrameProbe probe(window, first);
        StartupHooks hooks = defaultStartupHooks(&window);
        test::wait(mainImpl({}, &window, hooks));
        ASSERT_TRUE(QTest::qWaitFor([&] { return first.seen; }, 10'000)) << "the window was never shown";
        EXPECT_FALSE(first.paintedBeforeShow);
        // The splash hides the library, so the first frame does not wait for it to be built.
        EXPECT_FALSE(first.libraryBuilt);

        const ThemeData expected =
            c.dark ? Theme::getDarkTheme(QColor::fromRgba(c.seed)) : Theme::getLightTheme(QColor::fromRgba(c.seed));
        const QString background = hex(expected.palette().color(QPalette::Window));
        EXPECT_EQ(hex(first.palette.color(QPalette::Window)), background);
        EXPECT_EQ(hex(first.palette.color(QPalette::Highlight)), hex(expected.palette().color(QPalette::Highlight)));
        EXPECT_EQ(first.locale.language(), c.language);
        // The painted frame itself: the start-up splash, a brand page in the theme's page
        // colour (141414 in the dark theme, white in the light one) from its first frame.
        ASSERT_FALSE(first.image.isNull());
        EXPECT_EQ(hex(first.image.pixelColor(2, 2)), c.dark ? QStringLiteral("#ff141414") : QStringLiteral("#ffffffff"));
        EXPECT_EQ(first.image.pixelColor(2, 2).lightness() < 128, c.dark);

        // Nothing switches afterwards: once the launch step has ended, the same theme holds.
        auto *root = qobject_cast<NotesApp *>(static_cast<QMainWindow &>(window).centralWidget());
        ASSERT_NE(root, nullptr);
        // The launch step ends at the vault gate (no vault is opened at launch).
        QWidget *gate = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                gate = root->findChild<QWidget *>(QStringLiteral("vaultGate"));
                return gate && gate->isVisible();
            },
            10'000));
        EXPECT_EQ(root->darkThemeActive(), c.dark);
        EXPECT_EQ(hex(window.palette().color(QPalette::Window)), background);
        EXPECT_EQ(root->state().seedColor().rgba(), c.seed);
    }
    test::wait(service.replaceFileForTesting({}));
    QApplication::setPalette(systemPalette);
    QLocale::setDefault(QLocale::c());
}
