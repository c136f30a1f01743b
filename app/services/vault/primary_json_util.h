#pragma once
// Helpers over stored note documents ("qxnote.primary") that the store and the note
// service share: a canonical form for comparisons and the parts a document carries that
// this version does not know.
#include "utils/json_util.h"

#include <QList>

namespace zd {

// Objects with their keys sorted, entries whose canonical value is an empty object or an
// empty list left out; lists element by element; other values unchanged.
Json canonicalizePrimaryJson(const Json &value);

// The top-level entries that are none of the known sections, followed by
// "min_writer_version" when the document has a value for it.
Json unknownPrimaryTopLevelKeys(const Json &document);

// The maps of a block that can carry wiki text: its "content"; for tables every cell map
// of each row of "cells"; for collapsibles the "title" and "body" maps.
QList<Json> wikiTextPacks(const Json &block);

} // namespace zd
