/*
 * Sets up the sticker services for a test over two throwaway folders, and stands in for the code
 * that supplies two of the panel's sections. The world initialises the recents and the library
 * before it creates the registry over both, then hands the three out as plain pointers, so it has
 * to outlive the widgets that use them. The sections double notes the inputs of its latest call
 * and returns a named widget, or null when the test has switched that section off.
 */
#pragma once
// The sticker services over a temporary vault folder and a temporary material library, and
// a provider of the panel's library tab and suggestion strip that records what it was given.
#include "core/keychain/keychain.h"
#include "support/english_texts.h"
#include "support/qcoro_wait.h"
#include "views/stickers/sticker_panel_sections.h"
#include "views/stickers/sticker_services.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace zd::test {

struct StickerWorld {
    QTemporaryDir vault;
    QTemporaryDir support;
    MemoryKeychainBackend keychain;
    // Members are initialised in declaration order, so the folder and the keychain have to stay
    // above the library that is built from them.
    MaterialLibraryService library{support.path(), &keychain};
    RecentUsageService recents;
    std::unique_ptr<StickerPackRegistry> registry;

    StickerWorld() {
        recents.init(vault.path());
        EXPECT_TRUE(wait(library.init()));
        registry = std::make_unique<StickerPackRegistry>(&library, &recents);
    }
    StickerServices services() { return {registry.get(), &recents, &library}; }
    QStringList recent() { return wait(recents.getRecent()); }
};

class TestPanelSections : public StickerPanelSections {
public:
    bool offerLibrary = true;
    bool offerSuggestions = true;
    int libraryMade = 0;
    std::optional<LibrarySectionInputs> libraryInputs;
    std::optional<AiSuggestionInputs> suggestionInputs;

    QWidget *createLibrarySection(const LibrarySectionInputs &inputs, QWidget *parent) override {
        // Counted and stored before the offer check, so a test can also inspect a call that was
        // answered with null.
        ++libraryMade;
        libraryInputs = inputs;
        if (!offerLibrary)
            return nullptr;
        auto *w = new QPushButton(QStringLiteral("library content"), parent);
        w->setObjectName(QStringLiteral("test-library"));
        return w;
    }
    QWidget *createAiSuggestions(const AiSuggestionInputs &inputs, QWidget *parent) override {
        suggestionInputs = inputs;
        if (!offerSuggestions)
            return nullptr;
        auto *w = new QLabel(QStringLiteral("suggestions"), parent);
        w->setObjectName(QStringLiteral("test-suggestions"));
        return w;
    }
};

} // namespace zd::test
