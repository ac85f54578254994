#!/usr/bin/env python3
"""Compares the query engine with the reference implementation of the language
(Debian's python3-jmespath) on seeded random expressions and documents.

Usage: differential.py DRIVER [CASES] [SEED]

DRIVER is vorn-query-driver: it reads lines [expression, document] and writes
{"result": value} or {"error": category}. Every construct and every built-in
function is generated, with syntax, arity, unknown-function, type and value
errors among them. Results are compared as JSON values:
- numbers by value (the reference writes integers of its own arithmetic as
  1 and floats as 1.0; the engine writes numbers in their shortest form);
- object members in any order;
- results of to_string(), which are JSON texts, by the value they hold (the
  reference escapes non-ASCII and keeps member order, the engine sorts
  members and writes UTF-8 and \\u003c for "<").
Errors are compared by category, with two allowances:
- the engine finds unknown functions, wrong numbers of arguments and a slice
  step of 0 when it compiles, the reference only when it evaluates that part
  (after the errors of the arguments, and never in a branch not taken): such
  an engine error is checked against the reference's own parse tree and
  function table instead;
- the reference takes arguments without a comma between them as separate
  arguments (keys(a b) has 2) and accepts a comma after the last one
  (keys(a,)); the engine refuses both as syntax errors;
- the reference checks the type of only the first argument of merge(); the
  engine checks every one.
A case where the reference raises an error that is not one of the language's
(a Python TypeError) is counted as skipped.
"""
import json
import random
import re
import subprocess
import sys

import jmespath
import jmespath.functions
from jmespath import exceptions

DRIVER = sys.argv[1]
CASES = int(sys.argv[2]) if len(sys.argv) > 2 else 4000
SEED = int(sys.argv[3]) if len(sys.argv) > 3 else 20270102
rnd = random.Random(SEED)

FIELDS = ["a", "b", "c", "foo", "bar", "items", "name", "age", "tags", "nums", "state", "obj"]
QUOTED = ['"a"', '"foo"', '"with space"', '"\\u00e9"', '"items"', '"a.b"']
STRINGS = ["", "a", "abc", "ACTIVE", "SUSPENDED", "\u00e9t\u00e9", "\u2713", "12", "-3.5", "1e3",
           "0", "x<y&z", "ab", "b"]
FUNCS = {
    "abs": ["num"], "avg": ["arr"], "ceil": ["num"], "contains": ["contains"],
    "ends_with": ["str", "str"], "floor": ["num"], "join": ["str", "arr"], "keys": ["obj"],
    "length": ["any"], "map": ["ref", "arr"], "max": ["arr"], "max_by": ["arr", "ref"],
    "merge": ["obj+"], "min": ["arr"], "min_by": ["arr", "ref"], "not_null": ["any+"],
    "reverse": ["any"], "sort": ["arr"], "sort_by": ["arr", "ref"],
    "starts_with": ["str", "str"], "sum": ["arr"], "to_array": ["any"],
    "to_number": ["any"], "to_string": ["any"], "type": ["any"], "values": ["obj"],
}


def number():
    r = rnd.random()
    if r < 0.5:
        return rnd.randint(-5, 20)
    if r < 0.8:
        return round(rnd.uniform(-10, 10), rnd.choice([1, 2]))
    return rnd.choice([0, 1, -1, 0.5, 100])


def value(depth):
    r = rnd.random()
    if depth <= 0 or r < 0.45:
        return rnd.choice([None, True, False, number(), number(), rnd.choice(STRINGS),
                           rnd.choice(STRINGS)])
    if r < 0.7:
        kind = rnd.random()
        n = rnd.randint(0, 4)
        if kind < 0.35:
            return [number() for _ in range(n)]
        if kind < 0.6:
            return [rnd.choice(STRINGS) for _ in range(n)]
        return [value(depth - 1) for _ in range(n)]
    return {k: value(depth - 1) for k in rnd.sample(FIELDS, rnd.randint(0, 4))}


def item():
    d = {"name": rnd.choice(STRINGS), "age": number(), "state": rnd.choice(["ACTIVE", "SUSPENDED"]),
         "tags": [rnd.choice(STRINGS) for _ in range(rnd.randint(0, 3))], "a": value(1)}
    for k in rnd.sample(list(d), rnd.randint(0, 1)):
        del d[k]
    return d


def document():
    r = rnd.random()
    if r < 0.08:
        return value(3)
    if r < 0.15:
        return [item() for _ in range(rnd.randint(0, 5))]
    d = {
        "a": value(2), "b": value(2), "c": value(1),
        "foo": {"bar": value(2), "baz": [value(1) for _ in range(rnd.randint(0, 3))], "a": value(1)},
        "items": [item() for _ in range(rnd.randint(0, 6))],
        "nums": [number() for _ in range(rnd.randint(0, 6))],
        "tags": [rnd.choice(STRINGS) for _ in range(rnd.randint(0, 5))],
        "name": rnd.choice(STRINGS), "age": number(), "state": rnd.choice(["ACTIVE", "SUSPENDED"]),
        "obj": {k: value(1) for k in rnd.sample(FIELDS, rnd.randint(0, 5))},
    }
    for k in rnd.sample(list(d), rnd.randint(0, 3)):
        del d[k]
    return d


def ident():
    return rnd.choice(QUOTED) if rnd.random() < 0.12 else rnd.choice(FIELDS)


def literal():
    return rnd.choice(["`1`", "`-2.5`", '`"x"`', "'ACTIVE'", "`true`", "`false`", "`null`",
                       "`[1, 2, 3]`", '`{"a": 1, "b": [true]}`', "'\u00e9'", "`0`", "`[]`",
                       "`{}`", "''", "'a'", "`2`", '`"abc"`', "`[\"b\", \"a\"]`", "`1e400`",
                       "`10`", "'it\\'s'"])


def num_index():
    return str(rnd.randint(-4, 4))


def slice_text():
    parts = [rnd.choice(["", num_index()]) for _ in range(2)]
    text = ":".join(parts)
    if rnd.random() < 0.5:
        text += ":" + rnd.choice(["", "1", "2", "-1", "-2", "3"] + (["0"] if rnd.random() < 0.1 else []))
    return text


def cond(d):
    r = rnd.random()
    ops = ["==", "!=", "<", "<=", ">", ">="]
    if r < 0.6:
        left = rnd.choice(["age", "name", "state", "a", "@", "length(tags)", "tags[0]"])
        right = rnd.choice([literal(), "'ACTIVE'", "`3`", "`0`", "age", "name", "`\"abc\"`"])
        return f"{left} {rnd.choice(ops)} {right}"
    if r < 0.8:
        return f"{cond(d - 1)} {rnd.choice(['&&', '||'])} {cond(d - 1)}" if d > 0 else "a"
    if r < 0.9:
        return "!" + rnd.choice(["a", "tags", "(age > `2`)", "name"])
    return expr(d - 1)


def arg(kind, d):
    if kind == "ref":
        return "&" + rnd.choice(["age", "name", "a", "@", "state", "length(tags)", "tags[0]",
                                 expr(max(d - 1, 0))])
    if kind == "num":
        return rnd.choice(["age", "a", "`-3.7`", "`2.5`", "`4`", "nums[0]", "'x'", expr(d - 1)])
    if kind == "str":
        return rnd.choice(["name", "state", "'ab'", "'a'", "''", "'\u00e9'", "a", expr(d - 1)])
    if kind == "arr":
        return rnd.choice(["nums", "tags", "items", "`[3, 1, 2]`", "`[\"b\", \"a\", \"c\"]`", "a",
                           "items[*].age", "items[*].name", "`[]`", "foo.baz", expr(d - 1)])
    if kind == "obj":
        return rnd.choice(["obj", "foo", "@", "items[0]", '`{"a": 1}`', "a", expr(d - 1)])
    return expr(d - 1)


def call(d):
    name = rnd.choice(list(FUNCS))
    kinds = FUNCS[name]
    if kinds == ["contains"]:
        args = rnd.choice([[arg("arr", d), arg("any", d)], [arg("str", d), arg("str", d)]])
    elif kinds[0].endswith("+"):
        args = [arg(kinds[0][:-1], d) for _ in range(rnd.randint(1, 3))]
    else:
        args = [arg(k, d) for k in kinds]
    return f"{name}({', '.join(args)})"


def rhs(d):
    """What may follow a dot."""
    r = rnd.random()
    if r < 0.7:
        return ident()
    if r < 0.85:
        return f"[{expr(d - 1)}, {expr(d - 1)}]"
    if r < 0.95:
        return f"{{x: {expr(d - 1)}, y: {expr(d - 1)}}}"
    return "*"


def expr(d):
    if d <= 0:
        return rnd.choice([ident(), ident(), ident(), "@", literal()])
    k = rnd.randrange(17)
    e = lambda: expr(d - 1)
    if k == 0:
        return ident()
    if k == 1:
        return f"{e()}.{rhs(d)}"
    if k == 2:
        return f"{e()}[{num_index()}]"
    if k == 3:
        return f"{e()}[{slice_text()}]"
    if k == 4:
        return f"{e()}[*]" + rnd.choice(["", f".{ident()}", f"[{num_index()}]"])
    if k == 5:
        return rnd.choice([f"{e()}.*", f"*.{ident()}", f"{e()}.*.{ident()}"])
    if k == 6:
        return f"{e()}[]" + rnd.choice(["", f".{ident()}", "[]"])
    if k == 7:
        return f"{e()}[?{cond(d - 1)}]" + rnd.choice(["", f".{ident()}", "[]", f"[{num_index()}]"])
    if k == 8:
        return rnd.choice([f"{e()} || {e()}", f"{e()} && {e()}", f"!{e()}", f"({e()} || {e()})"])
    if k == 9:
        return f"{e()} {rnd.choice(['==', '!=', '<', '<=', '>', '>='])} {e()}"
    if k == 10:
        return literal()
    if k == 11:
        return f"[{e()}, {e()}]" if rnd.random() < 0.7 else f"{e()}.[{e()}]"
    if k == 12:
        return f"{{x: {e()}, \"y z\": {e()}}}" if rnd.random() < 0.8 else f"{{a: {e()}, a: {e()}}}"
    if k == 13:
        return f"{e()} | {e()}"
    if k == 14:
        return rnd.choice(["@", f"@.{ident()}", f"@[{num_index()}]"])
    return call(d)


def broken(text):
    """An expression with a syntax, arity or unknown-function error."""
    r = rnd.random()
    if r < 0.15:
        return f"nope({text})"
    if r < 0.3:
        return rnd.choice([f"abs({text}, a)", f"sort_by({text})", "not_null()", f"length()",
                           f"map(&a)", f"join(',', {text}, a)"])
    if r < 0.65:
        return text + rnd.choice(["[", "]", ".", "||", "(", "{a:", ",", "`", "'", "==", "[?", "!",
                                  "&&", "[1:2:3:4]", ".1", "[a]", "=", ")", "}", "#", "\"x"])
    cut = rnd.randint(0, len(text))
    return text[:cut] + rnd.choice(["[", "{", ")", "~", "..", ",", "|", "`[`", "@@"]) + text[cut:]


def reference(expression, doc):
    try:
        result = jmespath.search(expression, doc)
        json.dumps(result)  # an &expr result is no JSON value
        return {"result": result}
    except exceptions.UnknownFunctionError:
        return {"error": "unknown-function"}
    except (exceptions.ArityError, exceptions.VariadictArityError):
        return {"error": "invalid-arity"}
    except exceptions.JMESPathTypeError:
        return {"error": "invalid-type"}
    except exceptions.ParseError:
        return {"error": "syntax"}
    except ValueError as e:
        if "slice step cannot be zero" in str(e):
            return {"error": "invalid-value"}
        return None
    except (TypeError, RecursionError):
        return None


TABLE = jmespath.functions.Functions().FUNCTION_TABLE
COMPILE_TIME = ("unknown-function", "invalid-arity", "invalid-value")


def static_errors(tree):
    """The compile-time errors in a parse tree of the reference."""
    found = set()

    def walk(n):
        if not isinstance(n, dict):
            return
        if n.get("type") == "function_expression":
            sig = TABLE.get(n["value"], {}).get("signature")
            args = len(n["children"])
            if sig is None:
                found.add("unknown-function")
            elif (args < len(sig)) if sig and sig[-1].get("variadic") else (args != len(sig)):
                found.add("invalid-arity")
        if n.get("type") == "slice" and n["children"][2] == 0:
            found.add("invalid-value")
        for c in n.get("children", []):
            walk(c)

    walk(tree)
    return found


def reference_tree(expression):
    try:
        return jmespath.compile(expression).parsed
    except exceptions.ParseError:
        return None


def same(a, b, json_strings):
    if isinstance(a, bool) or isinstance(b, bool):
        return type(a) is type(b) and a == b
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        return float(a) == float(b)
    if isinstance(a, str) and isinstance(b, str):
        if a == b:
            return True
        if json_strings:
            try:
                return same(json.loads(a), json.loads(b), False)
            except ValueError:
                return False
        return False
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same(x, y, json_strings) for x, y in zip(a, b))
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k], json_strings) for k in a)
    return a is None and b is None


def main():
    cases = []
    for i in range(CASES):
        text = expr(rnd.randint(1, 4))
        if rnd.random() < 0.12:
            text = broken(text)
        cases.append((text, document()))
    for name in FUNCS:  # every function is exercised
        assert any(name + "(" in t for t, _ in cases), name

    lines = "".join(json.dumps([t, d], ensure_ascii=False) + "\n" for t, d in cases)
    run = subprocess.run([DRIVER], input=lines.encode(), capture_output=True, check=True)
    ours = [json.loads(l) for l in run.stdout.decode().splitlines()]
    assert len(ours) == len(cases), (len(ours), len(cases))

    compared = skipped = errors = by_tree = by_comma = by_merge = 0
    mismatches = []
    for (text, doc), got in zip(cases, ours):
        want = reference(text, doc)
        if want is None:
            skipped += 1
            continue
        compared += 1
        errors += "error" in want
        if got.get("error") in COMPILE_TIME and got != want:
            tree = reference_tree(text)
            ok = tree is not None and got["error"] in static_errors(tree)
            by_tree += ok
        elif (got.get("error") == "syntax" and want.get("error") != "syntax" and
              got["message"].endswith(("expected ',' or ')'", "expected an argument after ','"))):
            ok = reference_tree(text) is not None
            by_comma += ok
        elif got.get("error") == "invalid-type" and re.search(r"merge\(\) argument [2-9]",
                                                              got["message"]):
            ok = True
            by_merge += 1
        elif "error" in want:
            ok = got.get("error") == want["error"]
        else:
            ok = "result" in got and same(got["result"], want["result"], "to_string" in text)
        if not ok:
            mismatches.append((text, doc, want, got))
    for text, doc, want, got in mismatches[:25]:
        print(f"MISMATCH {text!r}\n  document  {json.dumps(doc, ensure_ascii=False)}\n"
              f"  reference {json.dumps(want, ensure_ascii=False)}\n"
              f"  engine    {json.dumps(got, ensure_ascii=False)}")
    print(f"differential: {compared} cases compared ({errors} errors among them; "
          f"{by_tree} compile-time errors judged by the reference's parse tree, {by_comma} "
          f"loose argument lists, {by_merge} later merge() arguments of a wrong type), {skipped} skipped, {len(mismatches)} mismatches; "
          f"seed {SEED}")
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main())
