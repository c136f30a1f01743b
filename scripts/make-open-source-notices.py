#!/usr/bin/env python3
"""Writes the open-source notices of what the build ships, as one JSON file.

Two sources:
- the Debian packages of every library the built files link (ldd of each file given with
  --binary, among them the Qt plug-ins the program loads) and of the files the build copies
  from the system as they are (--copied): the package that holds each file (dpkg -S), its
  version, summary and home page (dpkg-query -W) and its /usr/share/doc/<package>/copyright;
- the npm packages whose files the build copies into the application (--npm NAME=TITLE,
  from the folder given with --node-modules) with their runtime dependencies (not their
  devDependencies), each with its package.json fields and its LICENSE file.

Any library ldd cannot resolve, file no package holds, package without a copyright file,
npm package that is not installed, or has neither a licence file nor a declared licence, ends the run with an error, so a
build whose notices are incomplete fails.

Output:
  {"native": [{"name", "description", "version", "license", "licenseText", "url"}...],
   "registry": {"direct": [name...],
                "packages": [{"name", "title", "description", "dependencies",
                              "devDependencies", "homepage", "repository", "version",
                              "licenseText"}...]}}
"""
import argparse
import glob
import json
import os
import re
import subprocess
import sys

LICENSE_NAMES = re.compile(r"^(licen[cs]e|copying)([.-].*)?$", re.IGNORECASE)


class MissingNotice(Exception):
    pass


def ldd_libraries(path):
    """The absolute paths of the libraries `path` links, as the loader resolves them."""
    out = subprocess.run(["ldd", path], capture_output=True, text=True)
    if out.returncode != 0:
        raise MissingNotice(f"ldd failed for {path}: {out.stderr.strip()}")
    libs = []
    for line in out.stdout.splitlines():
        line = line.strip()
        if "=> not found" in line:
            raise MissingNotice(f"{path} links {line.split()[0]}, which the loader cannot find")
        m = re.match(r"^\S+ => (/\S+) \(0x", line) or re.match(r"^(/\S+) \(0x", line)
        if m:
            libs.append(m.group(1))
    return libs


def path_forms(path):
    """The names dpkg may know a file by: as given, resolved, and across the /usr merge."""
    forms = []
    for p in (path, os.path.realpath(path)):
        forms.append(p)
        if p.startswith("/usr/lib/") or p.startswith("/usr/bin/"):
            forms.append(p[len("/usr"):])
        elif p.startswith("/lib/") or p.startswith("/lib64/") or p.startswith("/bin/"):
            forms.append("/usr" + p)
    seen = []
    for f in forms:
        if f not in seen:
            seen.append(f)
    return seen


def packages_of(files):
    """Maps each file to the Debian package that holds it."""
    forms = {f: path_forms(f) for f in files}
    queries = sorted({q for fs in forms.values() for q in fs})
    out = subprocess.run(["dpkg", "-S", *queries], capture_output=True, text=True)
    owner = {}
    for line in out.stdout.splitlines():
        if ": " not in line:
            continue
        pkgs, path = line.split(": ", 1)
        if "," in pkgs or pkgs.startswith("diversion "):
            pkgs = pkgs.split(",")[0].strip()
        owner[path.strip()] = pkgs.split(":")[0].strip()
    result = {}
    for f, fs in forms.items():
        pkg = next((owner[q] for q in fs if q in owner), None)
        if pkg is None:
            raise MissingNotice(f"no Debian package holds {f}")
        result[f] = pkg
    return result


def license_of_copyright(text):
    """The licence the copyright file names for the whole package (its "Files: *" stanza)."""
    stanzas = re.split(r"\n\s*\n", text)
    for stanza in stanzas:
        if re.search(r"^Files:\s*\*\s*$", stanza, re.MULTILINE):
            m = re.search(r"^License:\s*(.+)$", stanza, re.MULTILINE)
            if m:
                return m.group(1).strip()
    m = re.search(r"^License:\s*(.+)$", text, re.MULTILINE)
    return m.group(1).strip() if m else "See the copyright notice"


def debian_notices(files):
    owners = packages_of(files)
    packages = sorted(set(owners.values()))
    fmt = "${Package}\t${Version}\t${Homepage}\t${binary:Summary}\n"
    out = subprocess.run(["dpkg-query", "-W", "-f", fmt, *packages], capture_output=True, text=True)
    facts = {}
    for line in out.stdout.splitlines():
        parts = line.split("\t")
        if len(parts) == 4:
            facts[parts[0]] = parts[1:]
    notices = []
    for pkg in packages:
        if pkg not in facts:
            raise MissingNotice(f"dpkg-query knows no package {pkg}")
        version, homepage, summary = facts[pkg]
        copyright_file = f"/usr/share/doc/{pkg}/copyright"
        try:
            with open(copyright_file, encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError as e:
            raise MissingNotice(f"the notice of {pkg} is missing: {copyright_file} ({e.strerror})")
        notices.append({
            "name": pkg,
            "description": summary,
            "version": version,
            "license": license_of_copyright(text),
            "licenseText": text,
            "url": homepage,
        })
    return notices


def find_package_dir(name, from_dir, root):
    """Node's lookup: node_modules/<name> in `from_dir` and each folder above it to `root`."""
    d = from_dir
    while True:
        candidate = os.path.join(d, "node_modules", name)
        if os.path.isfile(os.path.join(candidate, "package.json")):
            return candidate
        if os.path.abspath(d) == os.path.abspath(root) or d == os.path.dirname(d):
            return None
        d = os.path.dirname(d)
        if os.path.basename(d) == "node_modules":
            d = os.path.dirname(d)


def repository_of(meta):
    repo = meta.get("repository")
    if isinstance(repo, dict):
        repo = repo.get("url")
    return repo if isinstance(repo, str) else None


def npm_packages(node_modules, roots):
    base = os.path.dirname(os.path.abspath(node_modules))
    queue = []
    for name in roots:
        d = os.path.join(node_modules, name)
        if not os.path.isfile(os.path.join(d, "package.json")):
            raise MissingNotice(f"the npm package {name} is not installed in {node_modules}")
        queue.append(d)
    seen = set()
    packages = []
    while queue:
        d = os.path.realpath(queue.pop(0))
        if d in seen:
            continue
        seen.add(d)
        with open(os.path.join(d, "package.json"), encoding="utf-8") as f:
            meta = json.load(f)
        name = meta.get("name") or os.path.basename(d)
        licence_files = sorted(n for n in os.listdir(d) if LICENSE_NAMES.match(n) and os.path.isfile(os.path.join(d, n)))
        declared = meta.get("license") if isinstance(meta.get("license"), str) else None
        if not licence_files and not declared:
            raise MissingNotice(f"the npm package {name} ({d}) has no licence file and declares no licence")
        texts = []
        if not licence_files:
            texts.append(f"The package contains no licence file. Its package.json declares the licence {declared}, "
                         f"whose standard text applies.")
        for n in licence_files:
            with open(os.path.join(d, n), encoding="utf-8", errors="replace") as f:
                texts.append(f.read())
        deps = sorted((meta.get("dependencies") or {}).keys())
        for dep in deps:
            found = find_package_dir(dep, d, base)
            if found is None:
                raise MissingNotice(f"{name} depends on {dep}, which is not installed")
            queue.append(found)
        homepage = meta.get("homepage")
        packages.append({
            "name": name,
            "description": meta.get("description") or "",
            "dependencies": deps,
            "devDependencies": sorted((meta.get("devDependencies") or {}).keys()),
            "homepage": homepage if isinstance(homepage, str) else None,
            "repository": repository_of(meta),
            "version": meta.get("version"),
            "license": declared,
            "licenseText": "\n\n".join(texts),
        })
    packages.sort(key=lambda p: (p["name"], p["version"] or ""))
    return packages


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--binary", action="append", default=[])
    ap.add_argument("--qt-plugins", default="")
    ap.add_argument("--qt-plugin", action="append", default=[])
    ap.add_argument("--copied", action="append", default=[])
    ap.add_argument("--node-modules", default="")
    ap.add_argument("--npm", action="append", default=[])
    ap.add_argument("--own-dir", action="append", default=[],
                    help="folders whose libraries are the build's own (no Debian notice)")
    args = ap.parse_args()
    try:
        files = set()
        linked = list(args.binary)
        for pattern in args.qt_plugin:
            matches = sorted(glob.glob(os.path.join(args.qt_plugins, pattern)))
            if not matches:
                raise MissingNotice(f"no Qt plug-in matches {pattern} in {args.qt_plugins}")
            linked += matches
        own = [os.path.realpath(d) + os.sep for d in args.own_dir]
        for path in linked:
            if not os.path.isfile(path):
                raise MissingNotice(f"{path} was not built")
            if not any(os.path.realpath(path).startswith(o) for o in own):
                files.add(path)
            for lib in ldd_libraries(path):
                if not any(os.path.realpath(lib).startswith(o) for o in own):
                    files.add(lib)
        for path in args.copied:
            if not os.path.isfile(path):
                raise MissingNotice(f"{path} is missing")
            files.add(path)
        native = debian_notices(sorted(files))
        titles = {}
        for shipped in args.npm:
            name, _, title = shipped.partition("=")
            titles[name] = title
        packages = npm_packages(args.node_modules, list(titles)) if titles else []
        for p in packages:
            p["title"] = titles.get(p["name"])
        doc = {"native": native, "registry": {"direct": list(titles), "packages": packages}}
    except MissingNotice as e:
        print(f"make-open-source-notices: {e}", file=sys.stderr)
        return 1
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    tmp = args.out + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(doc, f, ensure_ascii=False, indent=0, separators=(",", ":"))
    os.replace(tmp, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
