#include "core/insert/insert_menu.h"

#include "l10n/localization_scope.h"

#include <algorithm>

namespace zd {

namespace {

// The label in the current interface language: Chinese, German, or English for the others.
std::function<QString()> insertLabel(const char16_t *english, const char16_t *german, const char16_t *chinese) {
    return [english, german, chinese] {
        return insertMenuPick(QString::fromUtf16(english), QString::fromUtf16(german), QString::fromUtf16(chinese));
    };
}

std::vector<InsertMenuItem> makeInsertMenuItems() {
    return {
        {QStringLiteral("link"), 0xE178, insertLabel(u"Link", u"Verlinken", u"链接"), false},
        {QStringLiteral("image"), 0xE3F4, insertLabel(u"Image", u"Bild", u"图片"), false},
        {QStringLiteral("codeInline"), 0xE86F, insertLabel(u"Inline Code", u"Inline-Code", u"行内代码"), false},
        {QStringLiteral("hr"), 0xF108, insertLabel(u"Horizontal Rule", u"Horizontale Linie", u"分隔线"), true},
        {QStringLiteral("table"), 0xE265, insertLabel(u"Table", u"Tabelle", u"表格"), false},
        {QStringLiteral("fenceCode"), 0xEAD3, insertLabel(u"Code Block", u"Codeblock", u"代码块"), false},
        {QStringLiteral("quote"), 0xE244, insertLabel(u"Blockquote", u"Zitat", u"引用"), false},
        {QStringLiteral("fold"), 0xE5D7, insertLabel(u"Collapsible Block", u"Aufklappbereich", u"折叠块"), false},
        {QStringLiteral("attach"), 0xE226, insertLabel(u"Attachment", u"Anhang", u"附件"), false},
        {QStringLiteral("math"), 0xE24A, insertLabel(u"Math Formula", u"Formel", u"数学公式"), true},
        {QStringLiteral("diagram"), 0xE4FD, insertLabel(u"Diagram", u"Diagramm", u"流程图"), false},
        {QStringLiteral("canvas"), 0xE871, insertLabel(u"Whiteboard", u"Whiteboard", u"白板"), false},
        {QStringLiteral("inkCanvas"), 0xE746, insertLabel(u"Drawing", u"Zeichnung", u"画板"), true},
        {QStringLiteral("decoration"), 0xE65F, insertLabel(u"Decorations", u"Dekorationen", u"装饰"), false},
    };
}

} // namespace

const std::vector<InsertMenuItem> &kInsertMenuItems() {
    static const std::vector<InsertMenuItem> items = makeInsertMenuItems();
    return items;
}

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
    const std::pair<const char *, const Action *> table[] = {
        {"link", &onLink},         {"image", &onImage},     {"codeInline", &onCodeInline},
        {"hr", &onHr},             {"table", &onTable},     {"fenceCode", &onFenceCode},
        {"quote", &onQuote},       {"fold", &onFold},       {"attach", &onAttach},
        {"math", &onMath},         {"diagram", &onDiagram}, {"canvas", &onCanvas},
        {"inkCanvas", &onInkCanvas}, {"decoration", &onDecoration},
    };
    for (const auto &[name, action] : table)
        if (id == QLatin1String(name))
            return *action;
    return {};
}

QString insertMenuPick(const QString &english, const QString &german, const QString &chinese) {
    return S::hasCurrent() ? S::pick(english, german, chinese) : english;
}

QString markdownTableSkeleton(int rows, int columns) {
    const QString header = insertMenuPick(QStringLiteral("Header"), QStringLiteral("Kopfzeile"), QString::fromUtf16(u"表头"));
    const QString content = insertMenuPick(QStringLiteral("Content"), QStringLiteral("Inhalt"), QString::fromUtf16(u"内容"));
    const int r = std::max(0, rows);
    const int c = std::max(1, columns);
    auto row = [c](const QString &word) {
        QString line = QStringLiteral("|");
        for (int i = 0; i < c; ++i)
            line += QLatin1Char(' ') + word + QStringLiteral(" |");
        return line + QLatin1Char('\n');
    };
    QString out = QStringLiteral("\n") + row(header) + QStringLiteral("|") + QStringLiteral(" --- |").repeated(c) + QLatin1Char('\n');
    for (int i = 0; i < r; ++i)
        out += row(content);
    return out;
}

QString insertMenuNoMatchText() {
    return insertMenuPick(QStringLiteral("No matching block"), QStringLiteral("Kein passender Block"),
                   QString::fromUtf16(u"没有匹配的块"));
}

} // namespace zd
