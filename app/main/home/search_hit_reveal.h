#pragma once
// Brings a search hit into view once the library opened a note from a search: it waits for
// the note's editor, then highlights the matches of the search text, or, when the text
// does not occur in it, scrolls to the block a locator names (a handwriting block whose
// recognised text matches, for one).
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace zd {

class EditorPane;
class HomePage;

class SearchHitReveal {
public:
    static constexpr int kEditorWaitMs = 5000;
    static constexpr int kPollMs = 100;
    static constexpr int kTextSearchMs = 1200;

    using LocateBlock = std::function<QCoro::Task<std::optional<QString>>(QString query)>;
    using CurrentPane = std::function<EditorPane *()>;
    using StillCurrent = std::function<bool()>;

    // "find" (matches highlighted), "block" (scrolled to a block), "none" (nothing to show,
    // or the editor did not get ready in time), "abandoned" (the user moved on, or the
    // editor went away).
    static QCoro::Task<QString> run(LocateBlock locateBlock, CurrentPane currentPane, QString query,
                                    StillCurrent stillCurrent);
};

// After the library opened `noteId` while its search field held `query`: the reveal, run
// without waiting, for as long as the page is there, shows that note and the search text
// is unchanged. The block it falls back to is the one whose recognised handwriting holds
// the query.
void startSearchHitReveal(HomePage &page, const QString &noteId, const QString &query);

} // namespace zd
