#pragma once
// Resource references in block records: percent-encoding as a URI component, and the removal
// of image and asset blocks whose resources cannot be read.
#include "core/editor/metadata_json.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>

namespace zd {

// Letters, digits and - _ . ! ~ * ' ( ) stay; everything else becomes %XX of its UTF-8 bytes.
QString encodeUriComponent(const QString &text);

// The reference an image or asset block carries, when it has one.
std::optional<QString> blockResourceReference(const Json &block);

// Answers through the callback whether a reference reads; a test that fails answers false.
using ResourceReadableTest = std::function<void(const QString &, std::function<void(bool)>)>;

// Tests, one after another, every referenced resource not in `kept`; then removes the
// unreadable blocks and their captions from "blocks" and "root" and reports how many went.
void pruneUnavailableResourceBlocks(std::shared_ptr<Json> document, ResourceReadableTest test, QSet<QString> kept,
                                    std::function<void(int)> done);

} // namespace zd
