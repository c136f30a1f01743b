#!/usr/bin/env python3
"""Writes the translations classes of the interface from the text table (texts.yaml).

Each key of the table becomes one operation of `AppLocalizations` and of each language
class: a key without `args` answers its constant text; a key with `args` joins constant
pieces and its arguments. In the texts of a key with arguments:
  {name}        the argument `name` (an integer in plain decimal digits, a text unchanged)
  [name|A|B]    A when the integer argument `name` is exactly 1, B otherwise (A and B may
                hold {..} but no further [..])
  \\{ \\} \\[ \\] \\| \\\\   the character itself
Languages: en, de and zh are required and non-empty; fr is optional (English when absent).
A test-only pseudo language wraps every English text in markers.

usage: generate_texts.py TABLE OUT_DIR
"""
import os
import re
import sys

import yaml

LANGS = ["en", "de", "fr", "zh"]
CLASS = {"en": "AppLocalizationsEn", "de": "AppLocalizationsDe", "fr": "AppLocalizationsFr",
         "zh": "AppLocalizationsZh", "pseudo": "AppLocalizationsPseudo"}
PSEUDO_OPEN = "\u27e6"
PSEUDO_CLOSE = "\u27e7"
KEY_RE = re.compile(r"^[a-z][A-Za-z0-9_]*$")
ARG_RE = re.compile(r"^(int|text)\s+([a-z][A-Za-z0-9]*)$")
CPP_WORDS = {"delete", "new", "default", "class", "namespace", "operator", "this", "template", "and", "or",
             "not", "xor", "union", "register", "export", "switch", "case", "goto", "continue", "break",
             "return", "static", "const", "auto", "bool", "char", "int", "double", "float", "long",
             "short", "signed", "unsigned", "void", "volatile", "inline", "virtual", "explicit",
             "friend", "private", "protected", "public", "struct", "typename", "using", "while", "for",
             "do", "if", "else", "try", "catch", "throw", "true", "false", "enum", "extern", "mutable",
             "sizeof", "typedef", "typeid", "concept", "requires", "module", "import"}


class TableError(Exception):
    pass


class UniqueKeyLoader(yaml.SafeLoader):
    """A loader that refuses a key written twice (the plain loader keeps the last one)."""


def _construct_mapping(loader, node, deep=False):
    seen = {}
    for key_node, _ in node.value:
        key = loader.construct_object(key_node, deep=deep)
        if key in seen:
            raise TableError(f"line {key_node.start_mark.line + 1}: key '{key}' is written twice "
                             f"(first at line {seen[key]})")
        seen[key] = key_node.start_mark.line + 1
    return yaml.SafeLoader.construct_mapping(loader, node, deep=deep)


UniqueKeyLoader.add_constructor(yaml.resolver.BaseResolver.DEFAULT_MAPPING_TAG, _construct_mapping)


def cpp_string(text):
    """A C++ UTF-16 literal piece for QStringLiteral (non-ASCII kept as UTF-8 source)."""
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif ord(ch) < 0x20:
            out.append("\\x%02x" % ord(ch))
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def literal(text):
    return "QStringLiteral(" + cpp_string(text) + ")" if text else "QString()"


def parse_template(text, args, where):
    """Parses a text with arguments into a list of parts: ('lit', s), ('arg', name) and
    ('plural', name, one_parts, other_parts)."""
    kinds = dict(args)

    def parse(s, i, stop, depth):
        parts, buf = [], []

        def flush():
            if buf:
                parts.append(("lit", "".join(buf)))
                buf.clear()

        while i < len(s):
            ch = s[i]
            if ch == "\\":
                if i + 1 >= len(s):
                    raise TableError(f"{where}: a lone backslash at the end")
                buf.append(s[i + 1])
                i += 2
                continue
            if ch in stop:
                flush()
                return parts, i
            if ch == "{":
                end = s.find("}", i)
                if end < 0:
                    raise TableError(f"{where}: '{{' without '}}'")
                name = s[i + 1:end]
                if name not in kinds:
                    raise TableError(f"{where}: {{{name}}} is not one of the key's arguments")
                flush()
                parts.append(("arg", name))
                i = end + 1
                continue
            if ch == "[":
                if depth > 0:
                    raise TableError(f"{where}: a plural choice inside a plural choice")
                bar = s.find("|", i)
                if bar < 0:
                    raise TableError(f"{where}: '[' without '|'")
                name = s[i + 1:bar]
                if kinds.get(name) != "int":
                    raise TableError(f"{where}: [{name}|..] needs an integer argument")
                flush()
                one, j = parse(s, bar + 1, "|", 1)
                if j >= len(s) or s[j] != "|":
                    raise TableError(f"{where}: [{name}|A|B] lacks its second '|'")
                other, j = parse(s, j + 1, "]", 1)
                if j >= len(s) or s[j] != "]":
                    raise TableError(f"{where}: [{name}|A|B] lacks its ']'")
                parts.append(("plural", name, one, other))
                i = j + 1
                continue
            if ch in "]|}":
                raise TableError(f"{where}: an unescaped '{ch}'")
            buf.append(ch)
            i += 1
        if stop:
            raise TableError(f"{where}: unterminated [..]")
        flush()
        return parts, i

    parts, _ = parse(text, 0, "", 0)
    return parts


def expression(parts, kinds):
    def one(p):
        if p[0] == "lit":
            return literal(p[1])
        if p[0] == "arg":
            return f"QString::number({p[1]})" if kinds[p[1]] == "int" else f"QString({p[1]})"
        return f"({p[1]} == 1 ? QString({expression(p[2], kinds)}) : QString({expression(p[3], kinds)}))"

    return " + ".join(one(p) for p in parts) if parts else "QString()"


class Key:
    def __init__(self, name, entry):
        self.name = name
        if not KEY_RE.match(name) or name in CPP_WORDS:
            raise TableError(f"'{name}': a key is lower snake or camel case and no C++ word")
        if not isinstance(entry, dict):
            raise TableError(f"'{name}': a key holds en, de, zh (and maybe fr, args)")
        unknown = set(entry) - set(LANGS) - {"args"}
        if unknown:
            raise TableError(f"'{name}': unknown fields {sorted(unknown)}")
        self.args = []
        raw_args = entry.get("args", "")
        if raw_args:
            for a in str(raw_args).split(","):
                m = ARG_RE.match(a.strip())
                if not m:
                    raise TableError(f"'{name}': argument '{a.strip()}' is not 'int name' or 'text name'")
                self.args.append((m.group(2), m.group(1)))
            if len({a for a, _ in self.args}) != len(self.args):
                raise TableError(f"'{name}': an argument named twice")
        self.texts = {}
        for lang in ["en", "de", "zh"]:
            text = entry.get(lang)
            if not isinstance(text, str) or not text:
                raise TableError(f"'{name}': no {lang} text")
            self.texts[lang] = text
        fr = entry.get("fr")
        if fr is not None and (not isinstance(fr, str) or not fr):
            raise TableError(f"'{name}': an empty fr text")
        self.texts["fr"] = fr if fr is not None else self.texts["en"]
        self.parsed = {}
        if self.args:
            for lang in LANGS:
                self.parsed[lang] = parse_template(self.texts[lang], self.args, f"'{name}' ({lang})")

    def signature(self):
        params = ", ".join(("qint64 " if kind == "int" else "const QString &") + arg for arg, kind in self.args)
        return f"QString {self.name}({params}) const"

    def body(self, lang):
        kinds = dict(self.args)
        if lang == "pseudo":
            inner = expression(self.parsed["en"], kinds) if self.args else literal(self.texts["en"])
            return f"return {literal(PSEUDO_OPEN)} + {inner} + {literal(PSEUDO_CLOSE)};"
        if not self.args:
            return f"return {literal(self.texts[lang])};"
        return f"return {expression(self.parsed[lang], kinds)};"


def load(path):
    with open(path, encoding="utf-8") as f:
        data = yaml.load(f, Loader=UniqueKeyLoader)
    if not isinstance(data, dict) or not data:
        raise TableError("the table holds no keys")
    return [Key(name, entry) for name, entry in data.items()]


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


HEADER_NOTE = "// Written by app/l10n/generate_texts.py from app/l10n/texts.yaml; edit the table, not this file.\n"


def base_header(keys):
    constants = [k for k in keys if not k.args]
    lines = [HEADER_NOTE, "#pragma once", "// The translations object of the interface: every key of the text table is one",
             "// operation that answers the text in the object's language. A key without arguments reads",
             "// the constant text of the language's table; a key with arguments builds its text.",
             "#include <QList>", "#include <QLocale>", "#include <QString>", "#include <QStringView>", "",
             "#include <memory>", "#include <optional>", "",
             "namespace zd {", "", "class AppLocalizations {", "public:",
             "    // One constant text of a language: UTF-16 code units in static storage.",
             "    struct Text {", "        const char16_t *data;", "        qsizetype size;", "    };", "",
             "    AppLocalizations(QString localeName, const Text *texts) : localeName(std::move(localeName)), m_texts(texts) {}",
             "    virtual ~AppLocalizations() = default;", "", "    const QString localeName;", "",
             "    // English, German, French, Chinese (language codes alone).",
             "    static const QList<QLocale> &supportedLocales();",
             "    // The loaded object of the nearest localisation scope at or above `context`; null when",
             "    // there is none or it loaded none.",
             "    static std::shared_ptr<const AppLocalizations> of(const QObject *context);", "",
             "    // The constant text at `index` of the language's table, shared as a literal is (no copy,",
             "    // no allocation).",
             "    QString textAt(int index) const {",
             "        const Text &t = m_texts[index];",
             "        return QString(QStringPrivate(nullptr, const_cast<char16_t *>(t.data), t.size));",
             "    }", ""]
    lines += [f"    {k.signature()} {{ return textAt({i}); }}" for i, k in enumerate(constants)]
    lines += [f"    virtual {k.signature()} = 0;" for k in keys if k.args]
    lines += ["", "private:", "    const Text *m_texts;", "};", "",
              f"inline constexpr int kAppLocalizationsKeyCount = {len(keys)};",
              f"inline constexpr int kAppLocalizationsConstantCount = {len(constants)};", "",
              "// The text of a key without arguments, looked up by its name; none for any other name.",
              "std::optional<QString> textOfKey(const AppLocalizations &s, QStringView key);", "",
              "} // namespace zd", "",
              "#include \"l10n/localizations_lookup.h\"", ""]
    return "\n".join(lines)


def languages_header(keys):
    lines = [HEADER_NOTE, "#pragma once", "// The language classes of the translations object.",
             "#include \"l10n/app_localizations.h\"", "", "#include <functional>", "", "namespace zd {", ""]
    for lang in LANGS + ["pseudo"]:
        if lang == "pseudo":
            lines.append("// Test-only: the English texts wrapped in markers, so a check can find texts shown")
            lines.append("// without the table. Made by makePseudoLocalizations() (l10n pseudo library).")
        lines += [f"class {CLASS[lang]} final : public AppLocalizations {{", "public:",
                  f"    explicit {CLASS[lang]}(QString localeName);"]
        lines += [f"    {k.signature()} override;" for k in keys if k.args]
        lines += ["};", ""]
    lines += ["// The markers around every text of the pseudo language.",
              f"inline constexpr char16_t kPseudoOpen = u'{PSEUDO_OPEN}';",
              f"inline constexpr char16_t kPseudoClose = u'{PSEUDO_CLOSE}';",
              "std::unique_ptr<AppLocalizations> makePseudoLocalizations();",
              "// Test-only: hands every key's text to `visit` (integers 3, texts \"X\").",
              "void forEachText(const AppLocalizations &s,",
              "                 const std::function<void(const char *key, const QString &text)> &visit);",
              "", "} // namespace zd", ""]
    return "\n".join(lines)


def utf16_size(text):
    return len(text.encode("utf-16-le")) // 2


def language_source(keys, lang):
    constants = [k for k in keys if not k.args]
    lines = [HEADER_NOTE, "#include \"l10n/app_localizations_languages.h\"", "", "namespace zd {", "",
             "namespace {", "", "constexpr AppLocalizations::Text kTexts[] = {"]
    for k in constants:
        text = (PSEUDO_OPEN + k.texts["en"] + PSEUDO_CLOSE) if lang == "pseudo" else k.texts[lang]
        lines.append(f"    {{u{cpp_string(text)}, {utf16_size(text)}}}, // {k.name}")
    if not constants:
        lines.append("    {u\"\", 0},")
    lines += ["};", "", "} // namespace", "",
              f"{CLASS[lang]}::{CLASS[lang]}(QString localeName) : AppLocalizations(std::move(localeName), kTexts) {{}}", ""]
    for k in keys:
        if not k.args:
            continue
        params = k.signature()[len("QString "):]
        lines.append(f"QString {CLASS[lang]}::{params} {{ {k.body(lang)} }}")
    if lang == "pseudo":
        lines += ["", "std::unique_ptr<AppLocalizations> makePseudoLocalizations() {",
                  "    return std::make_unique<AppLocalizationsPseudo>(QStringLiteral(\"en\"));", "}", "",
                  "void forEachText(const AppLocalizations &s,",
                  "                 const std::function<void(const char *key, const QString &text)> &visit) {"]
        for k in keys:
            sample = ", ".join("3" if kind == "int" else "QStringLiteral(\"X\")" for _, kind in k.args)
            lines.append(f"    visit(\"{k.name}\", s.{k.name}({sample}));")
        lines.append("}")
    lines += ["", "} // namespace zd", ""]
    return "\n".join(lines)


def by_key_source(keys):
    lines = [HEADER_NOTE, "#include \"l10n/app_localizations.h\"", "", "#include <QHash>", "", "namespace zd {", "",
             "std::optional<QString> textOfKey(const AppLocalizations &s, QStringView key) {",
             "    using Text = QString (AppLocalizations::*)() const;",
             "    static const QHash<QString, Text> texts{"]
    lines += [f"        {{QStringLiteral(\"{k.name}\"), &AppLocalizations::{k.name}}}," for k in keys if not k.args]
    lines += ["    };", "    const auto it = texts.constFind(key.toString());",
              "    if (it == texts.constEnd())", "        return std::nullopt;", "    return (s.*(*it))();", "}", "",
              "} // namespace zd", ""]
    return "\n".join(lines)


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    table, out = argv[1], argv[2]
    try:
        keys = load(table)
    except (TableError, yaml.YAMLError) as e:
        print(f"{table}: {e}", file=sys.stderr)
        return 1
    os.makedirs(os.path.join(out, "l10n"), exist_ok=True)
    write_if_changed(os.path.join(out, "l10n", "app_localizations.h"), base_header(keys))
    write_if_changed(os.path.join(out, "l10n", "app_localizations_languages.h"), languages_header(keys))
    for lang in LANGS + ["pseudo"]:
        write_if_changed(os.path.join(out, f"app_localizations_{lang}.cpp"), language_source(keys, lang))
    write_if_changed(os.path.join(out, "app_localizations_by_key.cpp"), by_key_source(keys))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
