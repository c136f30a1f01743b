/*
 * Gives slide tests a small vault in memory and a scripted model. SetUp connects the visibility
 * rules and the slide service to the fixture's containers through functions that read them at each
 * call, so notes, tags, documents and protected ids can be added at any point before a run. A test
 * calls enableAi, fills the containers and the reply queue, calls run, and then inspects the
 * result and the recorded requests. The constants at the end are ready replies for the outline
 * step and for the deck step.
 */
#pragma once
// A slide deck generation over scripted AI replies and notes held in memory: search entries,
// tags, stored documents with image blocks, and the keyword search of the visibility rules.
#include "core/ai/ai_summary_service.h"
#include "services/slides/slides_generation_service.h"

#include "../scripted_provider.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// Must be in the namespace of QString, where GoogleTest finds it by argument-dependent lookup;
// failure messages then show the text itself.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace zd::test {

inline Json J(const char *text) { return Json::parse(text); }
inline QString dumpOf(const Json &j) { return QString::fromStdString(j.dump()); }

class SlidesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Walks `order` because a QHash has no stable iteration order; hits therefore come in the
        // order the notes were added. The match ignores case and looks at the text, not the title.
        visibility.setKeywordSearch([this](const QString &query, int limit) {
            QList<AiSearchHit> hits;
            for (const QString &id : order)
                if (entries.value(id).plainText.contains(query, Qt::CaseInsensitive) && hits.size() < limit)
                    hits << AiSearchHit{id, entries.value(id).title, std::nullopt, 1};
            return hits;
        });
        visibility.setNpIdsSource([this] { return protectedIds; });
        SlidesVaultAccess access;
        access.searchEntry = [this](const QString &id) -> std::optional<SlidesVaultAccess::Entry> {
            if (!entries.contains(id))
                return std::nullopt;
            return entries.value(id);
        };
        // The tag must match exactly, so blanks around it have to be trimmed before this call. An
        // unknown tag gives an empty list.
        access.notesWithTag = [this](const QString &tag) { return tagged.value(tag); };
        // Without embeddings, the keyword search above is the one search this fixture provides.
        access.embeddingsAvailable = [] { return false; };
        access.readPrimaryJson = [this](QString id) -> QCoro::Task<std::optional<OwnedJson>> {
            if (!documents.contains(id))
                co_return std::nullopt;
            co_return OwnedJson(documents.value(id));
        };
        slides.setVaultAccess(access);
    }

    // Kept out of SetUp so that a test can also run against an unconfigured service. Until this
    // call `provider` is null, so it comes before the first use of replies or requests.
    void enableAi() { provider = useScriptedProvider(ai); }

    // Adding an id twice would replace its entry but list it twice in `order`, and so in the
    // search hits.
    void addNote(const QString &id, const QString &title, const QString &text) {
        entries.insert(id, SlidesVaultAccess::Entry{title, text});
        order << id;
    }

    // A stored document of headings ("#text") and images ("img:resource|alt") in this order.
    void addDocument(const QString &id, const QStringList &blocks) {
        Json doc = {{"doc", {{"root", Json::array()}, {"blocks", Json::object()}}}};
        for (int i = 0; i < blocks.size(); ++i) {
            // Block ids follow the position, b0, b1 and so on, and root repeats them in that
            // order, so an image can be related to the heading before it.
            const std::string bid = "b" + std::to_string(i);
            doc["doc"]["root"].push_back(bid);
            const QString b = blocks[i];
            if (b.startsWith(u'#')) {
                doc["doc"]["blocks"][bid] = {{"type", "heading"}, {"content", {{"text", b.mid(1).toStdString()}}}};
            } else {
                // What does not start with # is taken as an image, and its first four characters
                // are dropped unchecked. "img:cat.png|A cat asleep" gives the resource cat.png and
                // the alt text "A cat asleep"; without a bar there is no alt key.
                const QStringList parts = b.mid(4).split(u'|');
                Json content = {{"resource_id", parts.value(0).toStdString()}};
                if (parts.size() > 1)
                    content["alt"] = parts[1].toStdString();
                doc["doc"]["blocks"][bid] = {{"type", "image"}, {"content", content}};
            }
        }
        documents.insert(id, doc);
    }

    SlidesGenerationResult run(QStringList noteIds = {}, QString language = QStringLiteral("en"), QStringList tags = {},
                               std::optional<int> count = std::nullopt, QString topic = QStringLiteral("Cats"),
                               std::optional<QString> preferred = std::nullopt, bool ground = false,
                               QString query = QString()) {
        // The parameters of run are ordered by how often tests set them, not as generate takes
        // them, so a new one has to be matched by position here.
        return wait(slides.generate(QStringLiteral("16:9"), QString(), language, noteIds, AiReader::inAppAi, query, count,
                                    tags, QStringLiteral("editorial"), topic, preferred, ground));
    }

    // Requests sent for the deck's two steps (summaries left out).
    QList<AiRequest> stepRequests() const {
        // The two deck steps ask for JSON and the summaries do not, which is what tells them
        // apart. The provider must exist, so enableAi has to come first.
        QList<AiRequest> out;
        for (const AiRequest &r : provider->requests)
            if (r.jsonMode)
                out << r;
        return out;
    }

    // The services below hold pointers to members declared above them; moving one up would hand
    // out the address of an object not yet built.
    AiService ai;
    std::shared_ptr<ScriptedCompletionProvider> provider;
    AiSummaryService summaries{&ai};
    AiNoteVisibility visibility;
    SlidesGenerationService slides{&ai, &summaries, &visibility};
    QHash<QString, SlidesVaultAccess::Entry> entries;
    QStringList order;
    QHash<QString, QStringList> tagged;
    QHash<QString, Json> documents;
    QSet<QString> protectedIds;
};

// An outline of a cover, one bullets slide and a closing.
inline const char *kOutline =
    R"({"title":"Outline title","slides":[{"id":"s1","layout":"cover","title":"Cats rule"},)"
    R"({"id":"s2","layout":"bullets","title":"Cats sleep a lot","source_note_ids":["nr_0"]},)"
    R"({"id":"s3","layout":"closing","title":"Thanks"}]})";

// A valid filled deck for kOutline.
inline const char *kGoodDeck =
    R"({"title":"Deck","slides":[{"id":"s1","layout":"cover","title":"Cats rule"},)"
    R"({"id":"s2","layout":"bullets","title":"Cats sleep a lot","bullets":[{"text":"16 hours"}],)"
    R"("speaker_notes":"They sleep.","source_note_ids":["nr_0"]},{"id":"s3","layout":"closing","title":"Thanks"}]})";

// The same deck with its content slide left title-only.
inline const char *kTitleOnlyDeck =
    R"({"title":"Deck","slides":[{"id":"s1","layout":"cover","title":"Cats rule"},)"
    R"({"id":"s2","layout":"bullets","title":"Cats sleep a lot","speaker_notes":"They sleep."},)"
    R"({"id":"s3","layout":"closing","title":"Thanks"}]})";

// A deck breaking the rules: a content slide without speaker notes.
inline const char *kBrokenDeck =
    R"({"title":"Deck","slides":[{"id":"s2","layout":"bullets","title":"Cats","bullets":[{"text":"x"}]}]})";

} // namespace zd::test
