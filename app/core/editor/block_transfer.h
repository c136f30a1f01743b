#pragma once
// The steps of copying blocks between notes: a copied block record trimmed to the selection,
// resource references rewritten for the note they land in, the clipboard text of an internal
// resource, and blocks whose resource this note cannot read dropped. The state owns it; it needs nothing
// of the state.
#include "core/editor/metadata_json.h"

#include "folivane/editor/composer.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class BlockTransfer {
public:
    BlockTransfer() = default;
    BlockTransfer(const BlockTransfer &) = delete;
    BlockTransfer &operator=(const BlockTransfer &) = delete;

    static void trimDraftBlockToSelectionRange(Json &record, int blockIndex, int firstIndex, int lastIndex,
                                               const folivane::DocumentPosition &start,
                                               const folivane::DocumentPosition &end);
    // Asks whether a resource reference reads in this note; answers through the callback.
    std::function<void(const QString &, std::function<void(bool)>)> resourceReadableInCurrentNote;
    void dropUnavailableResourceBlocks(std::shared_ptr<Json> document, const QSet<QString> &readable,
                                       std::function<void(int)> done);
    static void rewriteResourceUrlsInDraftDoc(Json &document, const QHash<QString, QString> &map);
    static std::optional<QString> encodeInternalResourceClipboardText(const std::optional<QString> &name,
                                                                      const QString &reference);
};

} // namespace zd
