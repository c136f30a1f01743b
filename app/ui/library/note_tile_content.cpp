/*
 * Turns a note's metadata, text and the search state into the strings, colours and glyphs of one
 * tile, leaving the drawing to the caller. The paper colour runs through a chain:
 * resolveNotePaperHex picks a text, paperColorFromHex parses it, and leadingFor turns the result
 * into icon and badge colours. Snippets branch in noteSnippet, between a search hit and the
 * resting text. No order of calls is needed. What outlives a call is held in function-local
 * statics: constant tables and patterns, plus two caches without a lock, for time texts and for
 * derived colours.
 */
#include "ui/library/note_tile_content.h"

#include "models/note/note_entry.h"
#include "l10n/app_localizations.h"
#include "theme/theme.h"
#include "ui/library/hct.h"
#include "utils/date_display.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zd {

bool TileGlyph::mirrored(char32_t glyph) {
    return glyph == kindNote || glyph == kindReference;
}

namespace NoteTiles {

// Only the first two letters of the locale choose the language, so "de_AT" and "de_DE" both give
// "de". Each call builds a new object that the caller owns.
std::unique_ptr<AppLocalizations> tileTexts() {
    const QString language = displayLocale().left(2);
    return localizationsOrEnglish(QLocale(language));
}

const QHash<NoteKind, char32_t> &kindIcons() {
    static const QHash<NoteKind, char32_t> icons{
        {NoteKind::Note, TileGlyph::kindNote},         {NoteKind::Task, TileGlyph::kindTask},
        {NoteKind::Project, TileGlyph::kindProject},   {NoteKind::Meeting, TileGlyph::kindMeeting},
        {NoteKind::Reference, TileGlyph::kindReference}, {NoteKind::Journal, TileGlyph::kindJournal},
    };
    return icons;
}

QString titleText(const NoteMeta &meta) {
    const QString t = meta.title.trimmed();
    return t.isEmpty() ? NoteTiles::tileTexts()->ui_library_untitled() : t;
}

bool isCompletedTask(const NoteMeta &meta) {
    return meta.kind == NoteKind::Task && meta.taskStatus == QLatin1String("completed");
}

namespace {

// Replaces the alpha of the copy and does not multiply it, so a colour that was already
// translucent ends at exactly `opacity`.
QColor withOpacity(QColor c, double opacity) {
    c.setAlphaF(float(opacity));
    return c;
}

} // namespace

// Completion outranks the current row for the ink (0.4 instead of 0.95), while the weight follows
// `current` alone: a completed current task is faint but still 500.
TitleStyle titleStyle(const ColorScheme &scheme, bool current, bool completedTask) {
    TitleStyle s;
    s.color = withOpacity(scheme.onSurface, completedTask ? 0.4 : (current ? 0.95 : 0.9));
    s.weight = current ? 500 : 400;
    s.strikeOut = completedTask;
    s.strikeColor = withOpacity(scheme.onSurface, 0.3);
    return s;
}

// `keyword` must already be lower-cased, since only the body is folded here. With a body of 200
// characters and a 5-character keyword found at 100, the cut runs from 40 to 165 and gets an
// ellipsis at both ends; a hit at 20 starts at 0 and gets none in front.
std::optional<QString> firstSnippet(const QString &body, const QString &keyword) {
    if (keyword.isEmpty())
        return std::nullopt;
    const qsizetype i = body.toLower().indexOf(keyword);
    if (i < 0)
        return std::nullopt;
    const qsizetype n = body.size();
    const qsizetype start = std::clamp<qsizetype>(i - 60, 0, n);
    const qsizetype end = std::clamp<qsizetype>(i + keyword.size() + 60, 0, n);
    QString out;
    if (start > 0)
        out += QStringLiteral("…");
    out += body.mid(start, end - start);
    if (end < n)
        out += QStringLiteral("…");
    return out;
}

namespace {

QString firstChars(const QString &text, int count) {
    return text.size() <= count ? text : text.left(count);
}

std::optional<QString> noneWhenEmpty(const QString &text) {
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// The patterns anchored to a line start depend on the newlines, so these are folded into spaces
// only after them; folding first would leave just the first line's marks to match. For example "##
// Plan", then "1. buy `milk`" on the next line, becomes "Plan buy milk". The patterns are static
// so that they are built once and not for each row.
QString stripMarkdown(QString s) {
    using RE = QRegularExpression;
    static const RE heading(QStringLiteral(R"(^#{1,6}\s+)"), RE::MultilineOption);
    static const RE emphasis(QStringLiteral(R"(\*{1,3}|_{1,3})"));
    static const RE strike(QStringLiteral("~~"));
    static const RE code(QStringLiteral("`{1,3}"));
    static const RE bullet(QStringLiteral(R"(^\s*[-*+]\s+)"), RE::MultilineOption);
    static const RE ordered(QStringLiteral(R"(^\s*\d+\.\s+)"), RE::MultilineOption);
    static const RE quote(QStringLiteral(R"(^\s*>\s?)"), RE::MultilineOption);
    static const RE link(QStringLiteral(R"(\[([^\]]*)\]\([^)]*\))"));
    static const RE image(QStringLiteral(R"(!\[([^\]]*)\]\([^)]*\))"));
    static const RE task(QStringLiteral(R"(^\s*-\s*\[[ x]\]\s*)"), RE::MultilineOption);
    static const RE spaces(QStringLiteral(R"(\s+)"));
    s.replace(heading, QString());
    s.replace(emphasis, QString());
    s.replace(strike, QString());
    s.replace(code, QString());
    s.replace(bullet, QString());
    s.replace(ordered, QString());
    s.replace(quote, QString());
    s.replace(link, QStringLiteral("\\1"));
    s.replace(image, QStringLiteral("\\1"));
    s.replace(task, QString());
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    s.replace(spaces, QStringLiteral(" "));
    return s.trimmed();
}

} // namespace

// The order of the tests matters: a note with `hasNp` gives nothing even when indexed text exists,
// while `masked` only bars the body. Indexed text made up of blanks alone also ends in none,
// without falling back to the body.
std::optional<QString> restingSnippet(const NoteEntry &note, const std::optional<QString> &indexedPlainText) {
    if (note.meta().hasNp)
        return std::nullopt;
    if (indexedPlainText && !indexedPlainText->isEmpty()) {
        static const QRegularExpression spaces(QStringLiteral(R"(\s+)"));
        QString t = *indexedPlainText;
        t.replace(spaces, QStringLiteral(" "));
        return noneWhenEmpty(firstChars(t.trimmed(), 80));
    }
    const QString body = note.body().trimmed();
    if (body.isEmpty() || note.masked())
        return std::nullopt;
    return noneWhenEmpty(firstChars(stripMarkdown(body), 80));
}

// The hit is looked for in the raw body, Markdown marks included; only the resting snippet is
// stripped. When the body has no hit, the derived snippet is passed on as given, so it may be none
// or empty.
std::optional<QString> noteSnippet(const NoteEntry &note, bool searching, const QString &keyword,
                                   const std::optional<QString> &derivedSnippet,
                                   const std::optional<QString> &indexedPlainText) {
    if (!searching)
        return restingSnippet(note, indexedPlainText);
    const std::optional<QString> hit = firstSnippet(note.body(), keyword);
    if (hit && !hit->isEmpty())
        return hit;
    return derivedSnippet;
}

// Each search resumes behind the previous hit, so "aa" in "aaaa" gives the runs 0–2 and 2–4 and
// not one at 1. The blank test also guarantees a needle of at least one character, without which
// `from` would not advance.
QList<HitRun> highlightRuns(const QString &text, const QString &searchText) {
    QList<HitRun> runs;
    if (searchText.trimmed().isEmpty())
        return runs;
    const QString needle = searchText.toLower();
    const QString hay = text.toLower();
    // Lower-casing can change lengths; hits are then only taken where the lengths agree.
    if (hay.size() != text.size())
        return runs;
    qsizetype from = 0;
    while (from <= hay.size()) {
        const qsizetype i = hay.indexOf(needle, from);
        if (i < 0)
            break;
        runs.append({int(i), int(needle.size())});
        from = i + needle.size();
    }
    return runs;
}

// Compares whole names, case included, against both languages at once, so the result does not
// depend on the display locale.
bool isDateFilterLabel(const QString &name) {
    static const QStringList labels{
        QStringLiteral("全部日期"), QStringLiteral("某日"),       QStringLiteral("选择区间"),
        QStringLiteral("今天"),     QStringLiteral("本月"),       QStringLiteral("All Dates"),
        QStringLiteral("Select Day"), QStringLiteral("Select Range"), QStringLiteral("Today"),
        QStringLiteral("This Month"),
    };
    return labels.contains(name);
}

TagChips tagChips(const QStringList &tagNames, const std::optional<QString> &hideTag, bool showTags) {
    TagChips out;
    if (!showTags)
        return out;
    for (const QString &t : tagNames) {
        // Skipped names are left out before counting, so they use up none of the three places and
        // do not raise the hidden count. Five ordinary tags give three shown and a count of 2.
        if ((hideTag && t == *hideTag) || isDateFilterLabel(t))
            continue;
        if (out.shown.size() < 3)
            out.shown << t;
        else
            ++out.hiddenCount;
    }
    return out;
}

// Both times are made local before their dates are compared, so "today" means the user's calendar
// day and not the UTC day.
QString absoluteTime(const QDateTime &time, const QDateTime &now) {
    const QDateTime local = time.toLocalTime();
    if (local.date() == now.toLocalTime().date())
        return timeText(local);
    return shortDateText(local, now.toLocalTime());
}

// The returned reference points into the cache. A later call may clear the table or make it grow,
// so use or copy the text before asking for another one.
const QString &absoluteTimeOfMs(qint64 timeMs, const QDateTime &now) {
    struct DayTexts {
        QDate day;
        int offsetSeconds = 0;
        QString locale;
        QHash<qint64, QString> texts;
    };
    static DayTexts cache;
    // The rows of one paint ask at one instant: its local time is worked out once (each
    // conversion looks the system's time zone up again).
    static qint64 lastNowMs = std::numeric_limits<qint64>::min();
    static QDateTime localNow;
    static QDate day;
    static int offset = 0;
    // The starting value of `lastNowMs` makes the first call work out the local time. The locale
    // is read outside this block because it can change while the instant stays the same.
    if (const qint64 nowMs = now.toMSecsSinceEpoch(); nowMs != lastNowMs) {
        localNow = now.toLocalTime();
        day = localNow.date();
        offset = localNow.offsetFromUtc();
        lastNowMs = nowMs;
    }
    QString locale = displayLocale();
    // The cached texts hold for one day, offset and locale together. If any of them differs all
    // texts go, since a time shown as "today" must become a date after midnight.
    if (day != cache.day || offset != cache.offsetSeconds || locale != cache.locale) {
        cache.texts.clear();
        cache.day = day;
        cache.offsetSeconds = offset;
        cache.locale = std::move(locale);
    }
    auto it = cache.texts.find(timeMs);
    if (it == cache.texts.end()) {
        // Bounded all the same: a day of scrolling through a huge vault keeps little.
        if (cache.texts.size() >= 200'000)
            cache.texts.clear();
        it = cache.texts.insert(timeMs, absoluteTime(QDateTime::fromMSecsSinceEpoch(timeMs), localNow));
    }
    return *it;
}

// The first source that has an entry ends the search, and its text is not checked for being a
// readable colour. A kind theme that is no object, or whose paper_color is no string, is passed
// over in favour of the editor setting.
std::optional<QString> resolveNotePaperHex(const NoteEntry &note, const QHash<QString, QString> &styleHints,
                                           const AppSettings &settings) {
    const NoteMeta &meta = note.meta();
    if (meta.styleOverride && meta.styleOverride->paperColorHex)
        return meta.styleOverride->paperColorHex;
    // The id is cut from the file name only when there are hints to look it up in.
    if (!styleHints.isEmpty()) {
        if (const auto it = styleHints.constFind(NoteEntry::idFromFile(note.file())); it != styleHints.cend())
            return *it;
    }
    if (const auto it = settings.kindThemes.constFind(noteKindName(meta.kind)); it != settings.kindThemes.cend()) {
        const Json &theme = it->get();
        if (theme.is_object()) {
            const auto pc = theme.find("paper_color");
            if (pc != theme.end() && pc->is_string())
                return QString::fromStdString(pc->get<std::string>());
        }
    }
    return settings.editorPaperColorHex;
}

// The first character is dropped unread. "#112233" becomes FF112233, which is opaque; "#80112233"
// becomes FF80112233, and the mask keeps the low 32 bits, 80112233, so the text's own alpha wins.
std::optional<QColor> paperColorFromHex(const QString &hex) {
    if (hex.size() < 2)
        return std::nullopt;
    bool ok = false;
    const quint64 v = (QStringLiteral("FF") + hex.mid(1)).toULongLong(&ok, 16);
    if (!ok)
        return std::nullopt;
    return QColor::fromRgba(QRgb(v & 0xFFFFFFFFu));
}

namespace {

// Papers with a chroma below 3 count as grey: `out` keeps its default hue and chroma and only the
// tone is set. A factor of exactly 0.5 selects the formula with 12 added, so paper chroma 20 gives
// 22 for icons, while the badge factor 0.3 gives 6; both are then clamped to lo..hi.
QColor derived(const QColor &paper, bool dark, double chromaFactor, double lo, double hi, double toneDark,
               double toneLight) {
    const Hct p = Hct::fromColor(paper);
    Hct out;
    if (p.chroma >= 3.0) {
        out.hue = p.hue;
        out.chroma = std::clamp(chromaFactor == 0.5 ? 0.5 * p.chroma + 12.0 : chromaFactor * p.chroma, lo, hi);
    }
    out.tone = dark ? toneDark : toneLight;
    return out.toColor();
}

// Papers are few and the solve is not cheap: colours are kept by paper, theme and use
// (tiles are painted on the main thread only).
QColor cachedDerived(const QColor &paper, bool dark, bool badge) {
    static QHash<quint64, QColor> cache;
    // The 32 colour bits move up by two to make room for the theme and use flags, so no two
    // combinations share a key.
    const quint64 key = (quint64(paper.rgba()) << 2) | (dark ? 2u : 0u) | (badge ? 1u : 0u);
    if (const auto it = cache.constFind(key); it != cache.cend())
        return *it;
    const QColor c = badge ? derived(paper, dark, 0.3, 4.0, 12.0, 15.0, 93.0) : derived(paper, dark, 0.5, 16.0, 36.0, 72.0, 52.0);
    if (cache.size() > 4096)
        cache.clear();
    cache.insert(key, c);
    return c;
}

} // namespace

QColor deriveIconColor(const QColor &paper, bool dark) {
    return cachedDerived(paper, dark, false);
}

QColor deriveBadgeBg(const QColor &paper, bool dark) {
    return cachedDerived(paper, dark, true);
}

// A deck outranks its kind, and a kind absent from the map gets the note glyph.
char32_t titleTileGlyph(const NoteMeta &meta) {
    if (meta.isDeck)
        return TileGlyph::slideDeck;
    return kindIcons().value(meta.kind, TileGlyph::kindNote);
}

// A status colour beats the paper colour, which beats the neutral ink. Any status other than the
// two named gets the open glyph without a status colour, so that task still takes its colours from
// the paper. A task with no status at all shows its kind glyph.
Leading leadingFor(const NoteMeta &meta, const ColorScheme &scheme, const std::optional<QColor> &paper) {
    Leading l;
    if (meta.kind == NoteKind::Task && meta.taskStatus) {
        if (*meta.taskStatus == QLatin1String("in_progress")) {
            l.glyph = TileGlyph::taskInProgress;
            l.statusColor = scheme.primary;
        } else if (*meta.taskStatus == QLatin1String("completed")) {
            l.glyph = TileGlyph::taskCompleted;
            l.filled = true;
            l.statusColor = scheme.tertiary.isValid() ? scheme.tertiary : scheme.secondary;
        } else {
            l.glyph = TileGlyph::taskOpen;
        }
    } else {
        l.glyph = titleTileGlyph(meta);
    }
    if (l.statusColor) {
        l.glyphColor = *l.statusColor;
        l.circleColor = withOpacity(*l.statusColor, 0.1);
    } else if (paper) {
        l.glyphColor = deriveIconColor(*paper, scheme.isDark());
        l.circleColor = deriveBadgeBg(*paper, scheme.isDark());
    } else {
        l.glyphColor = withOpacity(scheme.onSurface, 0.55);
        l.circleColor = withOpacity(scheme.onSurface, 0.06);
    }
    return l;
}

// The states do not add up: the first that holds decides, so a row both current and selected gets
// 0.10 and not 0.12.
QColor rowFill(const ColorScheme &scheme, bool flashed, bool current, bool selected) {
    double opacity = 0;
    if (flashed)
        opacity = 0.25;
    else if (current)
        opacity = 0.10;
    else if (selected)
        opacity = 0.12;
    else
        return Qt::transparent;
    return Theme::tintSafeFill(scheme, withOpacity(scheme.primary, opacity));
}

// For example 0.125 becomes 12.5 and then 13. Nothing is clamped, so a score above 1 gives more
// than 100.
int scorePercent(double score) {
    return int(std::round(score * 100.0));
}

} // namespace NoteTiles

} // namespace zd
