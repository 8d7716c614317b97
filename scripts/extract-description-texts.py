#!/usr/bin/env python3
"""Extracts the texts of the module descriptions (config/devices) into their translation
catalogue, app/resources/translations/Ortelia-500-descriptions_ru.ts (context
"ModuleDescription"), keeping the translations it already holds.

A placeholder such as ${INDEX} or ${ROW} becomes %1: the page looks a text like "Channel 3" up
as "Channel %1" when it has no translation of its own. Texts that are no words (numbers, names
like "Q0.0") are left out. Run it after changing a description; translate the entries it marks
"unfinished" by hand (Qt Linguist or an editor).

Usage: scripts/extract-description-texts.py [--check]
  --check  changes nothing; fails when the catalogue lacks a text or a translation.
"""
import json
import pathlib
import re
import sys
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEVICES = ROOT / "config" / "devices"
CATALOGUE = ROOT / "app" / "resources" / "translations" / "Ortelia-500-descriptions_ru.ts"
CONTEXT = "ModuleDescription"
TEXT_KEYS = {"label", "group", "rowLabels", "columnLabels"}
PLACEHOLDER = re.compile(r"\$\{[A-Za-z_]+\}")


def is_folder(value):
    return isinstance(value, dict) and any(isinstance(v, dict) for v in value.values())


INCLUDE = re.compile(r"^\$\{(.+\.json)\}$")


def included(value):
    """The description an include string ("${common/x.json}") stands for, or None."""
    match = INCLUDE.match(value) if isinstance(value, str) else None
    if not match:
        return None
    path = DEVICES / match.group(1)
    if not path.exists():
        return None
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def texts_of(value, key, found, depth):
    if isinstance(value, dict):
        for k, v in value.items():
            # A folder below the category is a group box titled with its name, capitalised
            # (also when an included file fills it).
            folder = is_folder(v) or is_folder(included(v))
            if depth >= 1 and folder and "$" not in k:
                found.add(k[:1].upper() + k[1:])
            texts_of(v, k, found, depth + 1)
    elif isinstance(value, list):
        for item in value:
            texts_of(item, key, found, depth)
    elif isinstance(value, str) and key in TEXT_KEYS:
        if value.startswith("${") and value.endswith("}") and "/" in value:
            return  # an include
        if "calc(" in value:
            return
        text = PLACEHOLDER.sub("%1", value).strip()
        # Words only: channel names like "Q0.0" or "_" stay as they are.
        if re.search(r"[A-Za-z]{2,}", text) and not re.fullmatch(r"[A-Z]+\d+(\.\d+)*", text):
            found.add(text)


def description_texts():
    found = set()
    for path in sorted(DEVICES.rglob("*.json")):
        with open(path, encoding="utf-8") as f:
            # An included file sits at the category's level.
            texts_of(json.load(f), "", found, 1 if path.parent.name == "common" else 0)
    return sorted(found)


def existing_translations():
    if not CATALOGUE.exists():
        return {}
    known = {}
    for message in ET.parse(CATALOGUE).getroot().iter("message"):
        source = message.findtext("source")
        translation = message.find("translation")
        if source is not None and translation is not None and translation.text:
            known[source] = translation.text
    return known


def catalogue(texts, known):
    out = ['<?xml version="1.0" encoding="utf-8"?>', "<!DOCTYPE TS>",
           '<TS version="2.1" language="ru_RU" sourcelanguage="en">', "<context>",
           "    <name>%s</name>" % CONTEXT]
    for text in texts:
        out.append("    <message>")
        out.append("        <source>%s</source>" % escape(text))
        if text in known:
            out.append("        <translation>%s</translation>" % escape(known[text]))
        else:
            out.append('        <translation type="unfinished"></translation>')
        out.append("    </message>")
    out += ["</context>", "</TS>", ""]
    return "\n".join(out)


def main():
    texts = description_texts()
    known = existing_translations()
    missing = [t for t in texts if t not in known]
    if "--check" in sys.argv[1:]:
        for text in missing:
            print("not translated: %s" % text)
        return 1 if missing else 0
    CATALOGUE.write_text(catalogue(texts, known), encoding="utf-8")
    print("%s: %d texts, %d to translate" % (CATALOGUE.relative_to(ROOT), len(texts), len(missing)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
