// The MCP slide deck tools: "inject_slides" stores a deck an outside client designed
// (cleaned, checked, then written); "generate_slides" has the deck generation write one from
// a topic and the user's notes and appends it to a note or makes a new deck note.
//
// A note open in an editor is written the safe way round: its pending save is flushed first,
// the document is read, changed and written under the note's write lock (no editor save can
// land between the read and the write), and its editors load the result afterwards.
#include "services/agent_api/agent_api_controller.h"

#include "models/canvas/canvas_injection.h"
#include "models/slides/deck_document.h"
#include "models/slides/deck_record.h"
#include "models/slides/deck_sanitize.h"
#include "models/slides/deck_validator.h"
#include "services/slides/slides_generation_service.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QDebug>
#include <QRegularExpression>

#include <chrono>
#include <cmath>
#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

namespace zd {

namespace {

// The limit is inclusive: 200 slides pass and 201 are refused. Only mcpInjectSlides applies it,
// and it counts the slides as the client sent them, before any cleaning work is spent on them.
constexpr int kMaxInjectedSlides = 200;

// Refusals are ordinary return values, not exceptions: the caller gets an object with the message
// under "error" and an HTTP-style number under "status". Methods here co_return it directly, so
// nothing after the refusal runs.
Json refusal(const QString &error, int status) { return Json{{"error", toStd(error)}, {"status", status}}; }

// A note id a client may name: 1 to 128 ASCII letters, digits, "_" or "-".
qint64 nowMicros() {
    using namespace std::chrono;
    // Wall clock time, so it can jump when the system time is set. 1.5 seconds after the epoch
    // gives 1500000 here and 1500 from nowMillis(). Both return qint64, so swapping them in a call
    // compiles without a warning.
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}
qint64 nowMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The short name of an error's type ("FormatError").
QString kindOf(const std::exception &e) {
    int status = 0;
    // Passing a null buffer makes __cxa_demangle allocate the result with malloc, which is why it
    // is released with std::free and not delete. On failure the pointer is null, the raw type name
    // is used instead, and freeing null does nothing.
    char *readable = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    QString name = status == 0 && readable ? QString::fromUtf8(readable) : QString::fromUtf8(typeid(e).name());
    std::free(readable);
    // Cuts after the last "::", so "zd::FormatError" (last "::" at index 2) becomes mid(4),
    // "FormatError". A name without a namespace is returned whole.
    const qsizetype colon = name.lastIndexOf(QStringLiteral("::"));
    return colon < 0 ? name : name.mid(colon + 2);
}

// An optional text argument; absent or null gives none, any other type fails the call.
std::optional<QString> textArg(const Json &args, const char *key) {
    const auto it = args.find(key);
    // The end() test has to come first, since reading through an end iterator is undefined.
    if (it == args.end() || it->is_null())
        return std::nullopt;
    // The exception is not turned into a refusal in this file: mcpGenerateSlides reads its
    // arguments outside its try block, so a wrong type leaves that method as a FormatError.
    if (!it->is_string())
        throw FormatError(QStringLiteral("\"%1\" must be a string").arg(QLatin1String(key)));
    return fromStd(it->get<std::string>());
}

// An optional list of texts; absent or null gives an empty list, any other shape fails.
QStringList textListArg(const Json &args, const char *key) {
    const auto it = args.find(key);
    if (it == args.end() || it->is_null())
        return {};
    if (!it->is_array())
        throw FormatError(QStringLiteral("\"%1\" must be an array of strings").arg(QLatin1String(key)));
    QStringList out;
    // One entry of the wrong type fails the whole list rather than being dropped, so a client
    // never gets a result built from part of its list. Empty texts are kept as they are.
    for (const Json &v : *it) {
        if (!v.is_string())
            throw FormatError(QStringLiteral("\"%1\" must be an array of strings").arg(QLatin1String(key)));
        out.append(fromStd(v.get<std::string>()));
    }
    return out;
}

// A text argument read loosely: anything but a text counts as empty.
QString looseText(const Json &args, const char *key) {
    // The lenient counterpart of textArg: a number, null or missing key gives an empty text and no
    // exception. Callers must therefore decide themselves what empty means.
    const auto it = args.find(key);
    return it != args.end() && it->is_string() ? fromStd(it->get<std::string>()) : QString();
}

} // namespace

QCoro::Task<Json> AgentApiController::mcpInjectSlides(Json args) {
    // Checked before the arguments are looked at, so a client without the permission learns
    // nothing about whether its input was well formed.
    if (auto denied = checkModifyPermission())
        co_return std::move(*denied);
    // Arguments of another shape become an empty object, so the lookups below end in the usual
    // refusals for missing values.
    if (!args.is_object())
        args = Json::object();
    const QString noteId = looseText(args, "noteId").trimmed();
    if (!isValidInjectCanvasNoteId(noteId))
        co_return refusal(QStringLiteral("Invalid noteId format"), 400);
    const auto given = args.find("deckData");
    if (given == args.end() || !given->is_object())
        co_return refusal(QStringLiteral("deckData must be an object"), 400);
    // A copy of its own, because the cleaning below edits the deck in place and this same object
    // is later written into the note.
    Json deck = *given;
    const auto slides = deck.find("slides");
    if (slides == deck.end() || !slides->is_array())
        co_return refusal(QStringLiteral("deckData.slides must be an array"), 400);
    // Taken from the deck as sent, and reported back in the answer. The iterator "slides" points
    // into "deck" and must not be used once the cleaning has changed it.
    const int slideCount = int(slides->size());
    if (slideCount > kMaxInjectedSlides)
        co_return refusal(QStringLiteral("Too many slides: %1 (max %2)").arg(slideCount).arg(kMaxInjectedSlides), 400);
    // A missing or non-text appendMode means "append", but a text must match one of the two names
    // exactly: 5 appends, while "Append" is refused.
    const auto modeIt = args.find("appendMode");
    const QString modeText = modeIt != args.end() && modeIt->is_string() ? fromStd(modeIt->get<std::string>())
                                                                        : QStringLiteral("append");
    if (modeText != QLatin1String("append") && modeText != QLatin1String("replace_decks"))
        co_return refusal(QStringLiteral("Invalid appendMode"), 400);
    const DeckInjectMode mode =
        modeText == QLatin1String("replace_decks") ? DeckInjectMode::replaceDecks : DeckInjectMode::append;

    std::optional<QString> cleaningFailure;
    try {
        // Cleaning comes before the checks so that they judge the content that will be stored, not
        // what was sent. The full error goes to the log; the client is told only the kind of
        // exception.
        sanitizeInjectedDeckInPlace(deck);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AgentAPI] inject_slides: deck cleaning failed: " + errorMessage(e);
        cleaningFailure = kindOf(e);
    }
    if (cleaningFailure)
        co_return refusal(QStringLiteral("deckData failed security validation: ") + *cleaningFailure, 400);
    // The optional is tested for presence, not value, so a bad first slide (index 0) is refused
    // too and named as slides[0].
    if (const std::optional<int> bad = firstInvalidRawDeckMediaResourceId(deck))
        co_return refusal(QStringLiteral("deckData failed validation: slides[%1].media.resource_id is not a valid "
                                         "resource id")
                              .arg(*bad),
                          400);
    // The typed spec exists only for this check. What gets written is the JSON in "deck", so a
    // change made to the spec here would not reach the note.
    const DeckValidationResult validation = DeckSpecValidator::validate(DeckSpec::fromJson(deck));
    if (!validation.isValid())
        co_return refusal(QStringLiteral("deckData failed validation: ") + validation.summary(), 400);
    // Runs before the flush and the lock, so a denied note is neither saved, read nor locked on
    // behalf of this call.
    if (auto hidden = agentWriteDenied(noteId))
        co_return std::move(*hidden);

    // Must come before the read below: otherwise the document read would lack what the user just
    // typed, and the reload at the end would bring up a note without it.
    co_await m_host->flushNoteEditors(noteId);

    // The body reports through these locals, which it captures by reference. That holds because
    // this coroutine awaits the locked call to its end, so its frame outlives the body.
    bool found = false;
    bool written = false;
    DeckInjection injection;
    // Read, change and write as one step under the note's lock; a read that fails (a note
    // needing its password, a malformed document) fails the call.
    std::function<QCoro::Task<void>()> body = [this, noteId, &deck, mode, &found, &written,
                                               &injection]() -> QCoro::Task<void> {
        std::optional<Json> document = co_await m_host->readPrimaryJson(noteId);
        // No document leaves "found" false, which becomes the 404 below.
        if (!document)
            co_return;
        found = true;
        injection = injectDeckIntoPrimaryJson(*document, deck, mode, nowMicros(), nowMillis());
        // Only a failing write is caught here and becomes the 500 below. An exception from the
        // read or from the injection passes through the lock call and out of this method.
        try {
            co_await m_host->writeDeckDocument(noteId, std::move(*document));
            written = true;
        } catch (const std::exception &e) {
            qWarning().noquote() << "[AgentAPI] inject_slides: write of " + noteId + " failed: " + errorMessage(e);
        }
    };
    co_await m_host->withNoteWriteLock(noteId, std::move(body));
    // "found" must be tested first: for a missing note "written" is false as well, and the other
    // order would answer 500 instead of 404.
    if (!found)
        co_return refusal(QStringLiteral("Note not found"), 404);
    if (!written)
        co_return refusal(QStringLiteral("Failed to write Primary JSON"), 500);
    // Reached only after a successful write and after the locked call has returned, so editors
    // load the stored deck and no failed call is announced or audited as a 200.
    co_await m_host->reloadNoteEditors(noteId);
    m_host->onNoteUpdated(noteId);
    logAudit(QStringLiteral("POST"), QStringLiteral("/mcp/inject_slides"), 200, noteId, QStringLiteral("inject_slides"));
    Json out = Json::object();
    out["noteId"] = toStd(noteId);
    out["blockId"] = toStd(injection.blockId);
    out["slideCount"] = slideCount;
    out["replacedCount"] = injection.replacedCount;
    co_return out;
}

QCoro::Task<Json> AgentApiController::mcpGenerateSlides(Json args) {
    if (auto denied = checkModifyPermission())
        co_return std::move(*denied);
    if (!args.is_object())
        args = Json::object();
    // The host's own service is preferred, with the shared instance as the fallback. The later
    // generate and materializeDeckMedia calls go through this same reference.
    SlidesGenerationService &generation = m_host->slides() ? *m_host->slides() : SlidesGenerationService::instance();
    // Tested before the topic, so without a provider even a call with no topic gets 503, not 400.
    if (!generation.providerConfigured())
        co_return refusal(QStringLiteral("AI provider is not configured"), 503);
    const QString topic = textArg(args, "topic").value_or(QString()).trimmed();
    if (topic.isEmpty())
        co_return refusal(QStringLiteral("topic is required"), 400);
    // A target that is no text, or only blanks, means a new deck note.
    const QString targetId = looseText(args, "noteId").trimmed();
    if (!targetId.isEmpty() && !isValidInjectCanvasNoteId(targetId))
        co_return refusal(QStringLiteral("Invalid noteId format"), 400);
    // The target is checked before the generation, so a denied note does not cost a provider run.
    if (!targetId.isEmpty())
        if (auto hidden = agentWriteDenied(targetId))
            co_return std::move(*hidden);

    const QStringList noteIds = textListArg(args, "noteIds");
    const QString searchQuery = textArg(args, "searchQuery").value_or(QString());
    const QStringList tags = textListArg(args, "tags");
    std::optional<int> slideCount;
    // A fraction is cut toward zero (7.9 gives 7, -2.5 gives -2). A text such as "8" is not a
    // number and leaves the count unset, the same as leaving it out.
    if (const auto c = args.find("slideCount"); c != args.end() && c->is_number()) {
        const double whole = std::trunc(c->get<double>());
        // Converting a double outside the int range is undefined, so the value is clamped first:
        // 1e12 becomes 1000000. The bounds serve the conversion only and are not the 4-30 range
        // named in the tool's schema.
        if (std::isfinite(whole))
            slideCount = int(std::clamp(whole, -1'000'000.0, 1'000'000.0));
    }
    const QString audience = textArg(args, "audience").value_or(QString());
    // The defaults replace a missing or null argument only; an empty text counts as given and is
    // passed on empty.
    const QString theme = textArg(args, "theme").value_or(QStringLiteral("editorial"));
    const QString aspectRatio = textArg(args, "aspectRatio").value_or(QStringLiteral("16:9"));
    const QString locale = textArg(args, "locale").value_or(QStringLiteral("en"));

    // Several neighbouring parameters are texts or text lists, so a swapped pair would still
    // compile. Check the order against the declaration when changing this call.
    SlidesGenerationResult generated = co_await generation.generate(aspectRatio, audience, locale, noteIds,
                                                                     AiReader::externalAgent, searchQuery, slideCount,
                                                                     tags, theme, topic);
    // An error wins even when a deck came with it, so a partly failed generation is never stored.
    if (!generated.deck || generated.error)
        co_return refusal(generated.error.value_or(QStringLiteral("generation failed")), 502);
    Json deck = generated.deck->get();
    QString title;
    // A missing, non-text or blank deck title falls back to the topic, which is known to be
    // non-empty here.
    if (const auto t = deck.find("title"); t != deck.end() && t->is_string())
        title = fromStd(t->get<std::string>()).trimmed();
    if (title.isEmpty())
        title = topic;

    Json out = Json::object();
    bool notFound = false;
    bool failed = false;
    try {
        if (!targetId.isEmpty()) {
            // Flushed after the generation, not before it, so edits made while the deck was being
            // written are in the note before it is read.
            co_await m_host->flushNoteEditors(targetId);
            // This read only settles that the note exists before images are copied for it. Its
            // content is not used for the write.
            const std::optional<Json> existing = co_await m_host->readPrimaryJson(targetId);
            if (!existing) {
                notFound = true;
            } else {
                // The media step works on "deck" itself, so it must finish before the injection
                // copies the deck into the document. It stays outside the lock, which is then held
                // only for the read, the change and the write.
                if (!generated.mediaRefs.isEmpty())
                    co_await generation.materializeDeckMedia(deck, targetId, generated.mediaRefs);
                DeckInjection injection;
                std::function<QCoro::Task<void>()> body = [this, targetId, &deck, &notFound,
                                                           &injection]() -> QCoro::Task<void> {
                    // Read again under the lock, because the note may have changed or gone while
                    // the images were copied; injecting into the earlier copy would overwrite such
                    // changes.
                    std::optional<Json> document = co_await m_host->readPrimaryJson(targetId);
                    if (!document) {
                        notFound = true;
                        co_return;
                    }
                    injection = injectDeckIntoPrimaryJson(*document, deck, DeckInjectMode::append, nowMicros(),
                                                          nowMillis());
                    // Unlike in mcpInjectSlides, a failed write is not caught in the body. It
                    // leaves through the lock call to the catch below, which skips the reload and
                    // the audit entry and ends in a 500.
                    co_await m_host->writeDeckDocument(targetId, std::move(*document));
                };
                co_await m_host->withNoteWriteLock(targetId, std::move(body));
                if (!notFound) {
                    co_await m_host->reloadNoteEditors(targetId);
                    m_host->onNoteUpdated(targetId);
                    logAudit(QStringLiteral("POST"), QStringLiteral("/mcp/generate_slides"), 200, targetId,
                             QStringLiteral("generate_slides"));
                    out["noteId"] = toStd(targetId);
                    out["blockId"] = toStd(injection.blockId);
                    out["slideCount"] = generated.slideCount;
                    out["title"] = toStd(title);
                }
            }
        } else {
            // The note has to exist first, since the image copies are made for its id. With images
            // the deck is therefore stored twice: once here and once more after
            // materializeDeckMedia has worked on it.
            const QString newId = co_await m_host->createDeckNote(deck, title);
            if (!generated.mediaRefs.isEmpty()) {
                co_await generation.materializeDeckMedia(deck, newId, generated.mediaRefs);
                const bool updated = co_await m_host->updateDeckData(deck, newId);
                // A false result is turned into an exception so that it takes the same path to the
                // log and the 500 as a write that throws.
                if (!updated)
                    throw IoError(QStringLiteral("the deck with its copied images was not stored"));
            }
            // The library learns of the new note from the endpoint, as after every write tool.
            logAudit(QStringLiteral("POST"), QStringLiteral("/mcp/generate_slides"), 200, newId,
                     QStringLiteral("generate_slides"));
            out["noteId"] = toStd(newId);
            // Only a new note's answer carries "created"; an answer for an existing target carries
            // "blockId" instead.
            out["created"] = true;
            out["slideCount"] = generated.slideCount;
            out["title"] = toStd(title);
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AgentAPI] generate_slides: writing the deck failed: " + errorMessage(e);
        failed = true;
    }
    // Both flags are read after the try block, so "out" is returned only when the deck was stored.
    if (failed)
        co_return refusal(QStringLiteral("Failed to write deck"), 500);
    if (notFound)
        co_return refusal(QStringLiteral("Note not found"), 404);
    co_return out;
}

} // namespace zd
