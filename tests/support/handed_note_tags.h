#pragma once
// The tests' tag service handed to the note service for as long as one of these lives, as
// an open vault's session hands its tags on.
#include "core/tags/tag_service.h"
#include "services/notes/note_service.h"

namespace zd::test {

class HandedNoteTags {
public:
    HandedNoteTags() { NoteService::instance().handedTags().hand(TagService::instance()); }
    ~HandedNoteTags() { NoteService::instance().handedTags().takeBack(TagService::instance()); }
    HandedNoteTags(const HandedNoteTags &) = delete;
    HandedNoteTags &operator=(const HandedNoteTags &) = delete;
};

} // namespace zd::test
