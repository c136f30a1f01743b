#!/usr/bin/env python3
"""Builds the user guide's content resource.

Reads the page texts and section catalogue (guide_catalogue.yaml) and one body file per
section (content/<id>.yaml), checks every file against the block rules below, and writes
one JSON file that the build embeds. Any error is printed with its file and place, and the
script exits non-zero so that the build stops.

Usage: generate_guide.py CATALOGUE CONTENT_DIR OUTPUT_JSON
"""
import json
import os
import re
import sys

import yaml

IDS = ("interface writing tags reminders advanced sections canvas ink_canvas page_ink decoration graph "
       "search vault security sync nearby export import ai note_style shortcuts").split()
ROLES = {"primary", "secondary", "tertiary", "error", "on_surface", "on_surface_variant", "outline"}
WHEN = re.compile(r"^(not_)?(language_locked|ink_android|channel_[a-z0-9_]+)$")
ICON = re.compile(r"^[0-9A-F]{4,5}$")
PH = re.compile(r"(?<!\{)\{([a-z_]+)\}(?!\})")
PLACEHOLDERS = ("demo_vault_recovery_key", "app_name")
LANGS = ("en", "zh")
# Texts of the page itself that the renderer looks up; each must exist in both languages.
PAGE_TEXTS = ("kicker", "title", "tagline", "welcome", "pill_offline", "pill_privacy", "pill_focus",
              "motto", "version_prefix", "app_name", "search_hint", "no_match", "contents",
              "toolbar_bold", "toolbar_italic", "toolbar_underline", "toolbar_heading", "toolbar_list",
              "toolbar_code", "export_pdf", "export_html", "export_word", "export_markdown", "export_latex",
              "layout_nav", "layout_sidebar", "layout_editor", "layout_panel", "layout_system_area",
              "layout_editor_area")

errs = []


def err(f, where, msg):
    errs.append(f"{f}: {where}: {msg}")


def text(f, w, v):
    if not isinstance(v, str) or not v.strip():
        err(f, w, "needs a non-empty string")
        return
    for m in PH.findall(v):
        if m not in PLACEHOLDERS:
            err(f, w, "unknown placeholder {%s}" % m)


def texts(f, w, v):
    if not isinstance(v, list) or not v:
        err(f, w, "needs a non-empty list")
        return
    for i, t in enumerate(v):
        text(f, f"{w}[{i}]", t)


def icon(f, w, v):
    if not isinstance(v, str) or not ICON.match(v):
        err(f, w, "icon must be hex code point like E871 (quote it if YAML reads it as a number)")


def block(f, w, b, inpanel=False):
    if not isinstance(b, dict):
        err(f, w, "block must be a mapping")
        return
    b = dict(b)
    if "when" in b:
        if not isinstance(b["when"], str) or not WHEN.match(b["when"]):
            err(f, w, "bad when")
        del b["when"]
    if len(b) != 1:
        err(f, w, f"one block kind per entry, got {list(b)}")
        return
    (k, v), = b.items()
    if inpanel and k not in ("bullets", "heading"):
        err(f, w, "a panel holds bullets and headings only")
    if k in ("paragraph", "tip", "warning"):
        text(f, w, v)
    elif k in ("bullets", "steps"):
        texts(f, w, v)
    elif k in ("info", "feature", "security"):
        if not isinstance(v, dict):
            err(f, w, "mapping needed")
            return
        allowed = {"icon", "title", "text"} | ({"example"} if k == "feature" else set())
        if set(v) - allowed or not {"icon", "title", "text"} <= set(v):
            err(f, w, f"keys must be {sorted(allowed)}")
        icon(f, w, v.get("icon"))
        text(f, w + ".title", v.get("title"))
        text(f, w + ".text", v.get("text"))
        if "example" in v:
            text(f, w + ".example", v["example"])
    elif k == "key":
        if not isinstance(v, dict) or set(v) != {"label", "value"}:
            err(f, w, "key needs label, value")
            return
        text(f, w, v["label"])
        text(f, w, v["value"])
    elif k in ("shortcut", "shortcuts"):
        items = [v] if k == "shortcut" else v
        if not isinstance(items, list) or not items:
            err(f, w, "list needed")
            return
        for i, s in enumerate(items):
            if not isinstance(s, dict) or set(s) != {"keys", "action"}:
                err(f, f"{w}[{i}]", "needs keys, action")
                continue
            text(f, w, s["keys"])
            text(f, w, s["action"])
    elif k == "grid":
        if not isinstance(v, list) or not v:
            err(f, w, "list needed")
            return
        for i, t in enumerate(v):
            if not isinstance(t, dict) or set(t) - {"icon", "title", "text", "color"} or not {"icon", "title", "text"} <= set(t):
                err(f, f"{w}[{i}]", "tile needs icon,title,text[,color]")
                continue
            icon(f, w, t["icon"])
            text(f, w, t["title"])
            text(f, w, t["text"])
            if "color" in t and t["color"] not in ROLES:
                err(f, w, "bad color")
    elif k == "heading":
        if isinstance(v, str):
            text(f, w, v)
        elif isinstance(v, dict) and "text" in v and not set(v) - {"text", "size", "color"}:
            text(f, w, v["text"])
            if "size" in v and not isinstance(v["size"], (int, float)):
                err(f, w, "size number")
            if "color" in v and v["color"] not in ROLES:
                err(f, w, "bad color")
        else:
            err(f, w, "heading: text or {text,size,color}")
    elif k == "panel":
        if not isinstance(v, list) or not v:
            err(f, w, "panel list")
            return
        for i, c in enumerate(v):
            block(f, f"{w}.panel[{i}]", c, True)
    elif k in ("toolbar_demo", "export_formats", "layout_diagram"):
        if v is not True:
            err(f, w, "write true")
    elif k == "gap":
        if not isinstance(v, (int, float)) or v < 0:
            err(f, w, "gap number")
    else:
        err(f, w, f"unknown block kind {k}")


def load(f):
    try:
        with open(f, encoding="utf-8") as handle:
            return yaml.safe_load(handle)
    except (OSError, yaml.YAMLError) as e:
        err(f, "file", f"cannot be read: {e}")
        return None


def body(f):
    d = load(f)
    if d is None:
        return None
    if not isinstance(d, dict) or set(d) != {"id", "en", "zh"}:
        err(f, "top", "needs id, en, zh")
        return None
    if d["id"] not in IDS:
        err(f, "id", "unknown id")
    for lang in LANGS:
        if not isinstance(d[lang], list) or not d[lang]:
            err(f, lang, "non-empty block list")
            continue
        for i, b in enumerate(d[lang]):
            block(f, f"{lang}[{i}]", b)
    return d


def catalogue(f):
    d = load(f)
    if d is None:
        return None
    if not isinstance(d, dict) or set(d) != {"page", "sections"}:
        err(f, "top", "needs page, sections")
        return None
    page = d["page"]
    for lang in LANGS:
        got = page.get(lang) if isinstance(page, dict) else None
        if not isinstance(got, dict):
            err(f, f"page.{lang}", "mapping of page texts needed")
            continue
        for key in PAGE_TEXTS:
            text(f, f"page.{lang}.{key}", got.get(key))
        for key in set(got) - set(PAGE_TEXTS):
            err(f, f"page.{lang}.{key}", "unknown page text")
    sections = d["sections"]
    if not isinstance(sections, list) or [s.get("id") if isinstance(s, dict) else None for s in sections] != IDS:
        err(f, "sections", "must list the 21 sections in guide order: " + ", ".join(IDS))
        return d
    for i, s in enumerate(sections):
        w = f"sections[{i}]"
        if set(s) != {"id", "icon", "en", "zh"}:
            err(f, w, "needs id, icon, en, zh")
            continue
        icon(f, w + ".icon", s["icon"])
        for lang in LANGS:
            entry = s[lang]
            if not isinstance(entry, dict) or set(entry) != {"title", "subtitle", "keywords"}:
                err(f, f"{w}.{lang}", "needs title, subtitle, keywords")
                continue
            text(f, f"{w}.{lang}.title", entry["title"])
            text(f, f"{w}.{lang}.subtitle", entry["subtitle"])
            texts(f, f"{w}.{lang}.keywords", entry["keywords"])
    return d


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    catalogue_file, content_dir, output = argv[1:]
    cat = catalogue(catalogue_file)
    bodies = {}
    for section_id in IDS:
        f = os.path.join(content_dir, section_id + ".yaml")
        if not os.path.exists(f):
            err(f, "file", "missing: every section needs its content file")
            continue
        d = body(f)
        if d is not None:
            if d.get("id") != section_id:
                err(f, "id", f"must be {section_id}, the file's name")
            bodies[section_id] = {lang: d.get(lang) for lang in LANGS}
    for name in sorted(os.listdir(content_dir)):
        if name.endswith(".yaml") and name[:-5] not in IDS:
            err(os.path.join(content_dir, name), "file", "no section has this id")
    if errs:
        print("\n".join(errs), file=sys.stderr)
        return 1
    result = {"page": cat["page"], "sections": cat["sections"], "bodies": bodies}
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    temporary = output + ".tmp"
    with open(temporary, "w", encoding="utf-8") as handle:
        json.dump(result, handle, ensure_ascii=False, separators=(",", ":"))
    os.replace(temporary, output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
