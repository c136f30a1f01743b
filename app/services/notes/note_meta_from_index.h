#pragma once
// The light metadata the note library shows for a note, built from its index record
// without opening the note file.
#include "models/note/note_meta.h"
#include "services/vault/index_record.h"

#include <memory>

namespace zd {

std::shared_ptr<NoteMeta> noteMetaFromIndexRecord(const IndexRecord &record);
// The same metadata written into `into`, a metadata as newly made.
void fillNoteMetaFromIndexRecord(const IndexRecord &record, NoteMeta &into);

} // namespace zd
