#pragma once
// What a restore from history takes back of a snapshot's meta into the note's meta: the
// presentation fields, page layout and decorations the snapshot recorded.
#include "utils/json_util.h"

namespace zd {

struct NoteMeta;

// Sets the note's content fields from the snapshot's "meta" object; a field the snapshot
// lacks is cleared, except the page layout typeset and ink layout width, which change only
// when the snapshot has a typeset object.
void restoreContentMetaFrom(NoteMeta &meta, const Json &snapshotMeta);

} // namespace zd
