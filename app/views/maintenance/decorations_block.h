#pragma once
// The block of the Vault Center's data section about the user's own decoration images: they
// live in this device's material library, outside every vault, so vault backups miss them.
// The block says so, shows how many there are, and exports the library to a ZIP file or
// imports one back. The library's archive work and the file pickers come in as inputs.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace zd {

class MaintenanceCenterPanelState;
struct ColorScheme;

// What an import of a library archive did.
struct DecorationImportCounts {
    int imported = 0;
    int skipped = 0;
    int failed = 0;
    // None when the archive could be read; "not_available" or "invalid_zip: …" otherwise.
    std::optional<QString> error;
};

struct DecorationsBlockInputs {
    // Whether the library can be used now (its keychain key is there).
    std::function<bool()> libraryAvailable;
    // The number of images in the library; none when it cannot be listed.
    std::function<QCoro::Task<std::optional<int>>()> decorationCount;
    // The library as archive bytes; none or empty when there is nothing to export.
    std::function<QCoro::Task<std::optional<QByteArray>>()> exportZip;
    std::function<QCoro::Task<DecorationImportCounts>(QByteArray)> importZip;
    // The save path for the export (title, suggested file name); none when cancelled. The
    // platform's save dialog when empty.
    std::function<std::optional<QString>(QString, QString)> pickSavePath;
    // One ".zip" file to import; none when cancelled. The platform's open dialog when empty.
    std::function<std::optional<QString>()> pickZipFile;
};

// The block's view over the panel's state.
QWidget *buildDecorationsBlock(MaintenanceCenterPanelState &state, const ColorScheme &scheme, QWidget *parent);

} // namespace zd
