/*
 * Gives the material library tests a shown window and the services a section works with, and
 * builds the test pictures they feed in. SetUp opens the library and shows the window; a test then
 * adjusts the members it cares about and calls build(), which wires the section to them through
 * inputs() and services(). Clicks go in through find() and click(), and results come back through
 * `picked`, the library's own list and errorShown(). Members that the section copies when it is
 * built must be set before build().
 */
#pragma once
// A material library section in a window over a real library (a temporary support folder
// and an in-memory keychain), a settings file and a vault's recently used stickers, all in
// the test's own temporary folders; the file chooser answers the path the test sets.
#include "core/keychain/keychain.h"
#include "core/settings/settings_service.h"
#include "core/stickers/material_library_service.h"
#include "core/stickers/recent_usage_service.h"
#include "support/english_texts.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "views/material_library/material_library_section.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace zd::test {

// A quality of -1 leaves the choice to Qt. A failed save is recorded as a test failure, but the
// function still returns whatever was written.
inline QByteArray encodeImage(const QImage &image, const char *format, int quality = -1) {
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buf, format, quality));
    return out;
}

// A small PNG of one colour with one odd pixel.
inline QByteArray smallPng(QRgb colour, int side = 24) {
    QImage img(side, side, QImage::Format_ARGB32);
    img.fill(colour);
    img.setPixel(0, 0, qRgba(1, 2, 3, 255));
    return encodeImage(img, "PNG");
}

// A photo-like picture: smooth gradients, so that it compresses as a photo does.
inline QImage gradientImage(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        // Format_RGB32 stores each pixel in 32 bits, which is what makes the cast of the row to
        // QRgb valid.
        QRgb *row = reinterpret_cast<QRgb *>(img.scanLine(y));
        // The channels stay in range because x < w and y < h: in a picture 300 wide, x = 299 gives
        // red 299 * 255 / 300 = 254. Blue stays below 127.
        for (int x = 0; x < w; ++x)
            row[x] = qRgb((x * 255) / w, (y * 255) / h, ((x + y) * 127) / (w + h));
    }
    return img;
}

class LibrarySectionFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes googletest skip the test body, so tests may count on an
        // open library and an exposed window.
        ASSERT_TRUE(wait(library.init()));
        recents.init(vaultDir.path());
        window.resize(640, 520);
        new QVBoxLayout(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Runs before any member is destroyed, so the section goes while the services and the members
    // of derived fixtures still exist. Deleting null is fine for tests that never built one.
    void TearDown() override { delete section; }

    LibrarySectionInputs inputs() {
        LibrarySectionInputs in;
        in.pack = buildMaterialLibraryPack();
        in.ink = QColor(20, 20, 20);
        // The ink colour at 60 percent: 0.6 * 255 = 153.
        in.muted = QColor(20, 20, 20, 153);
        in.paperColorHex = QStringLiteral("#FFFDF7");
        in.onPick = [this](const StickerSpec &spec) { picked.append(spec); };
        return in;
    }
    // Hands out pointers to the fixture's own members. `ai` and `openAiDialog` are copied here, so
    // a change after build() does not reach the section.
    MaterialLibrarySectionServices services() {
        MaterialLibrarySectionServices s;
        s.library = &library;
        s.settings = settingsService.get();
        s.recents = &recents;
        s.ai = ai;
        // `nextFile` is read when the chooser is called, so a test can change it between clicks.
        // Left empty, it plays a user who picked nothing.
        s.chooseImageFile = [this](QWidget *) -> QCoro::Task<std::optional<QString>> {
            ++chooserCalls;
            co_return nextFile;
        };
        s.openAiDialog = openAiDialog;
        return s;
    }
    // A new section in the window (the earlier one goes), its list and setting read.
    MaterialLibrarySectionWidget *build(std::optional<LibrarySectionInputs> in = std::nullopt) {
        delete section;
        section = new MaterialLibrarySectionWidget(in ? *in : inputs(), services(), &window);
        window.layout()->addWidget(section);
        section->show();
        // Both values are loaded asynchronously and stay empty until then, so tests start with a
        // settled section. EXPECT is used because ASSERT cannot stand in a function that returns a
        // value.
        EXPECT_TRUE(waitUntil([&] { return section->loadedItems().has_value() && section->backupHintDismissed().has_value(); }));
        return section;
    }
    QString writeFile(const QString &name, const QByteArray &bytes) {
        const QString path = QDir(filesDir.path()).filePath(name);
        // The file is closed by its destructor on return, so the bytes are on their way to disk
        // before the caller uses the path. An existing file of that name is overwritten.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    int itemCount() { return int(wait(library.listItems()).size()); }
    template <typename W = QWidget> W *find(const char *name) const { return window.findChild<W *>(QString::fromLatin1(name)); }
    // The null check comes before the click, so a misspelt object name fails the test instead of
    // crashing it.
    static void click(QWidget *w) {
        ASSERT_TRUE(w);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    QString errorShown() const {
        QWidget *line = find("materialLibraryError");
        if (!line || line->isHidden())
            return QString();
        auto *label = find<QLabel>("materialLibraryErrorText");
        return label ? label->text() : QString();
    }

    EnglishTexts english;
    QTemporaryDir support;
    QTemporaryDir settingsDir;
    QTemporaryDir vaultDir;
    QTemporaryDir filesDir;
    MemoryKeychainBackend keychain;
    // Takes the path of `support` and the address of `keychain`, so both must be declared above
    // it.
    MaterialLibraryService library{support.path(), &keychain};
    std::unique_ptr<SettingsService> settingsService =
        std::make_unique<SettingsService>(QDir(settingsDir.path()).filePath(QStringLiteral("app_settings.json")));
    RecentUsageService recents;
    AiService *ai = nullptr;
    std::function<QCoro::Task<std::optional<ImageStickerResult>>(QWidget *, QString)> openAiDialog;
    std::optional<QString> nextFile;
    int chooserCalls = 0;
    QList<StickerSpec> picked;
    QWidget window;
    MaterialLibrarySectionWidget *section = nullptr;
};

} // namespace zd::test
