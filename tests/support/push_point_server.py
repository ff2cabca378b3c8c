#!/usr/bin/python3
"""A media server's publishing points on loopback, as a pushing encoder
meets them: push_point_server.py <folder> [option ...].

It answers the setup request (POST, Content-Type
application/x-wms-pushsetup, a body of "Name: value" lines naming a
Template-URL and AutoDestroy) and then takes push requests (Content-Type
application/x-wms-pushstart) whose bodies are runs of packets, each behind
a frame: the byte 0x24 ('$', its top bit clear), the packet type ('H'
header, 'D' data, 'F' filler, 'C' stream change, 'E' end) and a 16-bit
little-endian count of the bytes after the frame. A header packet holds the
whole ASF header (header object and the data object's 50-byte head), a
data packet exactly one ASF data packet, a filler packet zeros, an end
packet a four-byte little-endian reason. A push request's body is as long
as its Content-Length says; once all of it has come, the server answers
204 and takes the next push request on the same connection, whose body
goes on with data.

Every request must name the client as the protocol's User-Agent grammar
has it, offer its login schemes (X-Accept-Authentication), carry the
push-id cookie the server gave, and ask for no caching.

Every check it makes on a request or a packet is written to
<folder>/report.txt, one line each ("setup ...", "login ...", "nc=...",
"push ...", "end ...", "FAULT ..."); the header and data packets' ASF
bytes of a point go, in order, to <folder>/<point>.asf. It prints its port
on its first line.

Options:
  points=a,b      the publishing points that exist (others are 404 unless a
                  template names an existing one)
  refuse=p:403    answer the setup for point p with that status
  redirect=p:url  answer the setup for point p with a 302 to url
  vanish=N        close the connection after N data packets
  close-setup     answer the setup with Connection: close
  body-setup      answer the setup with a 200 whose body comes after its
                  head, in a later write; refusals carry a body too
  login=user:pw   the setup asks for this login (401 until it comes)
  auth=SCHEMES    the schemes the 401 offers, among basic, digest and
                  negotiate (one this side alone cannot answer), joined
                  by '+'; digest by default
  close-401       close the connection after a 401
  idle=S          end a push with 408 once S seconds pass without a
                  header, data or stream change packet
  stall           stop reading a push request's body after its head
  silent          take the connection and the setup request and never
                  answer: "silent <path>" once the request has come,
                  "gone <path>" once the client has closed the connection
"""

import hashlib
import os
import random
import re
import socket
import struct
import sys
import threading
import time

folder = sys.argv[1]
options = sys.argv[2:]
points = set()
refuse = {}
redirect = {}
vanish = None
close_setup = False
body_setup = False
login = None
schemes = ["digest"]
close_401 = False
idle = None
stall = False
silent = False
for o in options:
    if o.startswith("points="):
        points.update(p for p in o[7:].split(",") if p)
    elif o.startswith("refuse="):
        p, code = o[7:].rsplit(":", 1)
        refuse[p] = int(code)
    elif o.startswith("redirect="):
        p, url = o[9:].split(":", 1)
        redirect[p] = url
    elif o.startswith("vanish="):
        vanish = int(o[7:])
    elif o == "close-setup":
        close_setup = True
    elif o == "body-setup":
        body_setup = True
    elif o.startswith("login="):
        login = tuple(o[6:].split(":", 1))
    elif o.startswith("auth="):
        schemes = o[5:].split("+")
    elif o == "close-401":
        close_401 = True
    elif o.startswith("idle="):
        idle = float(o[5:])
    elif o == "stall":
        stall = True
    elif o == "silent":
        silent = True

lock = threading.Lock()
cookies = {}  # push-id -> point
nonces = {}  # digest nonce -> highest nonce count seen
REASONS = {200: "OK", 204: "No Content", 302: "Found", 401: "Unauthorized", 403: "Forbidden", 404: "Not Found",
           408: "Request Timeout", 503: "Service Unavailable", 400: "Bad Request", 415: "Unsupported Media Type"}
REALM = "publishing points"
# The protocol's client token: its product name and a version from its
# table (major 9 to 12, minor 0, optionally two more numbers), then any
# products of the client's own.
USER_AGENT = re.compile(r"^WMEncoder/(9|10|11|12)\.0(\.\d{1,4}\.\d{1,4})?( \S+)*$")


def report(line):
    with lock:
        with open(os.path.join(folder, "report.txt"), "a") as f:
            f.write(line + "\n")


class Idle(Exception):
    """No header, data or stream change packet came in time."""


def recv(conn, deadline):
    if deadline is not None:
        left = deadline - time.monotonic()
        if left <= 0:
            raise Idle()
        conn.settimeout(left)
    try:
        return conn.recv(65536)
    except socket.timeout:
        raise Idle()
    finally:
        conn.settimeout(None)


def read_head(conn, buf):
    """The request line and headers (names lower case), and what followed."""
    while b"\r\n\r\n" not in buf:
        got = conn.recv(65536)
        if not got:
            return None, None, buf
        buf += got
    head, rest = buf.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return lines[0], headers, rest


def read_exact(conn, buf, n, deadline=None):
    while len(buf) < n:
        got = recv(conn, deadline)
        if not got:
            return None, buf
        buf += got
    return buf[:n], buf[n:]


def answer(conn, status, extra="", body_too=True):
    body = b""
    if body_setup and body_too:
        status = 200 if status == 204 else status
        body = f"<html>{status}</html>".encode() * 40
    conn.sendall((f"HTTP/1.1 {status} {REASONS.get(status, 'Error')}\r\nServer: loopback-push/1.0\r\n"
                  f"Content-Length: {len(body)}\r\n{extra}\r\n").encode())
    if body:
        # The head and the body in writes of their own, apart in time, so
        # the client meets a body that comes later than its head.
        threading.Event().wait(0.2)
        conn.sendall(body)


def common_faults(line, headers, kind):
    faults = []
    if not line.startswith("POST /") or not line.endswith(" HTTP/1.1"):
        faults.append(f"{kind}: request line {line!r}")
    if not USER_AGENT.match(headers.get("user-agent", "")):
        faults.append(f"{kind}: User-Agent {headers.get('user-agent')!r}")
    offered = [a.strip().lower() for a in headers.get("x-accept-authentication", "").split(",") if a.strip()]
    if not offered or not all(re.fullmatch(r"[a-z0-9-]+", a) for a in offered):
        faults.append(f"{kind}: X-Accept-Authentication {headers.get('x-accept-authentication')!r}")
    if not headers.get("host"):
        faults.append(f"{kind}: no Host")
    if headers.get("cache-control", "").lower() != "no-cache":
        faults.append(f"{kind}: Cache-Control {headers.get('cache-control')!r}")
    if not headers.get("cookie", "").startswith("push-id="):
        faults.append(f"{kind}: Cookie {headers.get('cookie')!r}")
    return faults


def auth_params(value):
    """The name=value pairs of a Digest Authorization value."""
    return {m.group(1).lower(): m.group(2) if m.group(2) is not None else m.group(3)
            for m in re.finditer(r'([A-Za-z-]+)=(?:"([^"]*)"|([^\s,]+))', value)}


def check_login(headers, uri):
    """None when the request carries the login, else what is wrong."""
    value = headers.get("authorization", "")
    scheme, _, rest = value.partition(" ")
    scheme = scheme.lower()
    if not value:
        return "no login"
    if scheme not in schemes:
        return f"a {scheme} login where {'+'.join(schemes)} was asked for"
    if scheme == "basic":
        import base64
        try:
            user, _, password = base64.b64decode(rest.strip()).decode("utf-8").partition(":")
        except Exception:
            return "a broken Basic login"
        return None if (user, password) == login else f"the Basic login of {user!r}"
    if scheme != "digest":
        return f"a {scheme} login"
    p = auth_params(rest)
    with lock:
        seen = nonces.get(p.get("nonce"))
    if seen is None:
        return f"an unknown nonce {p.get('nonce')!r}"
    if p.get("uri") != uri or p.get("realm") != REALM or p.get("username") != login[0] or p.get("opaque") != "op":
        return f"Digest parameters {p}"
    if p.get("qop") != "auth":
        return f"Digest qop {p.get('qop')!r}"
    # The count of the requests sent with this nonce, this one included,
    # as eight lower-case hexadecimal digits: each request's is one more.
    if not re.fullmatch(r"[0-9a-f]{8}", p.get("nc", "")):
        return f"Digest nonce count {p.get('nc')!r}"
    nc = int(p["nc"], 16)
    if nc != seen + 1:
        return f"Digest nonce count {nc} after {seen}"
    ha1 = hashlib.md5(f"{login[0]}:{REALM}:{login[1]}".encode()).hexdigest()
    ha2 = hashlib.md5(f"POST:{uri}".encode()).hexdigest()
    want = hashlib.md5(f"{ha1}:{p['nonce']}:{p['nc']}:{p.get('cnonce')}:auth:{ha2}".encode()).hexdigest()
    if p.get("response") != want:
        return "a wrong Digest response"
    with lock:
        nonces[p["nonce"]] = nc
    report(f"nc={p['nc']}")
    return None


def challenge(conn, push_id):
    """A 401 offering the configured schemes."""
    offers = []
    for scheme in schemes:
        if scheme == "digest":
            nonce = "%032x" % random.getrandbits(128)
            with lock:
                nonces[nonce] = 0
            offers.append(f'WWW-Authenticate: Digest realm="{REALM}", qop="auth", nonce="{nonce}", opaque="op", '
                          'algorithm=MD5\r\n')
        elif scheme == "basic":
            offers.append(f'WWW-Authenticate: Basic realm="{REALM}"\r\n')
        else:
            offers.append(f"WWW-Authenticate: {scheme.capitalize()}\r\n")
    answer(conn, 401, "".join(offers) + f"Set-Cookie: push-id={push_id}\r\n"
           + ("Connection: close\r\n" if close_401 else ""), body_too=False)


def setup(conn, line, headers, rest):
    point = line.split(" ")[1][1:]
    faults = common_faults(line, headers, "setup")
    length = headers.get("content-length", "")
    if not length.isdigit():
        faults.append(f"setup: Content-Length {length!r}")
        length = "0"
    body, rest = read_exact(conn, rest, int(length))
    if body is None:
        return None, rest
    fields = {}
    for field in body.decode("latin-1").split("\r\n"):
        if field:
            name, sep, value = field.partition(":")
            if not sep:
                faults.append(f"setup: body line {field!r}")
            fields[name.strip()] = value.strip()
    if not body.endswith(b"\r\n") and body:
        faults.append("setup: body does not end its last line")
    auto = fields.get("AutoDestroy")
    if auto not in ("0", "1"):
        faults.append(f"setup: AutoDestroy {auto!r}")
    template = fields.get("Template-URL", "")
    unknown = set(fields) - {"AutoDestroy", "Template-URL"}
    if unknown:
        faults.append(f"setup: unknown fields {sorted(unknown)}")
    for f in faults:
        report("FAULT " + f)
    report(f"setup /{point} autodestroy={auto} template={template}")
    if faults:
        answer(conn, 400)
        return False, rest
    if login is not None:
        wrong = check_login(headers, "/" + point)
        if wrong:
            report(f"login /{point} refused: {wrong}")
            cookie = headers.get("cookie", "")[len("push-id="):]
            push_id = cookie if cookie in cookies else str(random.randint(1, 4000000000))
            with lock:
                cookies.setdefault(push_id, None)
            challenge(conn, push_id)
            return not close_401, rest
        report(f"login /{point} {headers['authorization'].split(' ')[0]}")
    if point in refuse:
        answer(conn, refuse[point])
        return False, rest
    if point in redirect:
        answer(conn, 302, f"Location: {redirect[point]}\r\n")
        return False, rest
    template_point = template.split("/")[-1] if template else ""
    if point not in points and template_point not in points:
        answer(conn, 404)
        return False, rest
    cookie = headers.get("cookie", "")[len("push-id="):]
    push_id = cookie if cookie in cookies and cookie != "0" else str(random.randint(1, 4000000000))
    with lock:
        cookies[push_id] = point
    answer(conn, 204, f"Set-Cookie: push-id={push_id}\r\nPragma: no-cache, timeout=60000\r\n"
                      + ("Connection: close\r\n" if close_setup else ""))
    return not close_setup, rest


def push_request_faults(line, headers, point):
    faults = common_faults(line, headers, "push")
    cookie = headers.get("cookie", "")[len("push-id="):]
    with lock:
        known = cookies.get(cookie)
    if known != point:
        faults.append(f"push: push-id {cookie!r} was not given for /{point}")
    if not headers.get("content-length", "").isdigit():
        faults.append(f"push: Content-Length {headers.get('content-length')!r}")
    if login is not None and "authorization" in headers:
        wrong = check_login(headers, "/" + point)
        if wrong:
            faults.append(f"push: {wrong}")
    return faults


def push(conn, line, headers, rest):
    point = line.split(" ")[1][1:]
    faults = push_request_faults(line, headers, point)
    for f in faults:
        report("FAULT " + f)
    if faults:
        answer(conn, 400)
        return
    if stall:
        report(f"stall /{point}")
        threading.Event().wait(3600)
        return
    counts = {"H": 0, "D": 0, "F": 0, "C": 0}
    requests = 1
    left = int(headers["content-length"])
    header = b""
    packet_size = None
    ended = None
    first_of_request = True
    last_media = time.monotonic()
    with open(os.path.join(folder, point + ".asf"), "wb") as out:
        while True:
            if left == 0:
                # The body is all here: the answer, and the next push
                # request on the same connection.
                answer(conn, 204, f"Set-Cookie: push-id={headers['cookie'][len('push-id='):]}\r\n", body_too=False)
                line, headers, rest = read_head(conn, rest)
                if line is None:
                    report(f"FAULT the connection ended after push request {requests}")
                    break
                if headers.get("content-type") != "application/x-wms-pushstart":
                    report(f"FAULT request of Content-Type {headers.get('content-type')!r} after a push")
                    break
                faults = push_request_faults(line, headers, point)
                for f in faults:
                    report("FAULT " + f)
                if faults:
                    break
                requests += 1
                left = int(headers["content-length"])
                first_of_request = True
            deadline = last_media + idle if idle is not None else None
            try:
                frame, rest = read_exact(conn, rest, 4, deadline)
                if frame is None:
                    break
                mark, kind, length = struct.unpack("<BcH", frame)
                if mark != 0x24 or kind not in (b"H", b"D", b"E", b"F", b"C"):
                    report(f"FAULT packet {sum(counts.values())}: frame {frame!r}")
                    break
                if 4 + length > left:
                    report(f"FAULT a packet of {4 + length} bytes where {left} are left of the body")
                    break
                body, rest = read_exact(conn, rest, length, deadline)
            except Idle:
                report(f"idle /{point}")
                answer(conn, 408, body_too=False)
                return
            if body is None:
                report(f"FAULT packet {sum(counts.values())}: cut short")
                break
            left -= 4 + length
            if kind == b"E":
                if length != 4:
                    report(f"FAULT end packet of length {length}")
                ended = struct.unpack("<I", body[:4])[0] if len(body) >= 4 else None
                break
            if kind == b"F":
                counts["F"] += 1
                if body.strip(b"\0"):
                    report("FAULT a filler packet that is not zeros")
                continue
            if first_of_request and requests > 1 and kind not in (b"D", b"C"):
                report(f"FAULT push request {requests} begins with {kind!r}")
            first_of_request = False
            last_media = time.monotonic()
            if kind == b"H" and (counts["D"] or counts["H"]):
                report(f"FAULT a header packet after {counts['H']} header and {counts['D']} data packets")
            if kind in (b"H", b"C") and len(body) < 16:
                report(f"FAULT header of {len(body)} bytes")
            if kind == b"D" and not counts["H"]:
                report("FAULT data before a header")
            if kind in (b"H", b"C"):
                header = body
                packet_size = asf_packet_size(header)
                expected = asf_header_length(header)
                if expected is not None and expected != len(header):
                    report(f"FAULT a header packet of {len(header)} bytes where the header is {expected}")
            if kind == b"D" and packet_size is not None and len(body) != packet_size:
                report(f"FAULT {len(body)} bytes of data, not one ASF packet of {packet_size}")
            counts[kind.decode()] += 1
            out.write(body)
            out.flush()
            if kind == b"D" and vanish is not None and counts["D"] >= vanish:
                report(f"vanish /{point} after {counts['D']} data packets")
                return
    report(f"push /{point} H={counts['H']} D={counts['D']} requests={requests}")
    report(f"end /{point} reason={ended}")


FILE_PROPERTIES = bytes([0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                         0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65])


def asf_header_length(header):
    """The header object's size and the data object's 50-byte head, or
    None for a header that is not ASF."""
    if len(header) < 30 or header[:4] != bytes([0x30, 0x26, 0xB2, 0x75]):
        return None
    return struct.unpack("<Q", header[16:24])[0] + 50


def asf_packet_size(header):
    """The data packet size an ASF header fixes (its file properties
    object's minimum, equal to its maximum), or None for a header that is
    not ASF or fixes none."""
    if len(header) < 30:
        return None
    at = 30
    while at + 24 <= len(header):
        size = struct.unpack("<Q", header[at + 16:at + 24])[0]
        if size < 24:
            return None
        if header[at:at + 16] == FILE_PROPERTIES and size >= 100 and at + 100 <= len(header):
            low, high = struct.unpack("<II", header[at + 92:at + 100])
            return low if low == high else None
        at += size
    return None


def serve(conn):
    with conn:
        rest = b""
        while True:
            line, headers, rest = read_head(conn, rest)
            if line is None:
                return
            kind = headers.get("content-type", "")
            if silent:
                path = line.split(" ")[1] if line.count(" ") >= 2 else "?"
                report(f"silent {path}")
                while conn.recv(65536):
                    pass
                report(f"gone {path}")
                return
            if kind == "application/x-wms-pushsetup":
                keep, rest = setup(conn, line, headers, rest)
                if not keep:
                    return
            elif kind == "application/x-wms-pushstart":
                push(conn, line, headers, rest)
                return
            else:
                report(f"FAULT request of Content-Type {kind!r}")
                answer(conn, 415)
                return


def leave_with_parent():
    """Ends the server once the test program that started it has gone
    (one that ran past its bound ends without stopping its servers)."""
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(1)
    os._exit(0)


def main():
    threading.Thread(target=leave_with_parent, daemon=True).start()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
