/*
 * Holds the fixed list of insertable blocks, narrows it by a typed query, and maps an item's id to
 * the handler for it. The id strings link the list to the handler lookup, so both tables must
 * spell them alike. A separate helper builds the Markdown text of an empty table.
 */
#include "core/insert/insert_menu.h"

#include "l10n/localization_scope.h"

#include <algorithm>

namespace zd {

namespace {

// Labels are functions rather than strings because the list is built once; each call asks the
// current localization, so a label can follow a language change.
std::vector<InsertMenuItem> makeInsertMenuItems() {
    return {
        {QStringLiteral("link"), 0xE178, [] { return S::current().core_insert_link(); }, false},
        {QStringLiteral("image"), 0xE3F4, [] { return S::current().core_insert_image(); }, false},
        {QStringLiteral("codeInline"), 0xE86F, [] { return S::current().core_insert_inline_code(); }, false},
        {QStringLiteral("hr"), 0xF108, [] { return S::current().core_insert_horizontal_rule(); }, true},
        {QStringLiteral("table"), 0xE265, [] { return S::current().core_insert_table(); }, false},
        {QStringLiteral("fenceCode"), 0xEAD3, [] { return S::current().core_insert_code_block(); }, false},
        {QStringLiteral("quote"), 0xE244, [] { return S::current().core_insert_blockquote(); }, false},
        {QStringLiteral("fold"), 0xE5D7, [] { return S::current().core_insert_collapsible_block(); }, false},
        {QStringLiteral("attach"), 0xE226, [] { return S::current().core_insert_attachment(); }, false},
        {QStringLiteral("math"), 0xE24A, [] { return S::current().core_insert_math_formula(); }, true},
        {QStringLiteral("diagram"), 0xE4FD, [] { return S::current().core_insert_diagram(); }, false},
        {QStringLiteral("canvas"), 0xE871, [] { return S::current().core_insert_whiteboard(); }, false},
        {QStringLiteral("inkCanvas"), 0xE746, [] { return S::current().core_insert_drawing(); }, true},
        {QStringLiteral("decoration"), 0xE65F, [] { return S::current().core_insert_decorations(); }, false},
    };
}

} // namespace

const std::vector<InsertMenuItem> &kInsertMenuItems() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<InsertMenuItem> items = makeInsertMenuItems();
    return items;
}

// A blank query gives the whole list. Otherwise an item stays if its localized label or its id
// contains the query, ignoring case, so "fence" finds fenceCode in any language. List order is
// kept.
std::vector<InsertMenuItem> filterInsertMenuItems(const QString &query) {
    const QString q = query.trimmed().toLower();
    const auto &all = kInsertMenuItems();
    if (q.isEmpty())
        return all;
    std::vector<InsertMenuItem> out;
    for (const auto &item : all)
        if (item.label().toLower().contains(q) || item.id.toLower().contains(q))
            out.push_back(item);
    return out;
}

InsertMenuActions::Action InsertMenuActions::forId(const QString &id) const {
    // Pointers to the members avoid copying every handler; only the matching one is copied on
    // return.
    const std::pair<const char *, const Action *> table[] = {
        {"link", &onLink},         {"image", &onImage},     {"codeInline", &onCodeInline},
        {"hr", &onHr},             {"table", &onTable},     {"fenceCode", &onFenceCode},
        {"quote", &onQuote},       {"fold", &onFold},       {"attach", &onAttach},
        {"math", &onMath},         {"diagram", &onDiagram}, {"canvas", &onCanvas},
        {"inkCanvas", &onInkCanvas}, {"decoration", &onDecoration},
    };
    // The comparison is case-sensitive, unlike the filter. An id added to the menu list needs a
    // row here too, or the lookup falls through to the default Action below.
    for (const auto &[name, action] : table)
        if (id == QLatin1String(name))
            return *action;
    return {};
}

QString markdownTableSkeleton(int rows, int columns) {
    const QString header = S::current().core_insert_table_header();
    const QString content = S::current().core_insert_table_content();
    // Negative row counts become 0, leaving just header and delimiter; at least one column is kept
    // so that the lines form a table.
    const int r = std::max(0, rows);
    const int c = std::max(1, columns);
    auto row = [c](const QString &word) {
        QString line = QStringLiteral("|");
        for (int i = 0; i < c; ++i)
            line += QLatin1Char(' ') + word + QStringLiteral(" |");
        return line + QLatin1Char('\n');
    };
    // The delimiter line needs as many cells as the header for Markdown to see a table. With 2
    // columns it reads "| --- | --- |". The leading newline starts the table on a new line.
    QString out = QStringLiteral("\n") + row(header) + QStringLiteral("|") + QStringLiteral(" --- |").repeated(c) + QLatin1Char('\n');
    for (int i = 0; i < r; ++i)
        out += row(content);
    return out;
}

QString insertMenuNoMatchText() {
    return S::current().core_insert_no_matching_block();
}

} // namespace zd
