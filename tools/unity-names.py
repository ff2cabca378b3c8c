#!/usr/bin/python3
"""Finds names that files of one unity set each keep to themselves but
share, which break the build once the files land in one batch:

    unity-names.py <sets file> [<stamp file> [<depfile>]]

A unity build compiles several files of a library (or of its tests) as one
translation unit, in batches whose makeup changes as files come and go. A
name a file keeps to itself (in its unnamed namespace, `static`, a `const`
variable, a class or an unscoped enumeration defined in the file) is then
seen by the files after it in its batch, and the same name in two files of
one set is a redefinition waiting for a batch that holds both (so is a
file's own name that another file of the set defines for all to use). More
reaches across files the same way:

- a `using namespace` at namespace scope makes the named namespace's names
  (from the project's headers) clash with file-local names of the other
  files;
- a namespace named the same at two depths (`::x` and `a::x`): inside `a`,
  `x::` means `a::x` wherever a batch sees it, though a file meant `::x`;
- a macro a file defines and leaves defined, with another body elsewhere.

The sets file holds blocks: a line `set <name>` and then the set's sources,
one absolute path a line. Each name is judged by what it is, not by its
signature: two file-local functions of one name are two different things
to a reader even when their parameters keep them apart for the compiler,
and an overload a batch adds can change what another file calls.

It prints each clash with both places and exits 1; with none it writes the
stamp file (when given) and exits 0. The depfile names every file it read,
headers included, so that the build runs it again when one changes.
"""

import os
import re
import sys

MACRO_NAME = re.compile(r"^[A-Z][A-Z0-9_]*$")
IDENT = re.compile(r"[A-Za-z_]\w*")
CLASS_KEYS = {"class", "struct", "union", "enum"}
SKIP_HEADS = {"static_assert", "friend", "return", "extern", "template", "typename"}


# What is not code: preprocessor lines, comments, and string and character
# literals (a quote after a digit separates digits).
NOT_CODE = re.compile(r"""
    (?P<directive>(?<![^\n])[ \t]*\#(?:\\\n|[^\n])*)
  | (?P<comment>//[^\n]*|(?s:/\*.*?\*/))
  | (?P<string>(?<!\w)(?:u8|u|U|L)?"(?:[^"\\\n]|\\.)*"|(?<!\w)(?:u8|u|U|L)?'(?:[^'\\\n]|\\.)*')
""", re.X)
TOKEN = re.compile(r"\n|[A-Za-z_]\w*|::|\.?[0-9](?:[eEpP][+-]|[\w.'])*|\S")
RAW_STRING = re.compile(r'(?:u8|u|U|L)?R"([^(\s]*)\(')
DEFINE = re.compile(r"\#\s*define\s+([A-Za-z_]\w*)(.*)", re.S)
UNDEF = re.compile(r"\#\s*undef\s+([A-Za-z_]\w*)")


def without_raw_strings(text):
    """The text with each raw string literal as "" and its line breaks."""
    if 'R"' not in text:
        return text
    out = []
    i = 0
    while True:
        m = RAW_STRING.search(text, i)
        if not m:
            out.append(text[i:])
            return "".join(out)
        end = text.find(")" + m.group(1) + '"', m.end())
        end = len(text) if end < 0 else end + len(m.group(1)) + 2
        out.append(text[i:m.start()])
        out.append('""' + "\n" * text.count("\n", m.start(), end))
        i = end


def tokens(text):
    """(token, line) pairs with comments, literals and preprocessor lines
    removed; string and character literals stand as '""'. Also the
    file's #define names with their bodies, and its #undef names."""
    defines = []
    undefs = set()

    def blank(m):
        value = m.group(0)
        if m.lastgroup == "string":
            return '""'
        if m.lastgroup == "directive":
            body = re.sub(r"/\*.*?\*/|//.*", " ", value.replace("\\\n", " ").strip(), flags=re.S)
            d = DEFINE.match(body)
            if d:
                line = m.string.count("\n", 0, m.start()) + 1
                defines.append((d.group(1), " ".join(d.group(2).split()), line))
            u = UNDEF.match(body)
            if u:
                undefs.add(u.group(1))
        return "\n" * value.count("\n")

    code = NOT_CODE.sub(blank, without_raw_strings(text))
    out = []
    line = 1
    for t in TOKEN.findall(code):
        if t == "\n":
            line += 1
        else:
            out.append((t, line))
    return out, defines, undefs


def skip_balanced(toks, i, open_, close):
    """Index just past the bracket that closes toks[i] (an opening one)."""
    depth = 0
    while i < len(toks):
        t = toks[i][0]
        if t == open_:
            depth += 1
        elif t == close:
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return i


def strip_prefixes(stmt):
    """The statement without leading template heads and attributes."""
    while stmt:
        if stmt[0] == "template" and len(stmt) > 1 and stmt[1] == "<":
            depth, k = 0, 1
            while k < len(stmt):
                depth += {"<": 1, ">": -1}.get(stmt[k], 0)
                k += 1
                if depth == 0:
                    break
            stmt = stmt[k:]
        elif stmt[0] == "[" and len(stmt) > 1 and stmt[1] == "[":
            k = 2
            while k + 1 < len(stmt) and not (stmt[k] == "]" and stmt[k + 1] == "]"):
                k += 1
            stmt = stmt[k + 2:]
        else:
            return stmt
    return stmt


def top_level(stmt, wanted, start=0, angles=True):
    """Index of the first token in `wanted` from `start` outside (), []
    and (with `angles`, as in a declaration's head) <>, or -1."""
    depth = 0
    k = start
    while k < len(stmt):
        t = stmt[k]
        if t in wanted and depth == 0:
            return k
        if t == "operator":
            k += 2
            continue
        if t in ("(", "[") or (angles and t == "<"):
            depth += 1
        elif t in (")", "]") or (angles and t == ">"):
            depth = max(depth - 1, 0)
        k += 1
    return -1


def without_attributes(stmt):
    """The statement without `__attribute__((...))` and `alignas(...)`."""
    out = []
    k = 0
    while k < len(stmt):
        if stmt[k] in ("__attribute__", "alignas", "__declspec") and stmt[k + 1:k + 2] == ["("]:
            depth = 0
            while k < len(stmt):
                depth += {"(": 1, ")": -1}.get(stmt[k], 0)
                k += 1
                if depth == 0 and stmt[k - 1] == ")":
                    break
            continue
        out.append(stmt[k])
        k += 1
    return out


class Scan:
    """The namespace-scope declarations of one file."""

    def __init__(self, path, text, everything=False):
        self.path = path
        # Every name declared at namespace scope, for headers; else only
        # those the file keeps to itself.
        self.everything = everything
        self.names = []  # (scope, name, kind, line, text)
        self.namespaces = []  # (scope, name, line)
        self.usings = []  # (scope, namespace named, line)
        toks, self.defines, self.undefs = tokens(text)
        self.walk(toks)

    def record(self, scope, name, kind, line, local, text=""):
        """Notes a name the file declares at namespace scope. Functions and
        variables the file shares with others are noted too: one of them
        and another file's own name of the same scope meet in a batch."""
        if not name or not IDENT.fullmatch(name) or MACRO_NAME.match(name) or name == "operator":
            return
        if local or self.everything or kind in ("function", "variable"):
            self.names.append(("::".join(p for p in scope if p), name, kind, line, text, local))

    def walk(self, toks):
        scope = []  # namespace names; "" for an unnamed one
        frames = []  # what each open brace at namespace scope is
        stmt, lines = [], []
        i = 0
        while i < len(toks):
            t, line = toks[i]
            if t == "}":
                if frames:
                    kind = frames.pop()
                    if kind == "ns":
                        scope.pop()
                stmt, lines = [], []
                i += 1
                continue
            if t == ";":
                self.declaration(stmt, lines, scope, None)
                stmt, lines = [], []
                i += 1
                continue
            if t != "{":
                stmt.append(t)
                lines.append(line)
                i += 1
                continue
            body = strip_prefixes(stmt)
            if body[:1] == ["namespace"] or body[:2] == ["inline", "namespace"]:
                names = [x for x in body[body.index("namespace") + 1:] if x not in ("::", "inline")]
                names = names or [""]
                for name in names:
                    self.namespaces.append(("::".join(p for p in scope if p), name, line))
                    scope.append(name)
                frames.append("ns")
                if len(names) > 1:
                    # `namespace a::b {` closes both with one brace.
                    scope[-len(names):] = ["::".join(names)]
                stmt, lines = [], []
                i += 1
                continue
            if body[:1] == ["extern"] and body[1:2] == ['""']:
                frames.append("linkage")
                stmt, lines = [], []
                i += 1
                continue
            end = skip_balanced(toks, i, "{", "}")
            what = self.declaration(stmt, lines, scope, toks[i:end])
            i = end
            if what == "function":
                stmt, lines = [], []
            else:
                # A class body or an initializer: the statement goes on to
                # its semicolon (`struct X {...};`, `T x{...};`).
                stmt = stmt + ["{}"] if what != "type" else ["{}"]
                lines = lines + [line]

    def declaration(self, stmt, lines, scope, braces):
        """Records what a statement declares; says what its braces held."""
        body = strip_prefixes(stmt)
        line = lines[len(stmt) - len(body)] if lines and body else 0
        body = without_attributes(body)
        if not body or body[0] in ("{}",):
            return None
        unnamed = "" in scope
        head = body[0]
        if head == "using":
            if body[1:2] == ["namespace"]:
                self.usings.append(("::".join(p for p in scope if p), "::".join(x for x in body[2:] if x != "::"),
                                    line))
            elif "=" in body:
                self.record(scope, body[1], "alias", line, True, " ".join(body[body.index("=") + 1:]))
            return None
        if head == "namespace" and "=" in body:
            self.record(scope, body[1], "alias", line, True, " ".join(body[body.index("=") + 1:]))
            return None
        if head == "typedef":
            names = [x for x in body if IDENT.fullmatch(x)]
            paren = body.index("(") if "(" in body else -1
            if paren >= 0 and body[paren + 1:paren + 2] == ["*"]:
                name = body[paren + 2]
            else:
                name = names[-1] if names else ""
            self.record(scope, name, "alias", line, True, " ".join(body))
            return None
        if head in SKIP_HEADS or head.startswith("static_assert"):
            return "other"
        stop = top_level(body, {"(", "="})
        keys = [k for k, x in enumerate(body[:stop if stop >= 0 else len(body)]) if x in CLASS_KEYS]
        if keys and braces is not None and (stop < 0 or body[stop] != "("):
            k = keys[0]
            scoped = body[k] == "enum" and body[k + 1:k + 2] in (["class"], ["struct"])
            rest = [x for x in body[k + 1:] if x not in ("class", "struct", "final", "alignas")]
            name = rest[0] if rest and IDENT.fullmatch(rest[0]) and rest[1:2] != ["::"] else ""
            if name:
                self.record(scope, name, "type", line, True)
            if body[k] == "enum" and not scoped:
                inner = [t for t, _ in braces[1:-1]]
                expect = True
                depth = 0
                for x in inner:
                    if x in "([{":
                        depth += 1
                    elif x in ")]}":
                        depth -= 1
                    elif depth == 0 and x == ",":
                        expect = True
                    elif depth == 0 and expect and IDENT.fullmatch(x):
                        self.record(scope, x, "enumerator", line, True)
                        expect = False
            return "type"
        if keys and braces is None and stop < 0 and len(body) <= keys[0] + 3:
            return None  # a forward declaration
        static = "static" in body[:stop if stop >= 0 else len(body)]
        if stop >= 0 and body[stop] == "(":
            name_at = stop - 1
            if braces is None and not self.everything:
                return None  # a function declared, or an object made by a call
            if name_at < 0 or not IDENT.fullmatch(body[name_at]):
                return "function"
            if name_at > 0 and (body[name_at - 1] in ("::", "~", "operator") or body[name_at] == "operator"):
                return "function"
            self.record(scope, body[name_at], "function", line, unnamed or static)
            return "function"
        # Variables: each declarator's name ends it before `=`, `{` or `[`;
        # an initializer runs to the next comma outside brackets.
        end = top_level(body, {"=", "{}", ","})
        parts = [body[:end if end >= 0 else len(body)]]
        decl = parts[0]
        konst = ("const" in decl or "constexpr" in decl) and "extern" not in decl and "inline" not in decl
        while end >= 0:
            if body[end] != ",":
                end = top_level(body, {","}, end, angles=False)
            if end < 0:
                break
            nxt = top_level(body, {"=", "{}", ","}, end + 1)
            parts.append(body[end + 1:nxt if nxt >= 0 else len(body)])
            end = nxt
        for n, words in enumerate(parts):
            while words and words[-1] == "]":
                words = words[:words.index("[")] if "[" in words else []
            if len(words) < (2 if n == 0 else 1) or not IDENT.fullmatch(words[-1]):
                continue
            if len(words) > 1 and words[-2] == "::":
                continue  # a member or another namespace's variable defined here
            self.record(scope, words[-1], "variable", line, unnamed or static or konst)
        return "other"


def project_root():
    return os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


# Headers are shared by the sets: each is read and scanned once.
HEADER_TEXTS = {}
HEADER_SCANS = {}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


DIRECT_INCLUDES = {}


def direct_includes(path, text, root):
    """The project headers a file names in its includes."""
    if path not in DIRECT_INCLUDES:
        found = []
        for inc in INCLUDE.findall(text):
            for base in (root, os.path.dirname(path)):
                h = os.path.normpath(os.path.join(base, inc))
                if os.path.isfile(h):
                    found.append(h)
                    break
        DIRECT_INCLUDES[path] = found
    return DIRECT_INCLUDES[path]


def included_headers(path, text, root, cache):
    """The project headers a file includes, directly or through others."""
    seen = []
    todo = [(path, text)]
    done = set()
    while todo:
        p, t = todo.pop()
        for h in direct_includes(p, t, root):
            if h in done:
                continue
            done.add(h)
            seen.append(h)
            if h not in cache:
                with open(h, encoding="utf-8", errors="replace") as f:
                    cache[h] = f.read()
            todo.append((h, cache[h]))
    return seen


def clashes(files, root, read):
    """The clashes of one unity set, as lines to print; adds the files it
    read to `read`."""
    texts = {}
    scans = {}
    for f in files:
        with open(f, encoding="utf-8", errors="replace") as fh:
            texts[f] = fh.read()
        scans[f] = Scan(f, texts[f])
    rel = {f: os.path.relpath(f, root) for f in files}
    out = []
    by_name = {}
    for f in files:
        for scope, name, kind, line, text, local in scans[f].names:
            by_name.setdefault((scope, name), []).append((f, kind, line, text, local))
    for (scope, name), places in by_name.items():
        own = [p for p in places if p[4]]
        if not own:
            continue  # shared by design: the library's own functions overload
        g, gkind, gline, gtext, _ = own[0]
        told = set()
        for f, kind, line, text, _ in places:
            if f == g or f in told or (kind == gkind == "alias" and text == gtext):
                continue
            told.add(f)
            where = (scope + "::" if scope else "") + name
            out.append(f"{where}: {gkind} in {rel[g]}:{gline}, {kind} in {rel[f]}:{line}")
    macros = {}
    for f in files:
        for name, value, line in scans[f].defines:
            if name in macros and macros[name][0] != f:
                g, gvalue, gline = macros[name]
                if gvalue != value and name not in scans[g].undefs:
                    out.append(f"macro {name}: in {rel[g]}:{gline} and {rel[f]}:{line}")
            else:
                macros.setdefault(name, (f, value, line))
    # What the headers of the set declare, for using-directives and
    # namespaces of one name at two depths.
    cache = HEADER_TEXTS
    header_scans = HEADER_SCANS
    headers = {}
    read.update(files)
    for f in files:
        headers[f] = included_headers(f, texts[f], root, cache)
        read.update(headers[f])
        for h in headers[f]:
            if h not in header_scans:
                header_scans[h] = Scan(h, cache[h], everything=True)
    declared = {}
    for f in files:
        for h in headers[f]:
            for scope, name, kind, line, _, _ in header_scans[h].names:
                declared.setdefault((scope, name), (h, line, kind))
    # A using-directive at scope S brings a namespace's names to S only
    # when that namespace lies in S (or S is the global one); there they
    # meet, as equals, the names other files keep to themselves at S. Two
    # functions overload there rather than clash (both sides are the
    # program's own, named apart by their libraries' layering).
    for f in files:
        for scope, used, line in scans[f].usings:
            targets = [scope + "::" + used] if scope else [used]
            if scope and used.startswith(scope + "::"):
                targets.append(used)
            for g in files:
                if g == f:
                    continue
                for gscope, name, kind, gline, _, local in scans[g].names:
                    if gscope != scope or not local:
                        continue
                    for target in targets:
                        if (target, name) in declared:
                            h, hline, hkind = declared[(target, name)]
                            if kind == hkind == "function":
                                continue
                            out.append(f"{(gscope + '::' if gscope else '') + name}: {kind} in {rel[g]}:{gline} "
                                       f"meets {target}::{name} ({os.path.relpath(h, root)}:{hline}) through "
                                       f"'using namespace {used}' in {rel[f]}:{line}")
    spaces = {}
    for path in list(files) + [h for f in files for h in headers[f]]:
        s = scans.get(path) or header_scans.get(path)
        for scope, name, line in s.namespaces:
            if not name:
                continue
            full = (scope + "::" if scope else "") + name
            spaces.setdefault(name.split("::")[-1], {}).setdefault(full, (path, line))
    for name, places in sorted(spaces.items()):
        fulls = sorted(places)
        for a in fulls:
            for b in fulls:
                parent_a = a.rsplit("::", 1)[0] if "::" in a else ""
                parent_b = b.rsplit("::", 1)[0] if "::" in b else ""
                if a != b and (parent_a == "" or parent_b.startswith(parent_a + "::")) and parent_a != parent_b:
                    pa, la = places[a]
                    pb, lb = places[b]
                    out.append(f"namespace {name} at two depths: ::{a} ({os.path.relpath(pa, root)}:{la}) and "
                               f"::{b} ({os.path.relpath(pb, root)}:{lb})")
    return list(dict.fromkeys(out))


def read_sets(path):
    sets = []
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if line.startswith("set "):
                sets.append((line[4:], []))
            elif line and sets:
                sets[-1][1].append(line)
    return sets


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = project_root()
    found = 0
    read = set()
    for name, files in read_sets(argv[1]):
        files = [f for f in dict.fromkeys(files) if f.endswith((".cpp", ".cc", ".cxx"))]
        for clash in clashes(files, root, read):
            print(f"{name}: {clash}", flush=True)
            found += 1
    if len(argv) > 3:
        with open(argv[3], "w") as f:
            f.write(argv[2].replace(" ", "\\ ") + ":")
            for path in sorted(read):
                f.write(" \\\n  " + path.replace(" ", "\\ "))
            f.write("\n")
    if found:
        print(f"{found} name(s) shared by files of one unity set: give each file its own name, or keep one "
              "definition where both files can reach it", file=sys.stderr)
        return 1
    if len(argv) > 2:
        with open(argv[2], "w") as f:
            f.write("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
