/*
 * Builds the note in memory as JSON block records, with its text in one of three languages. Small
 * helpers make the text contents and spans, and Builder gives a block its id, appends that id to
 * the root order and files the record in the map. The order of the add calls is thus the order of
 * the document. A section is added before its children so that its id precedes theirs, and its
 * list of children is filled in through attrsOf once their ids exist. The finished root list and
 * blocks go into the template together with a paper colour for the note's metadata.
 */
#include "core/onboarding/welcome_note.h"

#include <QUuid>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

enum class Lang { en, zh, de };

// Only the language counts, not the script or the country: Austrian German gives de, Traditional
// Chinese gets the same zh texts as Simplified, and French falls back to en.
Lang langOf(const QLocale &locale) {
    switch (locale.language()) {
    case QLocale::Chinese:
        return Lang::zh;
    case QLocale::German:
        return Lang::de;
    default:
        return Lang::en;
    }
}

// One text in the three languages.
struct Tri {
    // Filled by position, so a text is written in the order English, Chinese, German; a swapped
    // pair would compile and show the wrong language.
    const char *en;
    const char *zh;
    const char *de;
    QString in(Lang lang) const {
        return QString::fromUtf8(lang == Lang::zh ? zh : lang == Lang::de ? de : en);
    }
};

// Start and end count UTF-16 units, as the callers take them from QString positions and sizes, and
// the end is exclusive. "🔍 Search" thus spans 0 to 9, the emoji taking two units.
Json colorSpan(qsizetype start, qsizetype end, const char *kind, const char *color) {
    Json span = Json::object();
    span["start"] = start;
    span["end"] = end;
    span["kind"] = kind;
    Json data = Json::object();
    data["color"] = color;
    span["data"] = std::move(data);
    return span;
}

// Leaves out the "data" key altogether, for kinds such as bold that need no value.
Json plainSpan(qsizetype start, qsizetype end, const char *kind) {
    Json span = Json::object();
    span["start"] = start;
    span["end"] = end;
    span["kind"] = kind;
    return span;
}

// Without spans the content still carries an empty "spans" array, so the key is present in all the
// text blocks built here. Spans refer to this exact text and have to be measured on it after it is
// fully joined.
Json textContent(const QString &text, Json spans = Json::array()) {
    Json content = Json::object();
    content["text"] = toStd(text);
    content["spans"] = std::move(spans);
    return content;
}

// Keeps the order and the records in step: add puts the same id into the root list, the map key
// and the record's own "id". Changing one of the public members directly would break that match.
class Builder {
public:
    // Appends a new block to the root list and the block map; answers its id.
    QString add(const char *type, Json content, Json attrs = Json::object()) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        root << id;
        Json block = Json::object();
        block["id"] = toStd(id);
        block["type"] = type;
        block["content"] = std::move(content);
        block["attrs"] = std::move(attrs);
        blocks[toStd(id)] = std::move(block);
        return id;
    }
    // Pass only an id that add returned. On a mutable JSON object, operator[] creates what is
    // missing, so a wrong id would produce a stray block with nothing but attrs instead of an
    // error.
    Json &attrsOf(const QString &id) { return blocks[toStd(id)]["attrs"]; }

    QStringList root;
    Json blocks = Json::object();
};

Json idArray(const QStringList &ids) {
    Json out = Json::array();
    for (const QString &id : ids)
        out.push_back(toStd(id));
    return out;
}

} // namespace

WelcomeNoteTemplate buildWelcomeNote() { return buildWelcomeNote(QLocale()); }

WelcomeNoteTemplate buildWelcomeNote(const QLocale &locale) {
    const Lang lang = langOf(locale);
    Builder b;

    b.add("paragraph",
          textContent(Tri{"Glad you're here. This note is yours — edit it, keep it, or delete it when you're done.",
                          "很高兴见到你。这篇笔记属于你——随便改，留着，或者用完就删掉。",
                          "Schön, dass du da bist. Diese Notiz gehört dir – bearbeite sie, behalte sie oder lösche sie, "
                          "wenn du fertig bist."}
                          .in(lang)));

    // Section A: three cards in free layout, joined by arrows.
    Json sectionA = Json::object();
    sectionA["layout"] = "free";
    sectionA["appearance"] = "paper";
    sectionA["title"] = toStd(Tri{"How your notes travel", "你的笔记怎么走", "Welchen Weg deine Notizen nehmen"}.in(lang));
    // Empty for now: the cards have no ids until they are added, and they must be added after the
    // section to follow it in the root list.
    sectionA["children"] = Json::array();
    sectionA["edges"] = Json::array();
    const QString sectionAId = b.add("spatial_section", Json::object(), std::move(sectionA));
    // The headings, bodies, colours and frames are parallel tables read with one index, so a
    // fourth card needs an entry in all of them as well as a higher loop bound. They can be static
    // because they hold the texts of all three languages and the choice is made on use.
    static const Tri cardHeadings[3] = {
        {"✍️ You write", "✍️ 你写下", "✍️ Du schreibst"},
        {"🔒 Encrypted on this device", "🔒 在本机加密", "🔒 Auf diesem Gerät verschlüsselt"},
        {"📱 Your other devices", "📱 你的其他设备", "📱 Deine anderen Geräte"},
    };
    static const Tri cardBodies[3] = {
        {"Your notes live only on this device.", "笔记只存在这台设备上。", "Deine Notizen liegen nur auf diesem Gerät."},
        {"Locked with your password. Daveruz can't read them.", "用你的密码加密，Daveruz 读不到。",
         "Mit deinem Passwort geschützt. Daveruz kann sie nicht lesen."},
        {"They get there only when you turn on Sync or use “Send to Device”.",
         "只有在你打开同步或使用「发送到设备」时，笔记才会到那里。",
         "Dort landen sie nur, wenn du die Synchronisierung einschaltest oder „An Gerät senden“ verwendest."},
    };
    static const char *cardColors[3] = {"#FFFFFF", "#C8E6C9", "#BBDEFB"};
    static const char *cardFrames[3] = {"solid", "solid", "dashed"};
    QStringList sectionAChildren;
    QStringList headings;
    for (int i = 0; i < 3; ++i) {
        Json spatial = Json::object();
        // The cards step down to the right: x is 8, 32, 56 and y is 0, 150, 300, with the same
        // width for all. No height is stored, so a longer text has to fit the 150 between two
        // tops.
        spatial["x"] = 24.0 * i + 8.0;
        spatial["y"] = 150.0 * i;
        spatial["w"] = 248.0;
        spatial["color"] = cardColors[i];
        spatial["frame"] = cardFrames[i];
        Json headingAttrs = Json::object();
        headingAttrs["level"] = 3;
        headingAttrs["spatial"] = std::move(spatial);
        const QString heading = b.add("heading", textContent(cardHeadings[i].in(lang)), std::move(headingAttrs));
        // The body gets no coordinates of its own, just this flag, and is listed straight after
        // its heading in both the root and the section's children.
        Json follow = Json::object();
        follow["follow"] = true;
        Json bodyAttrs = Json::object();
        bodyAttrs["spatial"] = std::move(follow);
        const QString body = b.add("paragraph", textContent(cardBodies[i].in(lang)), std::move(bodyAttrs));
        sectionAChildren << heading << body;
        headings << heading;
    }
    {
        // Edges join the headings, not the bodies, which is why the heading ids were collected
        // separately. The second edge is dashed like the frame of the third card, whose text says
        // that notes get there only on the user's choice. Edge ids are fixed texts, while block
        // ids are new in each build.
        Json edges = Json::array();
        Json e1 = Json::object();
        e1["id"] = "welcome_edge_1";
        e1["from"] = toStd(headings[0]);
        e1["to"] = toStd(headings[1]);
        Json e2 = Json::object();
        e2["id"] = "welcome_edge_2";
        e2["from"] = toStd(headings[1]);
        e2["to"] = toStd(headings[2]);
        e2["dashed"] = true;
        edges.push_back(std::move(e1));
        edges.push_back(std::move(e2));
        // Overwrites the two empty arrays from above; layout, appearance and title stay as they
        // were set.
        Json &attrs = b.attrsOf(sectionAId);
        attrs["children"] = idArray(sectionAChildren);
        attrs["edges"] = std::move(edges);
    }

    b.add("paragraph", textContent(QString()));

    // The recovery-key reminder with its highlighted term.
    {
        const QString place = Tri{"Vault Center", "库中心", "Tresor-Center"}.in(lang) + QStringLiteral(" → ") +
                              Tri{"Vault Security", "库安全", "Tresorsicherheit"}.in(lang);
        const QString text =
            Tri{"Your recovery key is the only way back in if you forget your password. You can check on it anytime in ",
                "忘了密码时，恢复密钥是唯一的回去的路。随时可以在「",
                "Vergisst du dein Passwort, ist dein Wiederherstellungsschlüssel der einzige Weg zurück. Du kannst ihn "
                "jederzeit unter „"}
                .in(lang) +
            place + Tri{".", "」里查看它的状态。", "“ überprüfen."}.in(lang);
        // Has to match the wording inside the sentence above in each language; changing one
        // without the other makes the search fail, and the reminder then appears without its
        // highlight.
        const QString term = Tri{"recovery key", "恢复密钥", "Wiederherstellungsschlüssel"}.in(lang);
        Json spans = Json::array();
        // Searched in the joined text, so the offsets fit whatever language was chosen: English
        // gives 5 to 17, Chinese 6 to 10.
        if (const qsizetype at = text.indexOf(term, 0, Qt::CaseInsensitive); at >= 0)
            spans.push_back(colorSpan(at, at + term.size(), "highlight", "#C8E6C9"));
        b.add("blockquote", textContent(text, std::move(spans)));
    }

    // Copied, not moved, into add, because the checklist heading further down uses it again.
    Json h2 = Json::object();
    h2["level"] = 2;
    b.add("heading", textContent(Tri{"Try these three", "先试这三件事", "Probier diese drei aus"}.in(lang)), h2);

    // Section B: three columns, each a title and a body.
    Json sectionB = Json::object();
    sectionB["children"] = Json::array();
    sectionB["layout"] = "columns";
    sectionB["column_count"] = 3;
    const QString sectionBId = b.add("spatial_section", Json::object(), std::move(sectionB));
    const QString examplePath = Tri{"Help", "帮助", "Hilfe"}.in(lang) + QStringLiteral(" → ") +
                                Tri{"Open Example Vault", "打开示例库", "Beispieltresor öffnen"}.in(lang);
    // Already in the chosen language, so unlike the card tables these must not be static: the
    // first call's language would stick for later ones.
    const QString columnTitles[3] = {
        Tri{"＋ New note", "＋ 新建笔记", "＋ Neue Notiz"}.in(lang),
        Tri{"🔍 Search", "🔍 搜索", "🔍 Suchen"}.in(lang),
        Tri{"📘 Example vault", "📘 示例库", "📘 Beispieltresor"}.in(lang),
    };
    const QString columnBodies[3] = {
        Tri{"⌘N on a Mac, Ctrl+N on Windows and Linux, or the ＋ button.", "Mac 上 ⌘N，Windows 与 Linux 上 Ctrl+N，或者点 ＋。",
            "⌘N auf dem Mac, Ctrl+N unter Windows und Linux oder die Schaltfläche ＋."}
            .in(lang),
        Tri{"Find any word across all your notes.", "在全部笔记里找任何一个词。", "Finde jedes Wort in all deinen Notizen."}.in(lang),
        examplePath + Tri{" (on phones, under ", "（手机在「", " (auf dem Handy unter „"}.in(lang) +
            Tri{"More", "更多", "Mehr"}.in(lang) +
            Tri{"): a whole notebook of features to play with.", "」里）：一整本可以随便玩的功能示范。",
                "“): ein ganzes Notizbuch voller Funktionen zum Ausprobieren."}
                .in(lang),
    };
    QStringList sectionBChildren;
    for (int i = 0; i < 3; ++i) {
        Json column = Json::object();
        // Title and body get the same column number, 0 to 2, and so share a column; column_count
        // above has to agree with this range.
        column["column"] = i;
        Json attrs = Json::object();
        attrs["spatial"] = column;
        const QString &title = columnTitles[i];
        Json spans = Json::array();
        // Two spans over the same range give the title both its weight and its colour.
        spans.push_back(plainSpan(0, title.size(), "bold"));
        spans.push_back(colorSpan(0, title.size(), "text_color", "#795548"));
        sectionBChildren << b.add("paragraph", textContent(title, std::move(spans)), attrs);
        sectionBChildren << b.add("paragraph", textContent(columnBodies[i]), attrs);
    }
    b.attrsOf(sectionBId)["children"] = idArray(sectionBChildren);

    b.add("paragraph", textContent(QString()));
    b.add("heading", textContent(Tri{"Your first five minutes", "最初的五分钟", "Deine ersten fünf Minuten"}.in(lang)), h2);
    const QString todos[5] = {
        Tri{"Set a password and get your recovery key", "设好密码，拿到恢复密钥",
            "Passwort festlegen und Wiederherstellungsschlüssel erhalten"}
            .in(lang),
        Tri{"Write your first note", "写下第一篇笔记", "Deine erste Notiz schreiben"}.in(lang),
        Tri{"Add a tag to it", "给它加一个标签", "Der Notiz einen Tag hinzufügen"}.in(lang),
        Tri{"Pick a paper color in the ", "在「", "Im Bereich „"}.in(lang) + Tri{"Style", "样式", "Stil"}.in(lang) +
            Tri{" panel", "」面板里挑一种纸色", "“ eine Papierfarbe wählen"}.in(lang),
        Tri{"Delete this note when you don't need it anymore", "用不着这篇了就把它删掉",
            "Diese Notiz löschen, wenn du sie nicht mehr brauchst"}
            .in(lang),
    };
    for (int i = 0; i < 5; ++i) {
        Json attrs = Json::object();
        // Ticks the item by its position, so a new first entry in the list would start out ticked
        // in place of the password step.
        attrs["checked"] = i == 0;
        attrs["indent"] = 0;
        b.add("todo_item", textContent(todos[i]), std::move(attrs));
    }

    const QString closing =
        Tri{"This note was made when you set up Daveruz. It's an ordinary note: it syncs like the rest when Sync is on, and "
            "you can delete it.",
            "这篇笔记是你设置 Daveruz 时生成的，和别的笔记一样：开了同步就会同步，也可以删。",
            "Diese Notiz wurde beim Einrichten von Daveruz erstellt. Es ist eine ganz normale Notiz: Ist die "
            "Synchronisierung an, wird sie wie alle anderen synchronisiert – und du kannst sie löschen."}
            .in(lang);
    Json closingSpans = Json::array();
    closingSpans.push_back(colorSpan(0, closing.size(), "text_color", "#757575"));
    b.add("paragraph", textContent(closing, std::move(closingSpans)));

    Json style = Json::object();
    // The only style field set; the others are left to the layers below the note's own override.
    style["paper_color"] = "#EFF3E8";
    Json meta = Json::object();
    meta["style_override"] = std::move(style);

    WelcomeNoteTemplate out;
    out.title = Tri{"Welcome to Daveruz", "欢迎来到 Daveruz", "Willkommen bei Daveruz"}.in(lang);
    out.root = b.root;
    // Moves the map out of the builder, so all changes through attrsOf must be done by now.
    out.blocks = SharedJson(std::move(b.blocks));
    out.metaOverrides = SharedJson(std::move(meta));
    return out;
}

} // namespace zd
