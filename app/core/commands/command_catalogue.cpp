/*
 * Builds the fixed tables of commands: id, label and description keys, category, scope, icon,
 * default shortcuts for macOS and for other platforms, keywords and flags. The small helpers at
 * the top turn one short row into a full CommandDef, and each table is a function-local static,
 * built on first call and constant from then on. initializeCommands empties the registry and loads
 * the five tables into it, while shortcutHintFor reads the global table directly. Handlers are not
 * set here but bound by id elsewhere, so an id is a contract with the binding tables.
 */
#include "core/commands/command_catalogue.h"

namespace zd {

namespace {

using C = CommandCategory;
using Scope = CommandScope;

// Bits that def tests one by one, so they must stay distinct powers of two. A row combines them
// with |: kAi | kSelection is 1 | 2 = 3. The result of | on this unscoped enum is a plain
// unsigned, so def takes unsigned and rows need no cast.
enum Flag : unsigned { kNone = 0, kAi = 1, kSelection = 2, kNotRecent = 4 };

// The Ctrl form of other platforms and the Command form of macOS of one combination.
struct Keys {
    // Stored by def as the command's shortcut; empty when the command has no default combination.
    std::optional<KeyCombination> other;
    // Stored by def as macShortcut. Empty while the other field is set is the otherOnly case, as
    // for editor.indent.
    std::optional<KeyCombination> mac;
};

// Extra modifiers a row asks for on top of the main one. The values overlap those of Flag (kShift
// and kAi are both 1) and both travel as unsigned, so a Flag passed to primary or a Mod passed to
// def would compile and mean something else.
enum Mod : unsigned { kShift = 1, kAlt = 2 };

// Ctrl+<mods>+key elsewhere, <mods>⌘key on macOS.
Keys primary(int key, unsigned mods = 0) {
    // The bits become bools before they reach the braces, because turning an unsigned variable
    // into a bool inside braces is a narrowing conversion, which the language refuses.
    const bool shift = mods & kShift, alt = mods & kAlt;
    // The fields after the key are Ctrl, Shift, Alt and Command. primary(Qt::Key_E, kShift) gives
    // {E, true, true, false, false} and {E, false, true, false, true}: Ctrl+Shift+E elsewhere,
    // Shift+Command+E on macOS.
    return {KeyCombination{key, true, shift, alt, false}, KeyCombination{key, false, shift, alt, true}};
}
// The same combination, without Control or Command, on every platform.
Keys plain(int key, unsigned mods = 0) {
    // With mods left at 0 all four modifiers are false: plain(Qt::Key_F2) is the bare F2 key.
    const KeyCombination c{key, false, bool(mods & kShift), bool(mods & kAlt), false};
    // One value fills both fields, so the two platforms cannot drift apart.
    return {c, c};
}
// Only the Ctrl form: macOS uses it too.
Keys otherOnly(int key, unsigned mods = 0) {
    // No Ctrl is set here: otherOnly(Qt::Key_Up, kAlt) is Alt+Up and otherOnly(Qt::Key_Tab,
    // kShift) is Shift+Tab. The macOS field is left empty, where plain would have filled it with
    // the same value.
    return {KeyCombination{key, false, bool(mods & kShift), bool(mods & kAlt), false}, std::nullopt};
}
// Both fields empty, for a command that has no default key on either side.
Keys none() { return {}; }

// Builds one full row from its short form. With flags left out, the command needs neither AI nor a
// selection and is not kept out of the recent list. The id and label key are read as Latin-1, so
// words in other scripts belong in the keywords, which kw reads as UTF-16.
CommandDef def(const char *id, const char *labelKey, C category, Scope scope, const char *icon, Keys keys,
               QStringList keywords, unsigned flags = kNone) {
    CommandDef d;
    d.id = QString::fromLatin1(id);
    d.labelKey = QString::fromLatin1(labelKey);
    // The description key is the label key with _desc added: cmd_save gives cmd_save_desc. A
    // command that breaks this pattern has the field changed after def returns, as heading and the
    // two note.style commands do.
    d.descriptionKey = d.labelKey + QStringLiteral("_desc");
    d.category = category;
    d.scope = scope;
    // The callers pass string literals, which live for the whole run, so the icon name stays
    // readable however the field stores it. Keep to literals when adding a row.
    d.icon = icon;
    d.shortcut = keys.other;
    d.macShortcut = keys.mac;
    d.keywords = std::move(keywords);
    // Each test keeps one bit, and a non-zero result counts as true. For kAi | kSelection = 3, the
    // tests 3 & 1 = 1 and 3 & 2 = 2 are true, and 3 & 4 = 0 is false.
    d.requiresAi = flags & kAi;
    d.requiresSelection = flags & kSelection;
    d.excludeFromRecent = flags & kNotRecent;
    return d;
}

// Makes the row for one heading level, so the levels differ only by their number. Level 2 gives
// the id editor.heading2, the label key cmd_heading2 and the keywords h2 and 2 beside the common
// ones. The level has to be a single digit, since the shortcut key is worked out from it.
CommandDef heading(int level) {
    // A local buffer is enough for the id and the label key: def copies both texts into QStrings
    // before the buffers go away.
    const QByteArray id = "editor.heading" + QByteArray::number(level);
    const QByteArray key = "cmd_heading" + QByteArray::number(level);
    // Qt numbers the digit keys in a row from Key_0, so Key_0 + 2 is Key_2 and the combination is
    // Ctrl+Alt+2, or Alt+Command+2 on macOS. Past 9 the sum would name a key that is no digit.
    CommandDef d = def(id.constData(), key.constData(), C::format, Scope::editor, "title", primary(Qt::Key_0 + level, kAlt),
                       {QStringLiteral("heading"), QStringLiteral("h%1").arg(level), QStringLiteral("title"),
                        QStringLiteral("标题"), QString::number(level)});
    // At this point def has set a key of its own for the level, such as cmd_heading2_desc. One
    // common key replaces it, so a single description serves every level.
    d.descriptionKey = QStringLiteral("cmd_heading_desc");
    return d;
}

// Turns UTF-16 literals into a list of keywords. Rows mix English and Chinese words, and the u
// prefix fixes the encoding of the literal whatever the compiler uses for plain strings. Many rows
// also list their own key, such as F2 for list.rename; that word is typed by hand and does not
// follow when the combination changes.
QStringList kw(std::initializer_list<const char16_t *> words) {
    QStringList list;
    // Without a length, fromUtf16 reads up to the terminating zero, which a literal always has.
    for (const char16_t *w : words)
        list << QString::fromUtf16(w);
    return list;
}

} // namespace

// Every row here has global scope, but not every global command is here: aiCommands holds more of
// them, such as ai.openSettings. This is also the only table shortcutHintFor searches, so moving a
// row to another table takes its hint away.
const QList<CommandDef> &globalCommands() {
    // Some rows spell out Keys because primary does not fit. Tab switching keeps Ctrl+Tab on
    // macOS, where Command+Tab is the system's application switcher, and focus mode is F11 on one
    // side and Shift+Command+F on the other. Several letters are shared with the editor table and
    // differ by Shift alone: Ctrl+Shift+B toggles the sidebar and Ctrl+B is bold, Ctrl+Shift+T
    // adds a tag and Ctrl+T is the task list. Compare all tables before giving out a key. The
    // command palette is the one row with kNotRecent.
    static const QList<CommandDef> table{
        def("file.newNote", "cmd_new_note", C::file, Scope::global, "note_add", primary(Qt::Key_N),
            kw({u"new", u"note", u"create", u"新建", u"笔记", u"创建", u"N"})),
        def("file.save", "cmd_save", C::file, Scope::global, "save", primary(Qt::Key_S),
            kw({u"save", u"write", u"保存", u"S"})),
        def("file.export", "cmd_export", C::file, Scope::global, "ios_share", primary(Qt::Key_E, kShift),
            kw({u"export", u"pdf", u"markdown", u"html", u"导出", u"E"})),
        def("file.nearbySend", "cmd_nearby_send", C::file, Scope::global, "send", none(),
            kw({u"send", u"device", u"nearby", u"share", u"发送", u"设备", u"附近"})),
        def("file.nearbyReceive", "cmd_nearby_receive", C::file, Scope::global, "download", none(),
            kw({u"receive", u"device", u"nearby", u"接收", u"设备", u"附近"})),
        def("file.print", "cmd_print", C::file, Scope::global, "print", none(), kw({u"print", u"paper", u"打印"})),
        def("file.viewHistory", "cmd_version_history", C::file, Scope::global, "history", primary(Qt::Key_H, kShift),
            kw({u"history", u"version", u"snapshot", u"历史", u"版本", u"H"})),
        def("list.rename", "cmd_rename_note", C::file, Scope::global, "edit", plain(Qt::Key_F2),
            kw({u"rename", u"title", u"重命名", u"标题", u"F2"})),
        def("list.copyLink", "cmd_copy_link", C::file, Scope::global, "link", primary(Qt::Key_C, kShift),
            kw({u"copy", u"link", u"internal", u"复制", u"链接", u"C"})),
        def("list.duplicate", "cmd_duplicate_note", C::file, Scope::global, "content_copy", primary(Qt::Key_D, kShift),
            kw({u"duplicate", u"copy", u"clone", u"复制", u"副本", u"D"})),
        def("tab.next", "cmd_next_tab", C::navigate, Scope::global, "tab",
            Keys{KeyCombination{Qt::Key_Tab, true, false, false, false}, KeyCombination{Qt::Key_Tab, true, false, false, false}},
            kw({u"next", u"tab", u"下一个", u"标签页", u"Tab"})),
        def("tab.previous", "cmd_previous_tab", C::navigate, Scope::global, "tab",
            Keys{KeyCombination{Qt::Key_Tab, true, true, false, false}, KeyCombination{Qt::Key_Tab, true, true, false, false}},
            kw({u"previous", u"tab", u"上一个", u"标签页", u"Shift+Tab"})),
        def("tab.close", "cmd_close_tab", C::file, Scope::global, "close", primary(Qt::Key_W),
            kw({u"close", u"tab", u"关闭", u"标签页", u"W"})),
        def("view.toggleSidebar", "cmd_toggle_sidebar", C::view, Scope::global, "side_navigation", primary(Qt::Key_B, kShift),
            kw({u"sidebar", u"library", u"toggle", u"侧边栏", u"B"})),
        def("view.toggleFocusMode", "cmd_toggle_focus_mode", C::view, Scope::global, "center_focus_strong",
            Keys{KeyCombination{Qt::Key_F11, false, false, false, false}, KeyCombination{Qt::Key_F, false, true, false, true}},
            kw({u"focus", u"zen", u"distraction", u"专注", u"模式", u"F11"})),
        def("view.toggleToolbox", "cmd_toggle_toolbox", C::view, Scope::global, "construction", primary(Qt::Key_Semicolon),
            kw({u"toolbox", u"tools", u"工具箱", u";"})),
        def("view.togglePreview", "cmd_toggle_preview", C::view, Scope::global, "preview", none(),
            kw({u"preview", u"markdown", u"预览"})),
        def("view.toggleFilterPanel", "cmd_toggle_filter_panel", C::view, Scope::global, "filter_list", none(),
            kw({u"filter", u"panel", u"筛选", u"面板"})),
        def("navigate.quickOpen", "cmd_quick_open", C::navigate, Scope::global, "search", none(),
            kw({u"quick", u"open", u"search", u"find", u"快速", u"打开", u"搜索"})),
        def("navigate.graphView", "cmd_graph_view", C::navigate, Scope::global, "hub", none(),
            kw({u"graph", u"knowledge", u"links", u"知识", u"图谱"})),
        def("navigate.backlinks", "cmd_show_backlinks", C::navigate, Scope::global, "link", none(),
            kw({u"backlinks", u"references", u"links", u"反向链接", u"引用"})),
        def("vault.switch", "cmd_switch_vault", C::vault, Scope::global, "swap_horiz", none(),
            kw({u"switch", u"vault", u"open", u"切换", u"库"})),
        def("vault.create", "cmd_create_vault", C::vault, Scope::global, "create_new_folder", none(),
            kw({u"create", u"vault", u"new", u"新建", u"库"})),
        def("vault.sync", "cmd_sync_vault", C::vault, Scope::global, "sync", none(),
            kw({u"sync", u"webdav", u"cloud", u"同步", u"云"})),
        def("vault.backup", "cmd_backup_vault", C::vault, Scope::global, "backup", none(),
            kw({u"backup", u"archive", u"备份"})),
        def("vault.knowledgeOrganizer", "cmd_knowledge_organizer", C::vault, Scope::global, "auto_awesome", none(),
            kw({u"ai", u"organize", u"knowledge", u"AI", u"整理", u"知识"})),
        def("security.lockAllNotes", "cmd_lock_all_notes", C::vault, Scope::global, "lock", none(),
            kw({u"lock", u"notes", u"password", u"锁定", u"笔记", u"密码"})),
        def("tag.manage", "cmd_manage_tags", C::tag, Scope::global, "sell", none(),
            kw({u"tags", u"manage", u"center", u"标签", u"管理"})),
        def("tag.addToNote", "cmd_add_tag", C::tag, Scope::global, "new_label", primary(Qt::Key_T, kShift),
            kw({u"tag", u"add", u"label", u"标签", u"添加", u"T"})),
        def("help.commandPalette", "cmd_command_palette", C::help, Scope::global, "keyboard_command_key",
            primary(Qt::Key_P, kShift), kw({u"command", u"palette", u"run", u"命令", u"面板", u"P"}), kNotRecent),
        def("help.shortcuts", "cmd_show_shortcuts", C::help, Scope::global, "keyboard", plain(Qt::Key_F1),
            kw({u"shortcuts", u"keyboard", u"keys", u"快捷键", u"键盘", u"F1"})),
        def("help.userGuide", "cmd_user_guide", C::help, Scope::global, "menu_book", none(),
            kw({u"guide", u"help", u"manual", u"指南", u"帮助"})),
        def("help.openExampleLibrary", "cmd_open_example_library", C::help, Scope::global, "library_books", none(),
            kw({u"example", u"sample", u"vault", u"示例", u"库", u"Beispiel"})),
        def("help.about", "cmd_about", C::help, Scope::global, "info", none(), kw({u"about", u"version", u"关于", u"版本"})),
        def("app.settings", "cmd_settings", C::file, Scope::global, "settings", primary(Qt::Key_Comma),
            kw({u"settings", u"preferences", u"options", u"设置", u"偏好", u","})),
    };
    return table;
}

// Rows with editor scope, put together in three parts and a tail: editing and inline formats, the
// headings, then lists, sections, inserts, search and view, and last the two style commands. The
// list keeps this order.
const QList<CommandDef> &editorCommands() {
    // A lambda called on the spot, since the headings come from a loop and two rows are altered
    // after def, and the result can still be a const static. It runs once: C++ makes other threads
    // wait while a function-local static is being built.
    static const QList<CommandDef> table = [] {
        // Cut, copy and the inline formats carry kSelection, since they act on selected text;
        // paste and select all do not and stay usable with a bare cursor. Undo and redo are listed
        // without a default combination.
        QList<CommandDef> t{
            def("editor.undo", "cmd_undo", C::edit, Scope::editor, "undo", none(), kw({u"undo", u"撤销"})),
            def("editor.redo", "cmd_redo", C::edit, Scope::editor, "redo", none(), kw({u"redo", u"重做"})),
            def("editor.togglePenMode", "cmd_toggle_pen_mode", C::view, Scope::editor, "stylus", primary(Qt::Key_I, kShift),
                kw({u"pen", u"handwriting", u"ink", u"手写", u"笔", u"I"})),
            def("editor.cut", "cmd_cut", C::edit, Scope::editor, "content_cut", primary(Qt::Key_X), kw({u"cut", u"剪切", u"X"}),
                kSelection),
            def("editor.copy", "cmd_copy", C::edit, Scope::editor, "content_copy", primary(Qt::Key_C), kw({u"copy", u"复制", u"C"}),
                kSelection),
            def("editor.paste", "cmd_paste", C::edit, Scope::editor, "content_paste", primary(Qt::Key_V), kw({u"paste", u"粘贴", u"V"})),
            def("editor.pastePlainText", "cmd_paste_plain", C::edit, Scope::editor, "content_paste_go",
                primary(Qt::Key_V, kShift), kw({u"paste", u"plain", u"text", u"粘贴", u"纯文本", u"V"})),
            def("editor.selectAll", "cmd_select_all", C::edit, Scope::editor, "select_all", primary(Qt::Key_A),
                kw({u"select", u"all", u"全选", u"A"})),
            def("editor.toggleBold", "cmd_toggle_bold", C::format, Scope::editor, "format_bold", primary(Qt::Key_B),
                kw({u"bold", u"strong", u"加粗", u"粗体", u"B"}), kSelection),
            def("editor.toggleItalic", "cmd_toggle_italic", C::format, Scope::editor, "format_italic", primary(Qt::Key_I),
                kw({u"italic", u"emphasis", u"斜体", u"I"}), kSelection),
            def("editor.toggleUnderline", "cmd_toggle_underline", C::format, Scope::editor, "format_underlined",
                primary(Qt::Key_U), kw({u"underline", u"下划线", u"U"}), kSelection),
            def("editor.toggleStrikethrough", "cmd_toggle_strikethrough", C::format, Scope::editor, "strikethrough_s", none(),
                kw({u"strikethrough", u"strike", u"删除线"}), kSelection),
            def("editor.toggleCode", "cmd_toggle_code", C::format, Scope::editor, "code", primary(Qt::Key_QuoteLeft),
                kw({u"code", u"inline", u"代码", u"`"}), kSelection),
            def("editor.toggleSuperscript", "cmd_toggle_superscript", C::format, Scope::editor, "superscript", none(),
                kw({u"superscript", u"上标"}), kSelection),
            def("editor.toggleSubscript", "cmd_toggle_subscript", C::format, Scope::editor, "subscript", none(),
                kw({u"subscript", u"下标"}), kSelection),
            def("editor.toggleHighlight", "cmd_toggle_highlight", C::format, Scope::editor, "ink_highlighter", none(),
                kw({u"highlight", u"mark", u"高亮"}), kSelection),
            def("editor.textColor", "cmd_text_color", C::format, Scope::editor, "format_color_text", none(),
                kw({u"color", u"text", u"colour", u"颜色", u"文字"}), kSelection),
        };
        // Adds editor.heading1 to editor.heading6 in rising order, between the inline formats and
        // the lists.
        for (int level = 1; level <= 6; ++level)
            t << heading(level);
        // Indenting by Tab and moving blocks by Alt and an arrow go through otherOnly, so their
        // macOS field is empty. Find next and previous are spelled out, as F3 on one side and
        // Command+G on the other, with Shift for previous. The section commands, the format
        // painter and clear formatting carry kSelection; the lists and inserts do not. The larger
        // font is bound to the Equal key, so it takes no Shift where + shares a key with =.
        t << QList<CommandDef>{
            def("editor.bulletList", "cmd_bullet_list", C::format, Scope::editor, "format_list_bulleted",
                primary(Qt::Key_8, kShift), kw({u"bullet", u"list", u"unordered", u"无序", u"列表", u"8"})),
            def("editor.numberedList", "cmd_numbered_list", C::format, Scope::editor, "format_list_numbered",
                primary(Qt::Key_7, kShift), kw({u"numbered", u"list", u"ordered", u"有序", u"列表", u"7"})),
            def("editor.taskList", "cmd_task_list", C::format, Scope::editor, "checklist", primary(Qt::Key_T),
                kw({u"task", u"todo", u"checkbox", u"任务", u"待办", u"T"})),
            def("editor.blockquote", "cmd_blockquote", C::format, Scope::editor, "format_quote", primary(Qt::Key_Q),
                kw({u"quote", u"blockquote", u"引用", u"Q"})),
            def("editor.indent", "cmd_indent", C::format, Scope::editor, "format_indent_increase", otherOnly(Qt::Key_Tab),
                kw({u"indent", u"缩进", u"Tab"})),
            def("editor.outdent", "cmd_outdent", C::format, Scope::editor, "format_indent_decrease",
                otherOnly(Qt::Key_Tab, kShift), kw({u"outdent", u"unindent", u"减少缩进", u"Shift+Tab"})),
            def("editor.moveBlockUp", "cmd_move_block_up", C::format, Scope::editor, "arrow_upward", otherOnly(Qt::Key_Up, kAlt),
                kw({u"move", u"block", u"up", u"上移", u"Alt+\u2191"})),
            def("editor.moveBlockDown", "cmd_move_block_down", C::format, Scope::editor, "arrow_downward",
                otherOnly(Qt::Key_Down, kAlt), kw({u"move", u"block", u"down", u"下移", u"Alt+\u2193"})),
            def("editor.sectionColumns2", "cmd_section_columns_2", C::format, Scope::editor, "view_column_2", none(),
                kw({u"columns", u"side", u"section", u"分栏", u"两栏"}), kSelection),
            def("editor.sectionColumns3", "cmd_section_columns_3", C::format, Scope::editor, "view_week", none(),
                kw({u"columns", u"side", u"section", u"分栏", u"三栏"}), kSelection),
            def("editor.sectionDissolve", "cmd_section_dissolve", C::format, Scope::editor, "splitscreen", none(),
                kw({u"dissolve", u"section", u"ungroup", u"解散", u"版块"}), kSelection),
            def("editor.sectionFree", "cmd_section_free", C::format, Scope::editor, "dashboard", none(),
                kw({u"free", u"layout", u"cards", u"section", u"自由", u"排布"}), kSelection),
            def("editor.sectionExportCanvas", "cmd_section_export_canvas", C::format, Scope::editor, "file_export", none(),
                kw({u"export", u"canvas", u"json", u"section", u"导出", u"画布"}), kSelection),
            def("editor.insertLink", "cmd_insert_link", C::insert, Scope::editor, "link", primary(Qt::Key_K),
                kw({u"link", u"url", u"wikilink", u"链接", u"[[", u"K"})),
            def("editor.insertImage", "cmd_insert_image", C::insert, Scope::editor, "image", none(),
                kw({u"image", u"picture", u"photo", u"图片", u"插入"})),
            def("editor.insertTable", "cmd_insert_table", C::insert, Scope::editor, "table", none(),
                kw({u"table", u"grid", u"表格", u"插入"})),
            def("editor.insertCodeBlock", "cmd_insert_code_block", C::insert, Scope::editor, "code_blocks",
                primary(Qt::Key_QuoteLeft, kShift), kw({u"code", u"block", u"snippet", u"代码块", u"`"})),
            def("editor.insertMathInline", "cmd_insert_math_inline", C::insert, Scope::editor, "function", none(),
                kw({u"math", u"inline", u"latex", u"formula", u"公式", u"行内"})),
            def("editor.insertMathBlock", "cmd_insert_math_block", C::insert, Scope::editor, "functions",
                primary(Qt::Key_M, kShift), kw({u"math", u"block", u"latex", u"formula", u"公式", u"M"})),
            def("editor.insertMathFormula", "cmd_insert_math_formula", C::insert, Scope::editor, "calculate", none(),
                kw({u"math", u"formula", u"symbols", u"latex", u"公式", u"符号"})),
            def("editor.insertDiagram", "cmd_insert_diagram", C::insert, Scope::editor, "account_tree", none(),
                kw({u"diagram", u"mermaid", u"flowchart", u"流程图", u"图表"})),
            def("editor.insertCanvas", "cmd_insert_canvas", C::insert, Scope::editor, "dashboard_customize", none(),
                kw({u"whiteboard", u"canvas", u"board", u"白板", u"画布"})),
            def("editor.insertInkCanvas", "cmd_insert_ink_canvas", C::insert, Scope::editor, "draw", none(),
                kw({u"drawing", u"ink", u"sketch", u"手绘", u"绘图"})),
            def("editor.insertHorizontalRule", "cmd_insert_hr", C::insert, Scope::editor, "horizontal_rule", none(),
                kw({u"horizontal", u"rule", u"divider", u"line", u"分割线"})),
            def("editor.insertCollapsible", "cmd_insert_collapsible", C::insert, Scope::editor, "unfold_more", none(),
                kw({u"collapsible", u"fold", u"toggle", u"折叠"})),
            def("editor.insertAttachment", "cmd_insert_attachment", C::insert, Scope::editor, "attach_file", none(),
                kw({u"attachment", u"file", u"附件", u"文件"})),
            def("editor.insertDecoration", "cmd_insert_decoration", C::insert, Scope::editor, "interests", none(),
                kw({u"decoration", u"sticker", u"装饰", u"贴纸"})),
            def("editor.insertTemplate", "cmd_insert_template", C::insert, Scope::editor, "article", none(),
                kw({u"template", u"模板", u"插入"})),
            def("editor.find", "cmd_find", C::navigate, Scope::editor, "search", primary(Qt::Key_F),
                kw({u"find", u"search", u"查找", u"搜索", u"F"})),
            def("editor.findReplace", "cmd_find_replace", C::navigate, Scope::editor, "find_replace", primary(Qt::Key_H),
                kw({u"replace", u"find", u"替换", u"查找", u"H"})),
            def("editor.findNext", "cmd_find_next", C::navigate, Scope::editor, "keyboard_arrow_down",
                Keys{KeyCombination{Qt::Key_F3, false, false, false, false}, KeyCombination{Qt::Key_G, false, false, false, true}},
                kw({u"find", u"next", u"下一个", u"F3"})),
            def("editor.findPrevious", "cmd_find_previous", C::navigate, Scope::editor, "keyboard_arrow_up",
                Keys{KeyCombination{Qt::Key_F3, false, true, false, false}, KeyCombination{Qt::Key_G, false, true, false, true}},
                kw({u"find", u"previous", u"上一个", u"Shift+F3"})),
            def("editor.increaseFontSize", "cmd_increase_font_size", C::view, Scope::editor, "text_increase",
                primary(Qt::Key_Equal), kw({u"font", u"larger", u"zoom", u"字号", u"放大", u"+"})),
            def("editor.decreaseFontSize", "cmd_decrease_font_size", C::view, Scope::editor, "text_decrease",
                primary(Qt::Key_Minus), kw({u"font", u"smaller", u"zoom", u"字号", u"缩小", u"-"})),
            def("editor.resetFontSize", "cmd_reset_font_size", C::view, Scope::editor, "format_size", primary(Qt::Key_0),
                kw({u"font", u"reset", u"size", u"字号", u"重置", u"0"})),
            def("editor.pageZoomIn", "cmd_page_zoom_in", C::view, Scope::editor, "zoom_in", none(),
                kw({u"zoom", u"in", u"page", u"larger", u"放大", u"页面"})),
            def("editor.pageZoomOut", "cmd_page_zoom_out", C::view, Scope::editor, "zoom_out", none(),
                kw({u"zoom", u"out", u"page", u"smaller", u"缩小", u"页面"})),
            def("editor.pageZoomReset", "cmd_page_zoom_reset", C::view, Scope::editor, "fit_page", none(),
                kw({u"zoom", u"reset", u"page", u"100", u"重置", u"页面"})),
            def("editor.formatPainter", "cmd_format_painter", C::format, Scope::editor, "format_paint", none(),
                kw({u"format", u"painter", u"copy", u"style", u"格式刷"}), kSelection),
            def("editor.clearFormatting", "cmd_clear_formatting", C::format, Scope::editor, "format_clear",
                primary(Qt::Key_Space, kShift), kw({u"clear", u"formatting", u"plain", u"清除", u"格式", u"Space"}), kSelection),
            def("editor.changeKind", "cmd_change_kind", C::edit, Scope::editor, "category", primary(Qt::Key_K, kShift),
                kw({u"change", u"kind", u"type", u"类型", u"更改", u"K"})),
        };
        // Made apart from the list because it is changed before it is added. Its label key begins
        // with menu_, unlike the cmd_ keys of the rows above.
        CommandDef thisNote = def("note.style.thisNote", "menu_note_style", C::view, Scope::editor, "palette", none(),
                                  kw({u"style", u"note", u"theme", u"样式", u"本篇"}));
        // def has filled in menu_note_style_desc; emptying the field leaves the command without
        // any description key, so readers of descriptionKey must allow for none.
        thisNote.descriptionKey.reset();
        CommandDef kindTheme = def("note.style.kindTheme", "menu_kind_style", C::view, Scope::editor, "style", none(),
                                   kw({u"style", u"kind", u"theme", u"样式", u"类型"}));
        // Same step for the second style command: menu_kind_style_desc is dropped.
        kindTheme.descriptionKey.reset();
        // Both are complete only now, after their description keys are gone; they close the table,
        // the note's own style ahead of the kind's.
        t << thisNote << kindTheme;
        return t;
    }();
    return table;
}

// Needs and scopes differ from row to row here. kAi stands on generating tags and a summary, on
// the popover and on the chat panel. Opening the settings and the three toggles go without it, so
// they are not marked as needing AI and can be offered before it is set up.
const QList<CommandDef> &aiCommands() {
    // Only the popover and the chat panel have default keys, Ctrl+/ and Ctrl+Shift+A, with Command
    // in place of Ctrl on macOS. These two have editor scope and the other rows global scope.
    static const QList<CommandDef> table{
        def("ai.generateTags", "cmd_ai_generate_tags", C::tag, Scope::global, "sell", none(),
            kw({u"ai", u"tags", u"suggest", u"AI", u"标签", u"建议"}), kAi),
        def("ai.generateSummary", "cmd_ai_generate_summary", C::view, Scope::global, "summarize", none(),
            kw({u"ai", u"summary", u"AI", u"摘要", u"总结"}), kAi),
        def("ai.openSettings", "cmd_ai_open_settings", C::help, Scope::global, "settings", none(),
            kw({u"ai", u"settings", u"configure", u"ollama", u"AI", u"设置", u"配置"})),
        def("ai.openPopover", "cmd_ai_open_popover", C::help, Scope::editor, "auto_awesome", primary(Qt::Key_Slash),
            kw({u"ai", u"panel", u"assistant", u"AI", u"面板", u"助手", u"/"}), kAi),
        def("ai.openChatPanel", "cmd_ai_open_chat_panel", C::help, Scope::editor, "chat", primary(Qt::Key_A, kShift),
            kw({u"ai", u"chat", u"conversation", u"AI", u"聊天", u"对话", u"A"}), kAi),
        def("ai.toggleGhostText", "cmd_ai_toggle_ghost_text", C::view, Scope::global, "edit_note", none(),
            kw({u"ai", u"suggestions", u"ghost", u"writing", u"AI", u"写作", u"建议"})),
        def("ai.toggleRagWriting", "cmd_ai_toggle_rag", C::view, Scope::global, "travel_explore", none(),
            kw({u"ai", u"rag", u"context", u"notes", u"AI", u"增强", u"检索"})),
        def("ai.toggleTagAssistant", "cmd_ai_toggle_tag_assistant", C::view, Scope::global, "label", none(),
            kw({u"ai", u"tag", u"assistant", u"AI", u"标签", u"助手"})),
    };
    return table;
}

// AI commands on the text being edited, alike in category, editor scope, kAi and having no default
// key. Continue writing is the one row without kSelection, so it does not call for selected text;
// the others combine both flags.
const QList<CommandDef> &aiWritingCommands() {
    static const QList<CommandDef> table{
        def("ai.continueWriting", "cmd_ai_continue_writing", C::edit, Scope::editor, "edit", none(),
            kw({u"ai", u"continue", u"writing", u"AI", u"续写"}), kAi),
        def("ai.rewrite", "cmd_ai_rewrite", C::edit, Scope::editor, "autorenew", none(),
            kw({u"ai", u"rewrite", u"rephrase", u"AI", u"改写"}), kAi | kSelection),
        def("ai.translate", "cmd_ai_translate", C::edit, Scope::editor, "translate", none(),
            kw({u"ai", u"translate", u"language", u"AI", u"翻译"}), kAi | kSelection),
        def("ai.summarize", "cmd_ai_summarize_selection", C::edit, Scope::editor, "summarize", none(),
            kw({u"ai", u"summarize", u"selection", u"AI", u"总结", u"摘要"}), kAi | kSelection),
        def("ai.explain", "cmd_ai_explain", C::edit, Scope::editor, "lightbulb", none(),
            kw({u"ai", u"explain", u"AI", u"解释"}), kAi | kSelection),
        def("ai.custom", "cmd_ai_custom_instruction", C::edit, Scope::editor, "tune", none(),
            kw({u"ai", u"custom", u"instruction", u"prompt", u"AI", u"自定义", u"指令"}), kAi | kSelection),
    };
    return table;
}

// AI commands for templates and extractions. They carry kAi alone, so unlike most writing commands
// above they do not call for a selection, and none has a default key.
const QList<CommandDef> &aiFeatureCommands() {
    // Ids beginning with ai. are spread over three tables, so look through all of them before
    // choosing a new one.
    static const QList<CommandDef> table{
        def("ai.template", "cmd_ai_template", C::edit, Scope::editor, "article", none(),
            kw({u"ai", u"template", u"create", u"AI", u"模板"}), kAi),
        def("ai.extractActionItems", "cmd_ai_extract_action_items", C::edit, Scope::editor, "checklist", none(),
            kw({u"ai", u"action", u"items", u"todo", u"AI", u"行动项", u"待办"}), kAi),
        def("ai.extractKeyPoints", "cmd_ai_extract_key_points", C::edit, Scope::editor, "format_list_bulleted", none(),
            kw({u"ai", u"key", u"points", u"AI", u"要点"}), kAi),
        def("ai.extractOutline", "cmd_ai_extract_outline", C::edit, Scope::editor, "toc", none(),
            kw({u"ai", u"outline", u"structure", u"AI", u"大纲"}), kAi),
        def("ai.extractSummaryCard", "cmd_ai_extract_summary_card", C::edit, Scope::editor, "summarize", none(),
            kw({u"ai", u"summary", u"card", u"AI", u"摘要", u"卡片"}), kAi),
    };
    return table;
}

// Puts the registry into the state the tables describe. The tables themselves are not changed by
// this, so it can be called again and loads the same rows.
void initializeCommands() {
    CommandRegistry &registry = CommandRegistry::instance();
    // Comes ahead of the first registerAll, so a repeated call starts from an empty registry and
    // does not add the rows on top of the earlier ones. Further down it would drop what had just
    // been registered.
    registry.clear();
    // This call also builds the static table if nothing, such as shortcutHintFor, has asked for it
    // before.
    registry.registerAll(globalCommands());
    registry.registerAll(editorCommands());
    registry.registerAll(aiCommands());
    registry.registerAll(aiWritingCommands());
    // A new table has to join this run of calls; defining it above is not enough to get its
    // commands registered.
    registry.registerAll(aiFeatureCommands());
}

namespace CommandCatalogue {

// Answers the shortcut text of a global command, read from the table and not from the registry, so
// it also works before initializeCommands has run and reflects the default combination. Ids of the
// other tables give none even where they have a key: editor.find has Ctrl+F in its own table, but
// is not searched for here.
std::optional<QString> shortcutHintFor(const QString &id) {
    for (const CommandDef &d : globalCommands()) {
        // The comparison is exact and case-sensitive, and the scan ends at the first row that
        // matches.
        if (d.id == id)
            return d.formattedShortcut();
    }
    // Reached when no global row has the id, which covers an empty or misspelt id as well as
    // editor and AI ones.
    return std::nullopt;
}

} // namespace CommandCatalogue

} // namespace zd
