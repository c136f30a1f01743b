/*
 * Turns a topic and a set of notes into a validated slide deck with two kinds of model request:
 * one for an outline, then one that fills the slides. Notes and images are shown to the model
 * under short aliases numbered by position, so the resolved source list must stay the same from
 * the digest until the answer's aliases are turned back into ids. Each filled deck is resolved,
 * repaired, cleaned and then validated in that order, and a rejected one may be asked for once
 * more with feedback. Vault data comes through callables in m_vault, several of which are tested
 * before use. The images are not copied here: the result carries the map that materializeDeckMedia
 * needs for that.
 */
#include "services/slides/slides_generation_service.h"

#include "core/ai/ai_service.h"
#include "l10n/app_localizations.h"
#include "core/ai/ai_summary_service.h"
#include "core/ai/ai_types.h"
#include "core/ai/embedding_service.h"
#include "core/derived/derived_service.h"
#include "core/tags/handed_tags.h"
#include "core/settings/ai_language.h"
#include "models/slides/deck_record.h"
#include "models/slides/deck_sanitize.h"
#include "models/slides/deck_validator.h"
#include "services/slides/slides_vault_access.h"
#include "utils/errors.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSet>

#include <nlohmann/json.hpp>

#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

namespace zd {

namespace {

// postProcessDeckJson turns a layout outside this list into "bullets". The same nine names are
// written out in both outline prompts, so a new layout has to be added there as well.
const QStringList kLayouts{QStringLiteral("cover"),      QStringLiteral("section"),    QStringLiteral("bullets"),
                           QStringLiteral("image_text"), QStringLiteral("two_column"), QStringLiteral("quote"),
                           QStringLiteral("table"),      QStringLiteral("emphasis"),   QStringLiteral("closing")};
// The layouts the prompts require speaker notes for, and the ones generate counts when it looks
// for slides that have only a title. Cover, table and closing are left out of that count.
const QStringList kContentLayouts{QStringLiteral("section"),    QStringLiteral("bullets"), QStringLiteral("image_text"),
                                  QStringLiteral("two_column"), QStringLiteral("quote"),   QStringLiteral("emphasis")};

constexpr int kMaxSources = 10;
constexpr int kMaxTaggedSources = 20;
// Compared with the combined length of all source texts, not with a single note; the two caps
// below apply to each note.
constexpr int kSummaryThreshold = 8000;
constexpr int kSingleNoteCap = 8000;
constexpr int kManyNotesCap = 1500;
// The prompts and the retry feedback state this limit and the next one as plain text, so a change
// here must be repeated there.
constexpr int kMaxBullets = 5;
constexpr int kMaxBulletChars = 80;

QString q(const std::string &s) { return QString::fromStdString(s); }
std::string s(const QString &t) { return t.toStdString(); }

// A string member as text; empty when absent or of another type.
QString textOf(const Json &object, const char *key) {
    if (!object.is_object())
        return QString();
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return QString();
    return q(it->get<std::string>());
}

// A value shown as text: strings as they are, other values as their JSON.
QString asText(const Json &value) { return value.is_string() ? q(value.get<std::string>()) : q(value.dump()); }

enum class Lang { en, zh, de };

// Chooses the language of failure messages only. German is recognised by the name the code maps
// to, and other languages get English messages even though the deck itself may be written in them.
Lang messageLanguage(const QString &code) {
    if (code == QLatin1String("zh"))
        return Lang::zh;
    if (aiOutputLanguageName(code) == std::optional<QString>(QStringLiteral("German")))
        return Lang::de;
    return Lang::en;
}

// The translations of the language the deck is written in.
std::unique_ptr<AppLocalizations> textsFor(Lang lang) {
    switch (lang) {
    case Lang::zh: return lookupAppLocalizations(QLocale(QLocale::Chinese));
    case Lang::de: return lookupAppLocalizations(QLocale(QLocale::German));
    case Lang::en: break;
    }
    return lookupAppLocalizations(QLocale(QLocale::English));
}

// Becomes the end of the next content request's system prompt, with the validator's own summary in
// the middle so that the model learns which rules it broke.
QString hardRuleFeedback(bool chinese, const QString &errors) {
    if (chinese)
        return QStringLiteral("上一次生成违反了硬约束，请修正：") + errors +
               QStringLiteral("。每页 title 必填且是单一断言句；内容型版式必须有 speaker_notes；bullets 每页 ≤5 条、每条 ≤80 字符。");
    return QStringLiteral("Your previous output violated hard constraints, fix them: ") + errors +
           QStringLiteral(". Every slide needs a non-empty title (single claim); content layouts MUST have speaker_notes; "
                          "bullets are <=5 per slide and <=80 chars each.");
}

// Used when the deck passed validation but its content slides have nothing beyond their titles.
QString titleOnlyFeedback(bool chinese) {
    if (chinese)
        return QStringLiteral("上一次大部分页面只有标题、没有要点。请务必为每个内容型版式填写 bullets（关键词短语，每页 2-5 条）和 "
                              "speaker_notes，内容必须取材自所给源笔记，不要只输出标题。");
    return QStringLiteral("Your previous output left most slides title-only. You MUST fill bullets (2-5 key phrases) and "
                          "speaker_notes for every content slide, drawn from the provided source notes — no title-only slides.");
}

// The readable name of an error's type ("zd::FormatError").
QString typeNameOf(const std::exception &e) {
    int status = 0;
    // The returned buffer is allocated with malloc and belongs to the caller, hence the free after
    // the text has been copied into the QString. When demangling fails, the raw type name is used
    // and free gets a null pointer, which it accepts.
    char *readable = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    const QString name = status == 0 && readable ? QString::fromUtf8(readable) : QString::fromUtf8(typeid(e).name());
    std::free(readable);
    return name;
}

QString headOf(const QString &text) { return text.size() <= 200 ? text : text.left(200) + QStringLiteral("…"); }

} // namespace

SlidesGenerationResult SlidesGenerationResult::failure(const QString &error) {
    SlidesGenerationResult r;
    r.error = error;
    return r;
}

// One object shared by the whole process and created on first use. instance() hands this same
// object to the vault access it builds.
HandedTags &SlidesGenerationService::vaultTags() {
    static HandedTags tags;
    return tags;
}

SlidesGenerationService &SlidesGenerationService::instance() {
    // The lambda runs once, on the first call, so the vault access is complete before a caller can
    // see the service. The index-based access is made first, because addVaultStoreSlidesAccess
    // then extends that same object.
    static SlidesGenerationService service = [] {
        SlidesGenerationService s;
        SlidesVaultAccess access =
            derivedIndexSlidesAccess(DerivedService::instance(), vaultTags(), EmbeddingService::instance());
        addVaultStoreSlidesAccess(access, slidesDeckStore());
        s.setVaultAccess(std::move(access));
        return s;
    }();
    return service;
}

// A null pointer means the shared instance, which the accessors below look up at the time of use.
// Pointers that are given are kept as they are and not deleted here, so their objects must outlive
// the service.
SlidesGenerationService::SlidesGenerationService(AiService *ai, AiSummaryService *summaries, AiNoteVisibility *visibility)
    : m_ai(ai), m_summaries(summaries), m_visibility(visibility) {}

AiService &SlidesGenerationService::ai() const { return m_ai ? *m_ai : AiService::instance(); }

bool SlidesGenerationService::providerConfigured() const { return ai().provider() != nullptr; }
AiSummaryService &SlidesGenerationService::summaries() const {
    return m_summaries ? *m_summaries : AiSummaryService::instance();
}
AiNoteVisibility &SlidesGenerationService::visibility() const {
    return m_visibility ? *m_visibility : AiNoteVisibility::instance();
}

// Without a search callable no note is known, and resolveNoteIds then drops the ids it was given
// directly or found by tag.
std::optional<SlidesVaultAccess::Entry> SlidesGenerationService::entryOf(const QString &noteId) const {
    if (!m_vault.searchEntry)
        return std::nullopt;
    return m_vault.searchEntry(noteId);
}

// The key that ties a slide to its image's source note: its id as text, or its position when the
// id is missing, null or empty. An id of 3 gives "3"; a slide without one at index 2 gives "#2".
// It must give the same result before and after the deck is repaired.
QString SlidesGenerationService::slideKey(const Json &slide, int index) {
    if (slide.is_object()) {
        const auto it = slide.find("id");
        if (it != slide.end() && !it->is_null()) {
            const QString id = asText(*it);
            if (!id.isEmpty())
                return id;
        }
    }
    return QStringLiteral("#") + QString::number(index);
}

// Collects candidates in order of preference: ids named directly, then tagged notes, then keyword
// hits, then semantic hits. The cap at the end cuts from the back, so search hits go first when
// there are too many. The arguments are held by value because the coroutine suspends.
QCoro::Task<QStringList> SlidesGenerationService::resolveNoteIds(QStringList noteIds, QString searchQuery, QStringList tags,
                                                                 AiReader reader, std::optional<QString> currentNoteId) {
    QStringList out;
    QSet<QString> seen;
    // The set answers whether an id was seen, while the list keeps the order. A note found in
    // several ways stays at its earliest place.
    auto add = [&](const QString &id) {
        if (!seen.contains(id)) {
            seen.insert(id);
            out << id;
        }
    };
    for (const QString &id : noteIds)
        if (entryOf(id))
            add(id);
    bool anyTag = false;
    for (const QString &raw : tags) {
        const QString tag = raw.trimmed();
        // Blank tags are passed over here, yet a non-empty tag list still selects the larger cap
        // below.
        if (tag.isEmpty() || !m_vault.notesWithTag)
            continue;
        anyTag = true;
        for (const QString &id : m_vault.notesWithTag(tag))
            if (entryOf(id))
                add(id);
    }
    const QString query = searchQuery.trimmed();
    if (!query.isEmpty()) {
        for (const AiSearchHit &hit : visibility().searchNotes(query, reader, currentNoteId, 6))
            add(hit.noteId);
        // The callable is tested before it is called. If semantic search fails, the keyword hits
        // already collected remain and the request goes on.
        if (m_vault.embeddingsAvailable && m_vault.embeddingsAvailable()) {
            try {
                const auto hits = co_await visibility().semanticSearch(query, 6, 0.3, reader, currentNoteId);
                for (const auto &hit : hits)
                    add(hit.first);
            } catch (const std::exception &e) {
                qWarning().noquote() << "[slides] semantic search for sources failed:" << errorMessage(e);
            }
        }
    }
    // Named and tagged notes have had no visibility check until now. Filtering comes before the
    // cap so that unreadable notes take up no places: of 12 candidates with 3 unreadable, 9
    // remain, while cutting to 10 first could leave only 7.
    out = visibility().filterReadable(out, [](const QString &id) { return id; }, reader, currentNoteId);
    const int cap = (anyTag || !tags.isEmpty()) ? kMaxTaggedSources : kMaxSources;
    if (out.size() > cap)
        out = out.mid(0, cap);
    co_return out;
}

// Lists each note under the alias nr_ plus its position, which resolveSlideProvenance later turns
// back into the note id. Reordering or shortening the list between the two would shift the sources
// to other notes.
QCoro::Task<QString> SlidesGenerationService::buildSourceDigest(QStringList noteIds, bool compact, bool chinese) {
    if (noteIds.isEmpty())
        co_return QString();
    struct Source {
        QString id, ref, title, content;
    };
    QList<Source> sources;
    qint64 total = 0;
    for (int i = 0; i < noteIds.size(); ++i) {
        // A note without a search entry still takes its position, with its id as the title and no
        // content, so the aliases after it stay in step.
        const auto entry = entryOf(noteIds[i]);
        Source src{noteIds[i], QStringLiteral("nr_") + QString::number(i), entry ? entry->title : noteIds[i],
                   entry ? entry->plainText : QString()};
        total += src.content.size();
        sources << src;
    }
    // The total decides for all notes together: ten notes of 900 characters make 9000 and are
    // summarised, while a total of exactly 8000 is not. Notes shorter than the summary service's
    // minimum keep their own text.
    const bool useSummaries = compact || total > kSummaryThreshold;
    const int cap = noteIds.size() == 1 ? kSingleNoteCap : kManyNotesCap;
    QStringList lines;
    for (Source &src : sources) {
        bool summarised = false;
        if (useSummaries && src.content.trimmed().size() >= AiSummaryService::kMinContentChars) {
            try {
                // The text is replaced only after the summary has arrived, so a failed request
                // leaves the original in place for the cut below.
                const AiSummaryResult summary = co_await summaries().getSummary(src.content, src.id, src.title);
                src.content = summary.summary;
                summarised = true;
            } catch (const std::exception &e) {
                qWarning().noquote() << "[slides] summary of a source note failed, its text is cut instead:"
                                     << AiService::userFacingError(e);
            }
        }
        // A summary is used at whatever length it has. Other text is cut: with several notes, one
        // of 2000 characters becomes its first 1500 followed by "...".
        if (!summarised && src.content.size() > cap)
            src.content = src.content.left(cap) + QStringLiteral("...");
        QString line = QStringLiteral("- \"") + src.title + QStringLiteral("\" (id: ") + src.ref + QStringLiteral(")");
        // A note without text is still listed by title and alias, so slides can name it as a
        // source.
        if (!src.content.trimmed().isEmpty())
            line += QStringLiteral("\n  ") + (chinese ? QStringLiteral("内容") : QStringLiteral("Content")) +
                    QStringLiteral(": ") + src.content;
        lines << line;
    }
    const QString head = chinese ? QStringLiteral("\n\n以下是源笔记（用 id 在 source_note_ids 中引用对应来源）：\n")
                                 : QStringLiteral("\n\nSource notes (reference them in source_note_ids by id):\n");
    co_return head + lines.join(u'\n');
}

QString SlidesGenerationService::buildStepASystemPrompt(bool chinese, const std::optional<QString> &languageName,
                                                        std::optional<int> slideCount, int noteCount) {
    // A requested number is given as a target with some leeway. Without one, the number of notes
    // sets the range: up to eight notes, or none, ask for 8-15 slides, and nine or more for 10-20.
    QString count;
    if (slideCount)
        count = chinese ? QStringLiteral("目标 ") + QString::number(*slideCount) + QStringLiteral(" 页左右（±2）")
                        : QStringLiteral("target about ") + QString::number(*slideCount) + QStringLiteral(" slides (±2)");
    else if (noteCount <= 8)
        count = chinese ? QStringLiteral("8-15 页为宜") : QStringLiteral("8-15 slides");
    else
        count = chinese ? QStringLiteral("10-20 页为宜") : QStringLiteral("10-20 slides");
    if (chinese)
        return QStringLiteral("你是专业演示文稿的结构规划师。第一步只谋篇，不写正文。\n"
                              "只返回 JSON：{\"title\": \"...\", \"subtitle\": \"...\", \"slides\": [{\"id\": \"s1\", \"layout\": \"...\", "
                              "\"title\": \"单一断言句\", \"source_note_ids\": [\"nr_0\"], \"has_media\": false}]}\n"
                              "layout 必须是以下之一：cover, section, bullets, image_text, two_column, quote, table, emphasis, closing。\n"
                              "规则：\n- ") +
               count + QStringLiteral("；以 cover 开篇，以 closing 收尾。\n- 每页 title 是单一断言句（改写后的观点，不是照抄标题）。\n"
                                      "- source_note_ids 引用源笔记 id（如 nr_0）。\n- 只输出骨架——暂不写 bullets/body/演讲备注。");
    QString prompt = QStringLiteral("You are a presentation architect. In this step you only outline the deck; you write no content yet.\n"
                                    "Return ONLY JSON: {\"title\": \"...\", \"subtitle\": \"...\", \"slides\": [{\"id\": \"s1\", "
                                    "\"layout\": \"...\", \"title\": \"a single claim\", \"source_note_ids\": [\"nr_0\"], "
                                    "\"has_media\": false}]}\n"
                                    "Layout MUST be one of: cover, section, bullets, image_text, two_column, quote, table, emphasis, closing.\n"
                                    "Rules:\n- ") +
                     count +
                     QStringLiteral("; open with cover, end with closing.\n"
                                    "- Each title is a single claim (a rewritten point, not a copied heading).\n"
                                    "- source_note_ids reference source note ids (e.g. nr_0).\n"
                                    "- Output the skeleton ONLY — no bullets/body/speaker notes yet.");
    // Reached only by the English prompt, which also serves the other languages. Without a name no
    // output language is stated.
    if (languageName)
        prompt += QStringLiteral("\n- Write the deck title, subtitle and every slide title in ") + *languageName + QStringLiteral(".");
    return prompt;
}

QString SlidesGenerationService::buildStepBSystemPrompt(bool chinese, const std::optional<QString> &languageName) {
    // One shape serves both languages, so the keys cannot differ between them. Media is not part
    // of it; buildImageDigest asks for that, and only when there are images.
    const QString shape = QStringLiteral(
        "{\"title\": \"...\", \"subtitle\": \"...\", \"slides\": [{\"id\": \"s1\", \"layout\": \"...\", \"title\": \"...\", "
        "\"subtitle\": \"...\", \"bullets\": [{\"text\": \"...\"}], \"body\": \"...\", \"emphasis\": {\"value\": \"...\", "
        "\"label\": \"...\"}, \"speaker_notes\": \"...\", \"source_note_ids\": [\"nr_0\"]}]}");
    if (chinese)
        return QStringLiteral("你是专业演示文稿的内容撰写者。第二步逐页填充内容，必须守住硬约束。\n只返回 JSON：") + shape +
               QStringLiteral("\nbullets 的 text 是关键词短语；body 是引文或引导语；emphasis 的 value 是一个醒目的大数字，label 是说明；"
                              "speaker_notes 是完整的演讲稿句子。\n"
                              "硬约束（违反即被拒绝）：\n- 每页只讲一个观点，不要堆砌。\n"
                              "- bullets 是关键词短语，不是句子；每页 ≤5 条，每条 ≤80 字符。\n"
                              "- 完整解释、数据和引文写进 speaker_notes，用完整句子。\n"
                              "- 内容型版式（section/bullets/image_text/two_column/quote/emphasis）必须有非空 speaker_notes。\n"
                              "- 每条要点和演讲备注都要取材自源笔记，并保持每页 source_note_ids 准确。\n"
                              "- 保持骨架的顺序、版式和 source_note_ids。\n- 只输出 JSON。");
    QString prompt = QStringLiteral("You are a presentation writer. In this step you fill each slide of the approved outline while "
                                    "holding hard constraints.\nReturn ONLY JSON: ") +
                     shape +
                     QStringLiteral("\nEach bullet's text is a key phrase; body is a quote or lead-in; emphasis.value is a big figure "
                                    "with its label; speaker_notes is a full-sentence script.\n"
                                    "Hard constraints (violations are rejected):\n"
                                    "- One claim per slide; do not overstuff.\n"
                                    "- bullets are key phrases, NOT sentences; <=5 per slide, <=80 chars each.\n"
                                    "- Full explanation, data and quotes go into speaker_notes as full sentences.\n"
                                    "- Content layouts (section/bullets/image_text/two_column/quote/emphasis) MUST have non-empty "
                                    "speaker_notes.\n"
                                    "- Ground every bullet and speaker note in the source notes and keep each slide's "
                                    "source_note_ids accurate.\n"
                                    "- Keep the skeleton's order, layouts and source_note_ids.\n"
                                    "- Output JSON ONLY.");
    // The keys and layout names are excluded because later steps look them up by their English
    // spelling. A translated layout would be replaced with "bullets".
    if (languageName)
        prompt += QStringLiteral("\n- Write all slide text (titles, subtitles, bullets, body, emphasis labels, speaker_notes) in ") +
                  *languageName + QStringLiteral(". Keep JSON keys and layout names in English.");
    return prompt;
}

// Returns nothing both for text that does not parse and for JSON that is not an object; the
// difference shows only in the log.
std::optional<Json> SlidesGenerationService::parseJsonMap(const QString &raw) {
    QString text = raw.trimmed();
    // Models may wrap JSON in a code fence even when asked for JSON only. An opening line such as
    // ```json and the closing ``` are removed, but only when the fence starts the answer; prose in
    // front of it makes the parse fail.
    if (text.startsWith(QStringLiteral("```"))) {
        static const QRegularExpression opening(QStringLiteral("^```[A-Za-z0-9_-]*\\r?\\n?"));
        static const QRegularExpression closing(QStringLiteral("\\r?\\n?```$"));
        text.remove(opening);
        text.remove(closing);
    }
    const QString length = QString::number(text.size());
    Json value;
    try {
        value = Json::parse(text.toStdString());
    } catch (const std::exception &e) {
        // The log gets the beginning and the last 120 characters, since an answer cut off by the
        // token limit shows at its end.
        qWarning().noquote() << QStringLiteral("[slides] JSON 解析失败：") + q(e.what()) + QStringLiteral("（len=") + length +
                                    QStringLiteral("）开头：") + headOf(text) + QStringLiteral("｜结尾：") + text.right(120);
        return std::nullopt;
    }
    // An array or a bare string is valid JSON too, but the callers look up members by key and need
    // an object.
    if (!value.is_object()) {
        qWarning().noquote() << QStringLiteral("[slides] JSON 顶层不是对象，是 ") + q(value.type_name()) +
                                    QStringLiteral("（len=") + length + QStringLiteral("）：") + headOf(text);
        return std::nullopt;
    }
    return value;
}

// Repairs small slips in place so that they need no second request. It runs after resolveMediaRefs
// has filled in the resource ids and before the deck is cleaned and validated.
void SlidesGenerationService::postProcessDeckJson(Json &deck) {
    auto slides = deck.find("slides");
    if (slides == deck.end() || !slides->is_array())
        return;
    // Accepts 1 to 128 letters, digits, underscores, hyphens and dots. An empty id fails, and so
    // does anything containing a slash or a colon.
    static const QRegularExpression resourceId(QStringLiteral("^[A-Za-z0-9_\\-.]{1,128}$"));
    for (Json &slide : *slides) {
        if (!slide.is_object())
            continue;
        // A missing, non-string or unknown layout becomes "bullets", which is a content layout, so
        // the slide then counts in the title-only check in generate.
        auto layout = slide.find("layout");
        if (layout == slide.end() || !layout->is_string() || !kLayouts.contains(q(layout->get<std::string>())))
            slide["layout"] = "bullets";
        if (auto b = slide.find("bullets"); b != slide.end() && b->is_array()) {
            // Keeps the first five bullets, so seven become five. The size test matters: begin() +
            // 5 would lie past the end of a shorter array.
            if (b->size() > kMaxBullets)
                b->erase(b->begin() + kMaxBullets, b->end());
            for (Json &bullet : *b) {
                if (!bullet.is_object())
                    continue;
                // Overlong text is cut at 80 characters without an ellipsis. A bullet that is not
                // an object is left as it is, and one without text reads as empty and is not
                // changed.
                const QString t = textOf(bullet, "text");
                if (t.size() > kMaxBulletChars)
                    bullet["text"] = s(t.left(kMaxBulletChars));
            }
        }
        if (auto m = slide.find("media"); m != slide.end() && m->is_object()) {
            // A media object without a string resource_id reads as empty, fails the pattern and is
            // removed.
            const QString id = textOf(*m, "resource_id");
            if (!resourceId.match(id).hasMatch())
                slide.erase("media");
        }
    }
}

// True when a slide has no bullets, no body text and no emphasis. Speaker notes and media do not
// count, so a slide with a title and notes alone is still degenerate. A non-empty bullet array is
// enough, whatever its entries hold.
bool SlidesGenerationService::isContentDegenerate(const Json &slide) {
    const auto b = slide.find("bullets");
    const bool bullets = b != slide.end() && b->is_array() && !b->empty();
    const bool body = !textOf(slide, "body").trimmed().isEmpty();
    const auto e = slide.find("emphasis");
    const bool emphasis = e != slide.end() && !e->is_null();
    return !bullets && !body && !emphasis;
}

// Sends one request and parses the answer. An empty result means the answer was not a JSON object;
// provider errors are not caught here and travel up to the handlers in generate.
QCoro::Task<std::optional<OwnedJson>> SlidesGenerationService::ask(QString system, QString user, int maxTokens) {
    AiRequest request;
    request.systemPrompt = std::move(system);
    request.prompt = std::move(user);
    request.temperature = 0.7;
    request.maxTokens = maxTokens;
    request.jsonMode = true;
    request.disableThinking = true;
    const AiResult answer = co_await ai().complete(std::move(request));
    std::optional<Json> parsed = parseJsonMap(answer.content);
    if (!parsed)
        co_return std::nullopt;
    co_return OwnedJson(std::move(*parsed));
}

// The audience is given to the model in this step only, so it shapes the content through the
// outline. The smaller token limit fits a skeleton without bullets or notes.
QCoro::Task<std::optional<OwnedJson>> SlidesGenerationService::runStepA(QString topic, QString audience, QString digest, bool chinese,
                                                                   std::optional<QString> languageName,
                                                                   std::optional<int> slideCount, int noteCount) {
    QString user = (chinese ? QStringLiteral("主题：") : QStringLiteral("Topic: ")) + topic;
    if (!audience.trimmed().isEmpty())
        user += (chinese ? QStringLiteral("\n目标听众：") : QStringLiteral("\nAudience: ")) + audience.trimmed();
    user += digest;
    const QString system = buildStepASystemPrompt(chinese, languageName, slideCount, noteCount);
    co_return co_await ask(system, user, 1500);
}

// Only the outline's slides are sent, not its title, and the model is asked to keep their order.
// The outline is held by value because the coroutine suspends.
QCoro::Task<std::optional<OwnedJson>> SlidesGenerationService::runStepB(QString digest, QString feedback, bool chinese,
                                                                   std::optional<QString> languageName, Json outline,
                                                                   QString topic) {
    const auto slides = outline.find("slides");
    const QString slidesText = slides != outline.end() ? q(slides->dump()) : QStringLiteral("[]");
    const QString user =
        chinese ? QStringLiteral("主题：") + topic +
                      QStringLiteral("\n\n已规划的骨架（保持顺序、版式与 source_note_ids 不变，逐页填充内容）：\n") + slidesText + digest
                : QStringLiteral("Topic: ") + topic +
                      QStringLiteral("\n\nApproved outline (keep order, layout and source_note_ids; fill each slide's content):\n") +
                      slidesText + digest;
    QString system = buildStepBSystemPrompt(chinese, languageName);
    // Empty on the first attempt; on the second it tells the model what was wrong with the
    // previous deck.
    if (!feedback.isEmpty())
        system += QStringLiteral("\n\n") + feedback;
    co_return co_await ask(system, user, 4000);
}

QCoro::Task<SlidesGenerationResult> SlidesGenerationService::generate(QString aspectRatio, QString audience, QString outputLanguage,
                                                                      QStringList noteIds, AiReader reader, QString searchQuery,
                                                                      std::optional<int> slideCount, QStringList tags,
                                                                      QString theme, QString topic,
                                                                      std::optional<QString> preferredNoteId,
                                                                      bool groundFromTopicIfEmpty) {
    // The language acts in three ways: lang selects the failure messages, chinese selects the
    // Chinese prompts, and languageName tells the English prompts what to write in. For German the
    // prompts are English, ask for German text, and most failures are reported in German.
    const Lang lang = messageLanguage(outputLanguage);
    const bool chinese = outputLanguage == QLatin1String("zh");
    const std::optional<QString> languageName = chinese ? std::nullopt : aiOutputLanguageName(outputLanguage);
    // An unknown ratio or theme is replaced with a default instead of failing the request.
    const QString ratio = aspectRatio == QLatin1String("4:3") ? QStringLiteral("4:3") : QStringLiteral("16:9");
    const QString acceptedTheme =
        QStringList{QStringLiteral("editorial"), QStringLiteral("mono-bold"), QStringLiteral("paper-classic")}.contains(theme)
            ? theme
            : QStringLiteral("editorial");
    // Held between 4 and 30: a request for 2 becomes 4 and one for 50 becomes 30. An unset count
    // stays unset so that the outline prompt picks its own range.
    if (slideCount)
        slideCount = std::clamp(*slideCount, 4, 30);

    // Trimmed before the test, so a topic of spaces alone is refused. This and the provider check
    // come before any vault or model work.
    topic = topic.trimmed();
    if (topic.isEmpty())
        co_return SlidesGenerationResult::failure(QStringLiteral("topic is required"));
    if (!ai().provider())
        co_return SlidesGenerationResult::failure(QStringLiteral("AI provider is not configured"));

    QStringList sources = co_await resolveNoteIds(noteIds, searchQuery, tags, reader, preferredNoteId);
    // The preferred note is used only when nothing else was found. It did not pass through
    // resolveNoteIds on this path, so readability and existence are checked here.
    if (sources.isEmpty() && preferredNoteId &&
        visibility().canReadContent(*preferredNoteId, reader, preferredNoteId) && entryOf(*preferredNoteId)) {
        sources = QStringList{*preferredNoteId};
    } else if (sources.isEmpty() && groundFromTopicIfEmpty) {
        // The last resort searches with the topic itself. It is also reached when a preferred note
        // was given but cannot be read or found.
        sources = co_await resolveNoteIds(QStringList(), topic, QStringList(), reader, preferredNoteId);
    }

    const QList<SlidesSourceImage> images = co_await collectSourceImages(sources);
    // Tagged requests may bring up to 20 notes, so they use summaries whatever the total length.
    const bool compact = !tags.isEmpty() || sources.size() > kMaxSources;
    QString digest = co_await buildSourceDigest(sources, compact, chinese);
    digest += buildImageDigest(images, sources, chinese);

    try {
        // outline points into this object, which therefore has to stay alive through both attempts
        // below.
        const std::optional<OwnedJson> outlineHeld =
            co_await runStepA(topic, audience, digest, chinese, languageName, slideCount, int(sources.size()));
        const Json *outline = outlineHeld ? &outlineHeld->get() : nullptr;
        // The order of the tests matters: operator[] on a const object requires the key to exist,
        // so contains has to come first.
        const bool outlineHasSlides = outline && outline->contains("slides") && (*outline)["slides"].is_array() &&
                                      !(*outline)["slides"].empty();
        if (!outlineHasSlides)
            co_return SlidesGenerationResult::failure(
                textsFor(lang)->services_slides_ai_returned_an_empty_outline());

        QString feedback;
        // Two attempts at most. A broken rule or a title-only deck leads to the second; an answer
        // that cannot be parsed, or a failed cleaning, ends the request at once.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const Json outlineCopy = *outline;
            std::optional<OwnedJson> deckHeld = co_await runStepB(digest, feedback, chinese, languageName, outlineCopy, topic);
            if (!deckHeld)
                co_return SlidesGenerationResult::failure(textsFor(lang)->services_slides_ai_returned_no_slide_content());
            Json *deck = &deckHeld->get();
            (*deck)["version"] = 1;
            (*deck)["theme"] = s(acceptedTheme);
            (*deck)["aspect_ratio"] = s(ratio);
            // The title falls back from the deck to the outline and then to the topic, which is
            // known not to be empty, so the deck gets a title in any case.
            QString title = textOf(*deck, "title");
            if (title.trimmed().isEmpty())
                title = textOf(*outline, "title");
            if (title.trimmed().isEmpty())
                title = topic;
            (*deck)["title"] = s(title);

            // Sources and images are resolved first, while the aliases are still in place. Repair
            // comes next, then cleaning, and the validator judges the result: a slide that arrived
            // with seven bullets reaches it with five.
            resolveSlideProvenance(*deck, sources);
            QHash<QString, QString> mediaRefs = resolveMediaRefs(*deck, *outline, images);
            postProcessDeckJson(*deck);
            try {
                sanitizeInjectedDeckInPlace(*deck);
            } catch (const std::exception &e) {
                qWarning().noquote() << "[slides] deck cleaning failed:" << errorMessage(e);
                co_return SlidesGenerationResult::failure(textsFor(lang)->services_slides_content_failed_security_validation());
            }
            const DeckSpec spec = DeckSpec::fromJson(*deck);
            const DeckValidationResult validation = DeckSpecValidator::validate(spec);
            if (!validation.isValid()) {
                qWarning().noquote() << "[slides] generated deck broke the deck rules:" << validation.summary();
                // On the second attempt this feedback goes unused: the loop ends and the
                // quality-gate failure below is returned.
                feedback = hardRuleFeedback(chinese, validation.summary());
                continue;
            }
            int contentSlides = 0;
            int degenerate = 0;
            // Counted after the repair, so slides whose layout was replaced with "bullets" are
            // included.
            for (const Json &slide : (*deck)["slides"]) {
                if (!slide.is_object() || !kContentLayouts.contains(textOf(slide, "layout")))
                    continue;
                ++contentSlides;
                if (isContentDegenerate(slide))
                    ++degenerate;
            }
            // Asks again only if all content slides are bare: with five of six bare the deck is
            // accepted. On the second attempt even a fully title-only deck that is valid is
            // returned instead of an error.
            if (contentSlides > 0 && degenerate == contentSlides && attempt == 0) {
                feedback = titleOnlyFeedback(chinese);
                continue;
            }
            SlidesGenerationResult result;
            result.slideCount = int(spec.slides.size());
            result.deck = OwnedJson(std::move(*deck));
            // The caller passes this map to materializeDeckMedia, since until then the slides'
            // resource ids belong to attachments of the source notes.
            result.mediaRefs = std::move(mediaRefs);
            co_return result;
        }
        co_return SlidesGenerationResult::failure(textsFor(lang)->services_slides_generated_deck_failed_quality_gates());
    } catch (const AiProviderException &e) {
        qWarning().noquote() << "[slides] generation failed:" << AiService::userFacingError(e);
        co_return SlidesGenerationResult::failure(AiService::userFacingError(e));
    } catch (const std::exception &e) {
        qWarning().noquote() << "[slides] generation failed:" << errorMessage(e);
        // The result names just the error's type, for example "generation failed:
        // zd::FormatError"; the message itself goes to the log only.
        co_return SlidesGenerationResult::failure(QStringLiteral("generation failed: ") + typeNameOf(e));
    }
}

} // namespace zd
