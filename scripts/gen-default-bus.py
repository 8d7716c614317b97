#!/usr/bin/env python3
"""Generate the simulator's default bus file from the module descriptions.

The descriptions in config/devices are expanded the way the program expands
them (includes, lists, grids, placeholders, calc() index formulas, folder
index inheritance), and every object they name is put into the object
dictionary of the simulated module whose product code selects them.

    gen-default-bus.py            write tools/plcsim/buses/default.json
    gen-default-bus.py --check    verify the committed bus file against the
                                  descriptions (exit status 1 on a mismatch)
    gen-default-bus.py --list     print the expanded records of every description

Python 3 standard library only.
"""

import argparse
import json
import math
import re
import struct
import sys
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DEVICES_DIR = ROOT / "config" / "devices"
BUS_FILE = ROOT / "tools" / "plcsim" / "buses" / "default.json"

# ---------------------------------------------------------------------------
# Loading: JSON with "${file.json}" includes, resolved against the directory
# of the top-level file (nested includes too).

INCLUDE_RE = re.compile(r'"\s*\$\{([^{]+\.json)\}\s*"')
MAX_INCLUDES = 64


class DescriptionError(Exception):
    pass


def load_description(path):
    top_dir = path.parent
    combined = None
    pos = 0
    match = None
    current = path
    for _ in range(MAX_INCLUDES + 1):
        try:
            text = current.read_bytes().split(b"\0", 1)[0].decode("utf-8")
        except OSError:
            text = ""
        try:
            json.loads(text)
        except ValueError as e:
            raise DescriptionError("%s: %s (included from %s)" % (current.name, e, path.name))
        if combined is None:
            combined = text
        else:
            combined = combined[:match.start()] + text + combined[match.end():]
        match = INCLUDE_RE.search(combined, pos)
        if not match:
            return json.loads(combined)
        pos = match.start()
        current = top_dir / match.group(1)
    raise DescriptionError("%s: too many nested includes" % path.name)


# ---------------------------------------------------------------------------
# Formula evaluator for calc(...) index fields (same grammar as the program's).

FUNCS = ("sqrt", "pow", "sin", "cos", "tan", "asin", "acos", "atan", "abs", "exp", "floor", "ln")
SPLIT_RE = re.compile(r"([-+/*()^]|" + "|".join(FUNCS) + ")")


def _priority(tok):
    if re.search("(" + "|".join(FUNCS) + ")", tok):
        return 4
    if "^" in tok:
        return 3
    if re.search(r"[*/]", tok):
        return 2
    if re.search(r"[-+]", tok):
        return 1
    if re.search(r"[()]", tok):
        return 0
    return -1


def calc(expr, variables, depth=0):
    if depth > 16:
        raise DescriptionError("formula nesting too deep: %s" % expr)
    tokens = []
    pos = 0
    for m in SPLIT_RE.finditer(expr):
        operand = expr[pos:m.start()].strip()
        if operand:
            tokens.append(operand)
        tokens.append(m.group(0).strip())
        pos = m.end()
    rest = expr[pos:].strip()
    if rest:
        tokens.append(rest)

    out, stack, prev = [], [], 0
    for tok in tokens:
        p = _priority(tok)
        if p < 0:
            if prev == 4:
                raise DescriptionError("Error 0 in %s" % expr)
            out.append(tok)
            prev = -1
            continue
        if prev == 4 and p != 0:
            raise DescriptionError("Error 0 in %s" % expr)
        if not stack:
            if p == 0 and tok == ")":
                raise DescriptionError("Error 1 in %s" % expr)
            stack.append((tok, p))
        elif p > 0:
            while stack and stack[-1][1] >= p:
                out.append(stack.pop()[0])
            stack.append((tok, p))
        elif tok == "(":
            stack.append((tok, 0))
        else:
            while stack and stack[-1][0] != "(":
                out.append(stack.pop()[0])
            if not stack:
                raise DescriptionError("Error 2 in %s" % expr)
            stack.pop()
        prev = p
    while stack:
        out.append(stack.pop()[0])

    values = []
    for tok in out:
        if not SPLIT_RE.search(tok):
            try:
                values.append(float(tok))
                continue
            except ValueError:
                pass
            if tok not in variables:
                raise DescriptionError("Error 5: unknown operand %r in %s" % (tok, expr))
            v = variables[tok]
            if isinstance(v, str):
                v = calc(v, variables, depth + 1)
            values.append(float(v))
            continue
        arity = 2 if tok[0] in "*+-/^" or tok == "pow" else 1
        if len(values) < arity:
            raise DescriptionError("Error 6 in %s" % expr)
        right = values.pop()
        left = values.pop() if arity == 2 else None
        if tok == "+":
            r = left + right
        elif tok == "-":
            r = left - right
        elif tok == "*":
            r = left * right
        elif tok == "/":
            r = left / right if right else math.copysign(math.inf, left) if left else math.nan
        elif tok in ("^", "pow"):
            r = left ** right
        elif tok == "floor":
            r = float(math.floor(right))
        elif tok == "abs":
            r = abs(right)
        elif tok == "ln":
            r = math.log(right)
        elif tok in ("sqrt", "sin", "cos", "tan", "asin", "acos", "atan", "exp"):
            r = getattr(math, tok)(right)
        else:
            raise DescriptionError("Error 7 in %s" % expr)
        values.append(r)
    if len(values) != 1:
        raise DescriptionError("Error 8 in %s" % expr)
    return values[0]


# ---------------------------------------------------------------------------
# Parameter records.

# Type name -> Qt meta-type id, as the parser resolves them.
QT_TYPES = {"bool": 1, "int": 2, "uint": 3, "qlonglong": 4, "qulonglong": 5, "double": 6,
            "QString": 10, "long": 32, "short": 33, "char": 34, "ulong": 35, "ushort": 36,
            "uchar": 37, "float": 38}
INT_TYPES = {(False, 8): 34, (False, 16): 33, (False, 32): 32, (False, 64): 4,
             (True, 8): 37, (True, 16): 36, (True, 32): 35, (True, 64): 5}
BUTTON = 1025

# Meta-type id -> simulator object types that fit it (first one is generated).
WIRE_TYPES = {1: ("bool", "uint8"), 2: ("int32",), 32: ("int32",), 3: ("uint32",), 35: ("uint32",),
              33: ("int16",), 34: ("int8",), 36: ("uint16",), 37: ("uint8",), 38: ("float",),
              4: ("bytes",), 5: ("bytes",), 6: ("bytes",), 10: ("string",), BUTTON: ("uint8",)}

NUMBER_RE = re.compile(r"(^[-+\d]*\.?\d+$)|(^0*[xX][0-9a-fA-F]+$)")
CALC_RE = re.compile(r"calc\((.+)\)")


def type_id(name):
    if name in (None, ""):
        return 0
    name = str(name)
    if name in QT_TYPES:
        return QT_TYPES[name]
    m = re.fullmatch(r"(u)*int(\d+)", name)
    if m:
        return INT_TYPES.get((bool(m.group(1)), int(m.group(2))), 0)
    if name == "button":
        return BUTTON
    raise DescriptionError("unknown type name %r" % name)


def to_int_auto(text):
    """Integer conversion with automatic base (0x hexadecimal, leading 0 octal)."""
    t = str(text).strip()
    sign = -1 if t.startswith("-") else 1
    t = t.lstrip("+-")
    try:
        if t.lower().startswith("0x"):
            return sign * int(t[2:], 16)
        if len(t) > 1 and t.startswith("0"):
            return sign * int(t[1:], 8)
        return sign * int(t)
    except ValueError:
        return 0


def as_text(v):
    if v is None:
        return ""
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, float) and v.is_integer():
        return str(int(v))
    return str(v)


def replace_placeholders(text, ph):
    for k, v in ph.items():
        text = text.replace(k, as_text(v))
    return text


def eval_address(text, ph):
    if NUMBER_RE.search(text):
        return to_int_auto(text)
    m = CALC_RE.search(text)
    if m:
        return int(calc(m.group(1), ph))
    try:
        return int(replace_placeholders(text, ph))
    except ValueError:
        return 0


def pick_label(labels, n):
    if not labels:
        return ""
    return labels[0] if len(labels) == 1 else labels[n % len(labels)]


def as_list(v):
    if v is None:
        return []
    return [as_text(x) for x in v] if isinstance(v, list) else [as_text(v)]


DEFAULTS = {"index": "", "subindex": "", "beginIndex": -1, "type": 0, "showType": 0, "totype": 0,
            "rows": 0, "columns": 0, "beginRow": 0, "beginColumn": 0, "count": 0, "row": -1,
            "column": -1, "group": "", "hide": False, "groupType": "", "label": "",
            "rowLabels": [], "columnLabels": [], "readOnly": False, "dataType": 0, "dc": None,
            "ac": None, "dcRange": None, "acRange": None, "externally": False, "pack": False,
            "productCode": 0}


def parse(level, path=""):
    """Expand one map level into a list of record dicts."""
    result = []
    p = dict(DEFAULTS)
    for key in sorted(level):
        value = level[key]
        if isinstance(value, dict):
            result += parse(value, key if not path else path + "/" + key)
            continue
        if key == "readonly":
            key = "readOnly"
        if key not in p:
            continue
        if key in ("index", "subindex", "group", "groupType", "label"):
            p[key] = as_text(value)
        elif key in ("type", "showType", "totype"):
            p[key] = type_id(value)
        elif key in ("rowLabels", "columnLabels"):
            p[key] = as_list(value)
        elif key in ("hide", "readOnly", "externally", "pack"):
            p[key] = bool(value)
        elif key == "productCode":
            p[key] = to_int_auto(as_text(value))
        elif key in ("dc", "ac", "dcRange", "acRange"):
            p[key] = value
        else:
            p[key] = int(value)

    if (p["index"] and p["subindex"] and p["group"] and p["type"] == 0 and p["totype"] == 0
            and p["rows"] <= 0 and p["columns"] <= 0 and p["count"] <= 0
            and p["beginIndex"] == -1 and p["row"] == -1 and p["column"] == -1):
        return result

    category = 1 if path.startswith("calibration") else 3 if path.startswith("service") else 2
    ph = {"${ROWS}": p["rows"], "${COLUMNS}": p["columns"]}
    table = p["groupType"] == "table"
    lst = p["groupType"] == "list"

    def record(row, column, defer_index=False):
        rec = {
            "name": replace_placeholders(path, ph),
            "group": p["group"],
            "label": replace_placeholders(p["label"], ph),
            "index": -1,
            "subindex": eval_address(p["subindex"], ph),
            "row": row, "column": column, "table": table, "list": lst,
            "type": p["totype"] or p["type"],
            "showType": p["totype"] or p["showType"],
            "hide": p["hide"], "readOnly": p["readOnly"], "dataType": category,
            "externally": p["externally"], "pack": p["pack"],
            "dc": p["dc"], "ac": p["ac"], "dcRange": p["dcRange"], "acRange": p["acRange"],
        }
        if p["index"] and not defer_index:
            rec["index"] = eval_address(p["index"], ph)
        rec["rowLabel"] = replace_placeholders(pick_label(p["rowLabels"], row), ph) if table or lst else ""
        rec["columnLabel"] = replace_placeholders(pick_label(p["columnLabels"], column), ph) if table else ""
        result.append(rec)

    if p["subindex"]:
        if NUMBER_RE.search(p["subindex"]):
            ph.update({"${ROW}": 0, "${COLUMN}": 0, "${INDEX}": 0})
            record(p["row"], p["column"] if table else -1, defer_index=True)
        elif p["rows"] == 0 and p["columns"] == 0 and p["row"] >= 0 and p["column"] >= 0:
            if table:
                record(p["row"], p["column"])
            elif lst:
                record(p["row"], -1)
            else:
                record(-1, -1)
        elif p["rows"] == 0 and p["columns"] == 0:
            for i in range(p["beginIndex"], p["beginIndex"] + max(p["count"], 1)):
                ph["${INDEX}"] = i
                r = i - p["beginIndex"]
                if table:
                    record(r, p["column"])
                elif lst:
                    record(r, -1)
                else:
                    record(-1, -1)
        else:
            formula_index = bool(NUMBER_RE.search(p["index"]) or CALC_RE.search(p["index"]))
            for ri, r in enumerate(range(p["beginRow"], p["beginRow"] + max(p["rows"], 1))):
                for ci, c in enumerate(range(p["beginColumn"], p["beginColumn"] + max(p["columns"], 1))):
                    ph.update({"${ROW}": r, "${1}": 1, "${COLUMN}": c})
                    record(ri, ci, defer_index=not formula_index)

    if p["index"]:
        inherited = eval_address(p["index"], ph)
        for rec in result:
            if rec["index"] < 0:
                rec["index"] = inherited
    return result


class Description:
    def __init__(self, path):
        self.path = path
        self.base = path.name.split(".", 1)[0]
        self.data = load_description(path)
        if not isinstance(self.data, dict):
            raise DescriptionError("%s: the description must be a JSON object" % path.name)
        self.page_type = as_text(self.data.get("name", "")).lower()
        self.product_code = to_int_auto(as_text(self.data.get("productCode", "")))
        self.records = parse(self.data)
        cal = self.data.get("calibration")
        self.calibration_index = None
        if isinstance(cal, dict) and "index" in cal:
            self.calibration_index = to_int_auto(as_text(cal["index"]))

    def problems(self):
        out = []
        if not self.page_type:
            out.append("no \"name\"")
        if not self.product_code:
            out.append("no \"productCode\"")
        names = {}
        for r in self.records:
            word = re.search(r"[\/]*(\w+)$", r["name"])
            if not word:
                out.append("record %r has no editor name" % r["name"])
                continue
            if word.group(1) in names:
                out.append("editor name %r used by %r and %r" % (word.group(1), names[word.group(1)], r["name"]))
            names[word.group(1)] = r["name"]
            if not 0 <= r["index"] <= 0xFFFF or not 0 <= r["subindex"] <= 0xFF:
                out.append("%s: bad address 0x%x/%d" % (r["name"], r["index"] & 0xFFFFFFFF, r["subindex"]))
            if r["type"] == 0:
                out.append("%s: no type" % r["name"])
            if r["dataType"] == 1 and self.calibration_index is None:
                out.append("%s: calibration data without calibration/index" % r["name"])
        return out


def load_descriptions():
    descs = []
    for path in sorted(DEVICES_DIR.iterdir()):
        if path.is_file() and path.suffix.lower() == ".json":
            descs.append(Description(path))
    return descs


# ---------------------------------------------------------------------------
# The simulated bus.

MODULES = [
    # node, product code, name, version
    (1, 100511016, "DI16-24V", "1.4.2"),
    (2, 100516008, "AI8-420", "2.1.7"),
    (3, 100512008, "DO8-24V", "1.4.2"),
    (4, 100514008, "AO8-420", "2.0.3"),
    (5, 100516108, "AI8-420-G", "2.1.7"),
    (6, 100514108, "AO8-420-G", "2.0.3"),
    (7, 100513016, "AI16-420", "3.0.1"),
    (8, 100576116, "AI16-420-DV", "3.2.0"),
    (9, 100574008, "AO8-420-D", "2.2.0"),
    (10, 100576108, "AI8-420-D", "2.3.4"),
    (11, 100574108, "AO8-420-DG", "2.2.0"),
    (12, 100513116, "AI16-420-G", "3.0.1"),
    (14, 100599001, "PS24-CAN", "1.0.9"),  # no description: the tool must cope
]

# Modules without description answer from a device description (EDS, config/eds/), with their
# identity and a locked trim object.
EDS_MODULES = {14: {"vendorId": "0x000004D2", "revision": "0x00010009", "eds": "ps24-can.eds",
                    "calibrationIndex": "0x2100"}}

# Nominal calibration codes (4 mA / 20 mA, or 2 V / 10 V) per description family.
POINT_CODES = {"ai8": (10486, 52428), "ai16": (2640, 13200), "ai16m": (10486, 52428),
               "ai16m_voltage": (10923, 54613)}

SETTINGS = {"filterDepth": 4, "conversionTime": 1250, "zeroTrim": -3, "spanTrim": 118,
            "heartbeatPeriod": 1000, "faultDelay": 500, "errorCount": 0,
            "calibrationCount": 3}


def jitter(node, n, spread):
    """Small deterministic per-module deviation in [-spread, spread]."""
    h = zlib.crc32(("%d/%d" % (node, n)).encode())
    return (h % (2 * spread + 1)) - spread


def formula(text, var, value):
    m = CALC_RE.search(text or "")
    if not m:
        raise DescriptionError("formula expected, got %r" % text)
    return calc(m.group(1), {var: value})


def real_span(rec):
    if rec["acRange"]:
        return float(rec["acRange"][0]), float(rec["acRange"][1])
    lo, hi = rec["dcRange"]
    return formula(rec["ac"], "${DC}", lo), formula(rec["ac"], "${DC}", hi)


def channel(rec):
    m = re.search(r"(\d+)$", rec["name"])
    return int(m.group(1)) if m else 0


def object_for(rec, family, node, module_serial):
    """Value (and live behaviour) of the object behind one record."""
    word = rec["name"].rsplit("/", 1)[-1]
    ch = channel(rec)
    wire = WIRE_TYPES[rec["type"]][0]
    obj = {"type": wire}
    if rec["type"] == BUTTON or word.startswith("mode"):
        obj["value"] = 0
    elif word.startswith(("ch0_point", "ch1_point")):
        lo, hi = POINT_CODES[family]
        nominal = lo if word.startswith("ch0_point") else hi
        obj["value"] = nominal + jitter(node, ch * 2 + (word[2] == "1"), max(3, nominal // 400))
    elif re.fullmatch(r"c[01]_p\d+", word):
        ch = int(word.split("_p")[1])
        if word.startswith("c0"):
            obj["value"] = round(1.0 + jitter(node, ch, 40) / 10000.0, 4)   # gain
        else:
            obj["value"] = round(jitter(node, ch + 100, 120) / 10.0, 1)     # offset, DAC codes
    elif word.startswith("raw"):
        lo, hi = real_span(rec)
        span = hi - lo
        centre = lo + span * (0.35 + 0.05 * (ch % 6))
        code = formula(rec["dc"], "${AC}", centre)
        amp = formula(rec["dc"], "${AC}", lo + span * 0.12) - formula(rec["dc"], "${AC}", lo)
        obj["live"] = {"offset": round(code), "amplitude": round(amp), "periodMs": 20000 + 3500 * ch,
                       "noise": max(2, round(amp / 400))}
        obj["value"] = round(code)
    elif word.startswith("output"):
        obj["value"] = round(formula(rec["dc"], "${AC}", 4 + 2 * (ch - 1)))
    elif word.startswith("feedback"):
        code = round(formula(rec["dc"], "${AC}", 4 + 2 * (ch - 1)))
        obj["live"] = {"offset": code + jitter(node, ch, 12), "amplitude": 25, "periodMs": 45000, "noise": 6}
        obj["value"] = code
    elif word == "totalCurrent":
        code = round(formula(rec["dc"], "${AC}", 88.0 / 8))
        obj["live"] = {"offset": code, "amplitude": 60, "periodMs": 45000, "noise": 10}
        obj["value"] = code
    elif word == "supplyVoltage":
        obj["live"] = {"offset": 24100 + jitter(node, 1, 300), "amplitude": 350, "periodMs": 90000, "noise": 25}
        obj["value"] = 24100
    elif word == "boardTemperature":
        obj["live"] = {"offset": 385 + jitter(node, 2, 40), "amplitude": 30, "periodMs": 240000, "noise": 2}
        obj["value"] = 385
    elif word == "supplyOk":
        obj["value"] = 0     # fault flag: 0 = no fault, shown as a ticked "Supply OK"
    elif word == "adcReference":
        obj["live"] = {"offset": 49650, "amplitude": 6, "periodMs": 30000, "noise": 3}
        obj["value"] = 49650
    elif word in ("wireBreakMask", "overrangeMask"):
        obj["value"] = 0x40 if word == "wireBreakMask" and node % 2 == 0 else 0
    elif word.startswith("in") and rec["pack"]:
        obj["live"] = {"offset": 0x5555, "amplitude": 0x1200, "periodMs": 60000, "noise": 0}
        obj["value"] = 0x5555
    elif word.startswith("q") and rec["pack"]:
        obj["value"] = 0x05
    elif word in SETTINGS:
        obj["value"] = SETTINGS[word]
    elif word == "operatingHours":
        obj["value"] = 1200 + module_serial % 17000
    elif word == "lastCalibration":
        obj["value"] = 1754000000 + (module_serial % 97) * 86400
    elif word == "hardwareRevision":
        obj["value"] = "C2"
    elif word == "referenceVoltage":
        obj["value"] = struct.pack("<d", 2.50031).hex()
    elif word == "lifetimeSeconds":
        obj["value"] = (4_320_000 + module_serial % 1_000_000).to_bytes(8, "little").hex()
    elif word == "driftAccumulator":
        obj["value"] = (-1742).to_bytes(8, "little", signed=True).hex()
    else:
        raise DescriptionError("no simulated value for %s (%s)" % (rec["name"], family))
    obj["readOnly"] = rec["readOnly"]
    return obj


def family_of(desc):
    return re.sub(r"-\d+", "", desc.base)


def build_bus(descs):
    modules = []
    for node, code, name, version in MODULES:
        serial = 25100000 + node * 1013 + code % 977
        module = {
            "node": node,
            "productCode": code,
            "name": name,
            "version": version,
            "serial": serial,
            "checksum": "0x%08X" % zlib.crc32(("%s %s %d" % (name, version, serial)).encode()),
            "mode": 0,
        }
        matching = [d for d in descs if d.product_code == code]
        cal = {d.calibration_index for d in matching if d.calibration_index is not None}
        if len(cal) > 1:
            raise DescriptionError("product %d: descriptions disagree on calibration/index" % code)
        if cal:
            module["calibrationIndex"] = "0x%04X" % cal.pop()
        module.update(EDS_MODULES.get(node, {}))
        objects = {}
        for d in matching:
            for rec in d.records:
                key = (rec["index"], rec["subindex"])
                obj = object_for(rec, family_of(d), node, serial)
                if key in objects:
                    old = objects[key]
                    if old["type"] != obj["type"]:
                        raise DescriptionError("product %d: 0x%04X/%d typed %s and %s"
                                               % (code, key[0], key[1], old["type"], obj["type"]))
                    old["readOnly"] = old["readOnly"] and obj["readOnly"]
                    continue
                objects[key] = obj
        module["objects"] = [dict({"index": "0x%04X" % i, "subindex": s}, **objects[(i, s)])
                             for i, s in sorted(objects)]
        modules.append(module)
    return {"bitrate": 250000, "answerDelayMs": 1, "heartbeatMs": 1000,
            "unlockValue": "0x5C3A91E7", "modules": modules}


def dump_bus(bus):
    """JSON with one line per object, so diffs stay readable."""
    lines = ["{"]
    for key in ("bitrate", "answerDelayMs", "heartbeatMs", "unlockValue"):
        lines.append("  %s: %s," % (json.dumps(key), json.dumps(bus[key])))
    lines.append('  "modules": [')
    for mi, m in enumerate(bus["modules"]):
        lines.append("    {")
        for key, value in m.items():
            if key == "objects":
                continue
            lines.append("      %s: %s," % (json.dumps(key), json.dumps(value, ensure_ascii=False)))
        lines.append('      "objects": [')
        objs = m["objects"]
        for oi, o in enumerate(objs):
            lines.append("        " + json.dumps(o, ensure_ascii=False) + ("," if oi + 1 < len(objs) else ""))
        lines.append("      ]")
        lines.append("    }" + ("," if mi + 1 < len(bus["modules"]) else ""))
    lines.append("  ]")
    lines.append("}")
    return "\n".join(lines) + "\n"


# ---------------------------------------------------------------------------

def check(descs):
    problems = []
    for d in descs:
        problems += ["%s: %s" % (d.path.name, p) for p in d.problems()]
    try:
        bus = json.loads(BUS_FILE.read_text(encoding="utf-8"))
    except (OSError, ValueError) as e:
        return problems + ["%s: %s" % (BUS_FILE, e)]

    def num(v):
        return to_int_auto(v) if isinstance(v, str) else int(v)

    codes = {d.product_code for d in descs}
    seen_codes = set()
    for m in bus.get("modules", []):
        code = num(m.get("productCode", 0))
        seen_codes.add(code)
        where = "node %s (product %d)" % (m.get("node"), code)
        objects = {(num(o["index"]), num(o["subindex"])): o for o in m.get("objects", [])}
        matching = [d for d in descs if d.product_code == code]
        for d in matching:
            if d.calibration_index is not None and num(m.get("calibrationIndex", -1)) != d.calibration_index:
                problems.append("%s: calibrationIndex differs from %s calibration/index" % (where, d.base))
            for rec in d.records:
                key = (rec["index"], rec["subindex"])
                o = objects.get(key)
                label = "%s: %s names 0x%04X/%d (%s)" % (where, d.base, key[0], key[1], rec["name"])
                if o is None:
                    problems.append(label + " which the bus file lacks")
                    continue
                if o.get("type", "uint32") not in WIRE_TYPES[rec["type"]]:
                    problems.append(label + " as %s, bus file has %s" % (WIRE_TYPES[rec["type"]][0], o.get("type")))
                writable = rec["dataType"] in (1, 3) and not rec["readOnly"] and rec["type"] != BUTTON
                if writable and o.get("readOnly", False):
                    problems.append(label + ", an editable parameter, read-only on the bus")
    for code in sorted(codes - seen_codes):
        problems.append("no module with product code %d on the bus" % code)
    if not seen_codes - codes:
        problems.append("no module without description on the bus")
    return problems


def main():
    global BUS_FILE
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--check", action="store_true", help="verify the bus file instead of writing it")
    ap.add_argument("--list", action="store_true", help="print the expanded records")
    ap.add_argument("--bus", type=Path, help="bus file to write or check (default: tools/plcsim/buses/default.json)")
    args = ap.parse_args()
    if args.bus:
        BUS_FILE = args.bus.resolve()
    try:
        descs = load_descriptions()
        if args.list:
            for d in descs:
                print("%s: type %s, product %d, calibration %s" % (
                    d.base, d.page_type, d.product_code,
                    "0x%04X" % d.calibration_index if d.calibration_index is not None else "-"))
                for r in d.records:
                    print("  %-40s 0x%04X/%-3d type %-4d cat %d row %2d col %2d %s%s%s" % (
                        r["name"], r["index"] & 0xFFFF, r["subindex"], r["type"], r["dataType"],
                        r["row"], r["column"], r["rowLabel"], " | " + r["columnLabel"] if r["columnLabel"] else "",
                        " [hide]" if r["hide"] else ""))
            return 0
        if args.check:
            problems = check(descs)
            for p in problems:
                print("check_default_bus: " + p, file=sys.stderr)
            if not problems:
                print("check_default_bus: %d descriptions, bus file consistent" % len(descs))
            return 1 if problems else 0
        bad = [p for d in descs for p in d.problems()]
        if bad:
            for p in bad:
                print(p, file=sys.stderr)
            return 1
        BUS_FILE.parent.mkdir(parents=True, exist_ok=True)
        BUS_FILE.write_text(dump_bus(build_bus(descs)), encoding="utf-8")
        print("wrote %s" % BUS_FILE)
        return 0
    except DescriptionError as e:
        print("gen-default-bus: %s" % e, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
