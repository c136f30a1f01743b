/*
 * Turns JSON block lists into one widget column, entry by entry. GuideBodyRenderer::render tests
 * an entry's "when" against GuideBuildFacts, finds its kind, and hands the value to block(), which
 * picks the matching GuideBlocks builder. Texts pass through GuidePlaceholders on the way, so the
 * builders receive finished strings. The JSON is read leniently: a missing or mistyped field
 * becomes an empty text, a zero icon or a default instead of an error. A renderer changes none of
 * its members while rendering, so one object can render several lists.
 */
#include "ui/user_guide/guide_body.h"

#include "core/channel/distribution_channel.h"
#include "core/diagnostics/diagnostic_log.h"
#include "services/demo_vault/demo_vault_installer.h"
#include "ui/user_guide/guide_blocks.h"
#include "ui/user_guide/guide_content.h"

#include <QVBoxLayout>
#include <QWidget>

#include <optional>

namespace zd {

namespace {

using nlohmann::json;

// The names guideChannelName tries in this order. They are also the names a "channel_<name>"
// condition can match, so a channel left out here cannot be addressed by the content.
const char *const kGuideChannelNames[] = {"global", "sc", "play", "student", "edu", "enterprise"};

// Inverts distributionChannelFromName by trying the known names until one maps back to the
// channel. With no match the result is empty, and then no "channel_<name>" condition that names a
// channel holds.
QString guideChannelName(DistributionChannel channel) {
    for (const char *name : kGuideChannelNames)
        if (distributionChannelFromName(QString::fromLatin1(name)) == channel)
            return QString::fromLatin1(name);
    return QString();
}

// Icons are written as hexadecimal code points: "E8B6" becomes 0xE8B6, which is 59574. A value
// that is no string, or a string that is no hex number, gives 0.
char32_t guideIconOf(const json &value) {
    return value.is_string() ? char32_t(QString::fromStdString(value.get<std::string>()).toUInt(nullptr, 16)) : 0;
}

// Lets callers read nested fields without checking each step. The shared null value stands for a
// missing key and for a parent that is no object, and it is static because a reference to it is
// returned. A found reference points into the given object and is valid only as long as that
// object.
const json &guideField(const json &object, const char *key) {
    static const json none;
    if (!object.is_object())
        return none;
    const auto it = object.find(key);
    return it == object.end() ? none : *it;
}

// The one block kind of an entry (its key other than "when").
std::optional<std::pair<QString, const json *>> guideKindOf(const json &entry) {
    if (!entry.is_object())
        return std::nullopt;
    // Holds the first key that is not "when"; a second one makes the entry ambiguous. {"when":
    // "ink_android", "tip": "x"} gives "tip", while {"tip": "x", "gap": 4} and an entry with only
    // "when" give nothing. The pointer refers into the entry, which must outlive the result.
    std::optional<std::pair<QString, const json *>> out;
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        if (it.key() == "when")
            continue;
        if (out)
            return std::nullopt;
        out = std::make_pair(QString::fromStdString(it.key()), &it.value());
    }
    return out;
}

} // namespace

// Reads the facts from the build's channel settings. Ink on Android counts as present on every
// channel but sc.
GuideBuildFacts GuideBuildFacts::current() {
    GuideBuildFacts facts;
    facts.languageLocked = kLanguageLocked();
    facts.inkAndroid = kChannel() != DistributionChannel::sc;
    facts.channel = guideChannelName(kChannel());
    return facts;
}

bool GuideBuildFacts::holds(const QString &fact) const {
    // Strips the prefix and inverts the rest, so "not_channel_sc" on the play channel tests
    // "channel_sc", gets false and returns true. An unknown name is false by itself and therefore
    // true behind "not_".
    if (fact.startsWith(QLatin1String("not_")))
        return !holds(fact.mid(4));
    if (fact == QLatin1String("language_locked"))
        return languageLocked;
    if (fact == QLatin1String("ink_android"))
        return inkAndroid;
    if (fact.startsWith(QLatin1String("channel_")))
        return fact.mid(8) == channel;
    return false;
}

// The app name is taken from the English page texts even when the guide is shown in Chinese.
GuidePlaceholders GuidePlaceholders::current(const GuideContent &content) {
    return GuidePlaceholders{kDemoVaultRecoveryKey(), content.pageText(false, "app_name")};
}

// Copies the text in a single pass, so braces inside an inserted value are not expanded again.
// "{{{app_name}}}" yields one literal brace, the name, and one literal brace. An unknown name or
// an unclosed brace is copied as it stands.
QString GuidePlaceholders::apply(const QString &text) const {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Doubled braces are tested before placeholders; otherwise "{{app_name}}" could not be
        // written as literal text.
        if ((c == QLatin1Char('{') || c == QLatin1Char('}')) && i + 1 < text.size() && text[i + 1] == c) {
            out += c;
            ++i;
            continue;
        }
        if (c == QLatin1Char('{')) {
            const qsizetype end = text.indexOf(QLatin1Char('}'), i + 1);
            if (end > i) {
                const QStringView name = QStringView(text).mid(i + 1, end - i - 1);
                if (name == QLatin1String("demo_vault_recovery_key")) {
                    out += demoVaultRecoveryKey;
                    // Leaves i on the closing brace, and the loop's own step then moves past it.
                    i = end;
                    continue;
                }
                if (name == QLatin1String("app_name")) {
                    out += appName;
                    i = end;
                    continue;
                }
            }
        }
        out += c;
    }
    return out;
}

GuideBodyRenderer::GuideBodyRenderer(const GuideContent &content, const ColorScheme &scheme, bool dark, bool chinese,
                                     GuideBuildFacts facts, GuidePlaceholders placeholders)
    : m_content(content), m_scheme(scheme), m_dark(dark), m_chinese(chinese), m_facts(std::move(facts)),
      m_placeholders(std::move(placeholders)) {}

QString GuideBodyRenderer::text(const json &value) const {
    return value.is_string() ? m_placeholders.apply(QString::fromStdString(value.get<std::string>())) : QString();
}

// Returns a column even when the blocks are no array, so a caller can use the result without a
// null check. The column has no parent yet; the caller has to place or delete it.
QWidget *GuideBodyRenderer::render(const json &blocks) const {
    auto *column = new QWidget();
    column->setObjectName(QStringLiteral("guideBody"));
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // An explicit gap waits here for the next block that is really shown. Skipped and unreadable
    // entries leave it waiting, a second gap replaces the first, and one at the end of the list
    // has no effect.
    std::optional<int> pendingGap;
    bool first = true;
    if (!blocks.is_array())
        return column;
    for (const json &entry : blocks) {
        const json &when = guideField(entry, "when");
        // Tested before the kind, so a block meant for another build is passed over without a log
        // entry. A "when" that is no string is ignored and the block is shown.
        if (when.is_string() && !m_facts.holds(QString::fromStdString(when.get<std::string>())))
            continue;
        const auto kind = guideKindOf(entry);
        if (!kind) {
            DiagnosticLog::instance().record(QStringLiteral("[UserGuide] a block with no single kind is left out"));
            continue;
        }
        if (kind->first == QLatin1String("gap")) {
            if (kind->second->is_number())
                pendingGap = int(kind->second->get<double>());
            continue;
        }
        QWidget *widget = block(kind->first, *kind->second);
        if (!widget) {
            DiagnosticLog::instance().record(QStringLiteral("[UserGuide] block \"%1\" not understood").arg(kind->first));
            continue;
        }
        const bool wide = kind->first == QLatin1String("heading") || kind->first == QLatin1String("feature");
        // An explicit gap wins, even before the first block. Paragraph, heading, tip, {"gap": 4},
        // tip are thus preceded by 0, 20, 8 and 4 pixels.
        const int gap = pendingGap ? *pendingGap : (first ? 0 : (wide ? kHeadingGap : kDefaultGap));
        if (gap > 0)
            layout->addSpacing(gap);
        pendingGap.reset();
        first = false;
        widget->setParent(column);
        layout->addWidget(widget);
    }
    return column;
}

// Chooses the builder by kind and returns null for an unknown one, which render() logs and leaves
// out. A new kind needs a branch here; the facts, gaps and logging around it are handled by
// render().
QWidget *GuideBodyRenderer::block(const QString &kind, const json &v) const {
    const ColorScheme &s = m_scheme;
    const auto texts = [this](const json &list) {
        QStringList out;
        // An item that is no string becomes an empty text, so the list keeps its length. Anything
        // but an array gives an empty list.
        if (list.is_array())
            for (const json &item : list)
                out.append(text(item));
        return out;
    };
    if (kind == QLatin1String("paragraph"))
        return GuideBlocks::buildParagraph(text(v), s);
    if (kind == QLatin1String("tip"))
        return GuideBlocks::buildTip(text(v), s);
    if (kind == QLatin1String("warning"))
        return GuideBlocks::buildWarningBox(text(v), s);
    if (kind == QLatin1String("info"))
        return GuideBlocks::buildInfoBox(text(guideField(v, "text")), s, guideIconOf(guideField(v, "icon")),
                                         text(guideField(v, "title")));
    if (kind == QLatin1String("bullets"))
        return GuideBlocks::buildBulletList(texts(v), s);
    if (kind == QLatin1String("steps"))
        return GuideBlocks::buildStepList(texts(v), s);
    if (kind == QLatin1String("feature")) {
        // An absent example is passed as no value, which differs from an example that is an empty
        // string.
        const json &example = guideField(v, "example");
        return GuideBlocks::buildFeatureCard(s, text(guideField(v, "text")), guideIconOf(guideField(v, "icon")),
                                             text(guideField(v, "title")),
                                             example.is_string() ? std::optional<QString>(text(example)) : std::nullopt);
    }
    if (kind == QLatin1String("security"))
        return GuideBlocks::buildSecurityCard(s, text(guideField(v, "text")), guideIconOf(guideField(v, "icon")),
                                              text(guideField(v, "title")));
    if (kind == QLatin1String("key"))
        return GuideBlocks::buildKeyRow(text(guideField(v, "label")), text(guideField(v, "value")), s, m_dark);
    if (kind == QLatin1String("shortcut"))
        return GuideBlocks::buildShortcutRow(text(guideField(v, "keys")), text(guideField(v, "action")), s, m_dark);
    if (kind == QLatin1String("shortcuts")) {
        QList<QPair<QString, QString>> rows;
        if (v.is_array())
            for (const json &row : v)
                rows.append({text(guideField(row, "keys")), text(guideField(row, "action"))});
        return GuideBlocks::buildShortcutTable(rows, s, m_dark);
    }
    if (kind == QLatin1String("grid")) {
        QList<InfoItem> items;
        if (v.is_array())
            for (const json &tile : v) {
                // A tile without a colour name takes the primary role. The name is used as
                // written, without placeholder expansion.
                const json &color = guideField(tile, "color");
                items.append(InfoItem{guideIconOf(guideField(tile, "icon")), text(guideField(tile, "title")),
                                      text(guideField(tile, "text")),
                                      guide_colors::role(s, color.is_string() ? QString::fromStdString(color.get<std::string>())
                                                                              : QStringLiteral("primary"))});
            }
        return GuideBlocks::buildInfoGrid(items, s);
    }
    if (kind == QLatin1String("heading")) {
        // A heading is either a plain string, which takes the builder's own size and colour, or an
        // object with text and optional size and color. The 15 below repeats the builder's default
        // size, so the two forms agree.
        if (v.is_string())
            return GuideBlocks::buildHeading(text(v), s);
        const json &size = guideField(v, "size");
        const json &color = guideField(v, "color");
        return GuideBlocks::buildHeading(text(guideField(v, "text")), s, size.is_number() ? size.get<double>() : 15,
                                         color.is_string() ? std::optional<QColor>(guide_colors::role(
                                                                 s, QString::fromStdString(color.get<std::string>())))
                                                           : std::nullopt);
    }
    if (kind == QLatin1String("panel")) {
        QList<QWidget *> children;
        if (v.is_array())
            for (const json &entry : v) {
                const json &when = guideField(entry, "when");
                if (when.is_string() && !m_facts.holds(QString::fromStdString(when.get<std::string>())))
                    continue;
                const auto inner = guideKindOf(entry);
                // Admits only bullets and headings, so a panel cannot contain another panel and
                // the recursion ends after one level. Other kinds, gaps included, are dropped here
                // without a log entry.
                if (inner && (inner->first == QLatin1String("bullets") || inner->first == QLatin1String("heading")))
                    children.append(block(inner->first, *inner->second));
            }
        return GuideBlocks::buildTintedPanel(children, s);
    }
    // For this kind and the two after it the entry's value is not read; the key alone asks for the
    // block.
    if (kind == QLatin1String("toolbar_demo"))
        return GuideBlocks::buildToolbarDemo(s, m_dark, m_chinese, m_content);
    if (kind == QLatin1String("export_formats"))
        return GuideBlocks::buildExportFormatGrid(s, m_chinese, m_content);
    if (kind == QLatin1String("layout_diagram"))
        return GuideBlocks::buildLayoutDiagram(s, m_chinese, m_content);
    return nullptr;
}

} // namespace zd
