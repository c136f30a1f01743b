#pragma once
// The stored document of a duplicated note: a deep copy of the source with new block ids,
// references to the source note following the copy, and a fresh "meta" title and times.
#include "utils/json_util.h"

#include <QString>

namespace zd {

// The source is left as it is. Raises FormatError when the source is not an object or its
// "doc" or "blocks" have the wrong type.
Json buildDuplicatePrimaryJson(const Json &source, const QString &newNoteId, const QString &newTitle,
                               const QString &sourceNoteId);

} // namespace zd
