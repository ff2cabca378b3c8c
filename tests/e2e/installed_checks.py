#!/usr/bin/python3
"""The program as a desktop installs it: installed_checks.py <check> <path of vorix> [screenshot folder].

The build folder's install target goes to a temporary prefix; the installed
program starts from there on a virtual X display with a home of its own,
keeps its settings in $XDG_CONFIG_HOME/vorix/ across a restart, and its
windows carry the program's class and icon as xprop reads them. The Debian
package made from the same install target is read with dpkg-deb (and
lintian when installed).

Exit status 0 passes, 1 fails, 77 skips.
"""

import configparser
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import types

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as v  # noqa: E402
from harness import PATIENCE, XSession, expect, process_alive  # noqa: E402
from vorix_checks import CLOSE_BUTTON, click, main_window  # noqa: E402
from failures_told_checks import warning_text  # noqa: E402

ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)


def build_folder():
    return os.path.dirname(os.path.dirname(v.PROGRAM))


def install(prefix):
    r = subprocess.run(["cmake", "--install", build_folder(), "--prefix", prefix], capture_output=True, text=True,
                       timeout=120 * PATIENCE)
    expect(r.returncode == 0, f"cmake --install failed: {r.stderr.strip()}")


def read_ini(path):
    ini = configparser.ConfigParser(interpolation=None, strict=False)
    ini.optionxform = str
    with open(path, encoding="utf-8", errors="replace") as f:
        ini.read_string(f.read())
    return ini


def check_layout(prefix):
    """What `cmake --install` puts under the prefix, read with outside tools."""
    expect(os.access(os.path.join(prefix, "bin", "vorix"), os.X_OK), "no bin/vorix")
    # The camera RAW decoder, which the program opens from its folder under
    # the library folder; every library it needs is found.
    decoders = glob.glob(os.path.join(prefix, "lib*", "**", "vorix", "libvorix-raw.so"), recursive=True)
    expect(len(decoders) == 1, f"the RAW decoders installed: {decoders}")
    needs = subprocess.run(["ldd", decoders[0]], capture_output=True, text=True).stdout
    expect("libraw_r" in needs and "not found" not in needs, f"ldd {decoders[0]}: {needs}")
    for folder in ("skin", "Lang", "AlarmSound", "help", "icons"):
        expect(os.path.isdir(os.path.join(prefix, "share", "vorix", folder)), f"no share/vorix/{folder}")
    for size in ICON_SIZES:
        icon = os.path.join(prefix, "share", "icons", "hicolor", f"{size}x{size}", "apps", "vorix.png")
        expect(os.path.isfile(icon), f"no {icon}")
        got = subprocess.run(["identify", "-format", "%w %h %[channels]", icon], capture_output=True, text=True)
        expect(got.stdout.startswith(f"{size} {size} srgba"), f"{icon} is {got.stdout!r}")
    entry = os.path.join(prefix, "share", "applications", "vorix.desktop")
    expect(os.path.isfile(entry), "no share/applications/vorix.desktop")
    desktop = read_ini(entry)["Desktop Entry"]
    expect(desktop.get("Exec") == "vorix" and desktop.get("Icon") == "vorix", f"entry: {dict(desktop)}")
    expect(desktop.get("StartupWMClass") == "Vorix", f"StartupWMClass: {desktop.get('StartupWMClass')}")
    expect(set(filter(None, desktop.get("Categories", "").split(";"))) >= {"AudioVideo", "Video", "Recorder"},
           f"Categories: {desktop.get('Categories')}")
    if shutil.which("desktop-file-validate"):
        r = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        expect(r.returncode == 0 and not r.stdout.strip(), f"desktop-file-validate: {r.stdout}{r.stderr}")


def start(s, program, env):
    app = s.start([program], stdin=False, env=env)
    v._watched[:] = [(s, types.SimpleNamespace(app=app))]
    return app


def close_and_wait(s, app, geo):
    click(s, geo, CLOSE_BUTTON)
    expect(app.proc.wait(20) == 0, "vorix did not end after Close")


def check_installed_program():
    """Installed under a prefix: the first start says where the user's files
    go, the windows carry class and icon, the settings come back from the
    XDG folder at the next start (which says nothing), and the installation
    stays as installed."""
    with tempfile.TemporaryDirectory(prefix="vorix-installed-") as tmp:
        prefix = os.path.join(tmp, "prefix")
        install(prefix)
        check_layout(prefix)
        installed_before = sorted(os.path.relpath(p, prefix) for p in glob.glob(prefix + "/**", recursive=True))
        home = os.path.join(tmp, "home")
        os.makedirs(home)
        config = os.path.join(home, ".config", "vorix")
        state = os.path.join(home, ".local", "state", "vorix")
        program = os.path.join(prefix, "bin", "vorix")
        with XSession(800, 600) as s:
            env = dict(s.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), VORIX_SIM_DEVICES="1")
            env.pop("XDG_STATE_HOME", None)
            env.pop("XDG_DATA_HOME", None)
            app = start(s, program, env)
            text = warning_text(s, "installed-first-start", title="Information")
            expect(config in text and state in text, f"the first start's notice: {text!r}")
            # A fresh home has no videos folder: the recordings go below the
            # XDG data folder, and the notice says so.
            expect(os.path.join(home, ".local", "share", "vorix") in text, f"where recordings go: {text!r}")
            wid, geo = main_window(s)
            v.shot(s, "installed-installed", geo)

            wm_class = s.prop(wid, "WM_CLASS")
            expect(wm_class == 'WM_CLASS(STRING) = "vorix", "Vorix"', f"xprop WM_CLASS: {wm_class}")
            icon = s.prop(wid, "_NET_WM_ICON")
            sizes = re.findall(r"Icon \((\d+) x (\d+)\)", icon)
            expect(sizes == [(str(n), str(n)) for n in (16, 24, 32, 48, 64, 128)],
                   f"xprop _NET_WM_ICON shows icons of {sizes}")
            pid = s.prop(wid, "_NET_WM_PID")
            expect(pid.endswith(f"= {app.pid}"), f"xprop _NET_WM_PID: {pid} (program {app.pid})")
            close_and_wait(s, app, geo)

            ini_path = os.path.join(config, "Capture.ini")
            expect(os.path.isfile(ini_path), f"no {ini_path} after Close")
            expect(os.stat(ini_path).st_mode & 0o077 == 0, "Capture.ini is readable by others")
            expect(os.path.isdir(os.path.join(state, "Log")), f"no {state}/Log")
            # A choice of the user's, kept in the file: the next start must
            # read it from there and write it back at its Close.
            ini = read_ini(ini_path)
            expect(ini["Capture"]["Sensitivity"] != "4", "the default sensitivity is 4 already")
            with open(ini_path, encoding="utf-8") as f:
                body = f.read()
            body = re.sub(r"(?m)^Sensitivity=.*$", "Sensitivity=4", body)
            body = re.sub(r"(?m)^SMTPHost=.*$", "SMTPHost=mail.example", body)
            with open(ini_path, "w", encoding="utf-8") as f:
                f.write(body)

            app = start(s, program, env)
            wid, geo = main_window(s)
            expect(not s.tool(["xdotool", "search", "--name", "^(Warning|Information)$"], check=False).strip(),
                   "the second start told the notice again")
            expect(process_alive(app.pid), "vorix ended")
            close_and_wait(s, app, geo)
            ini = read_ini(ini_path)
            expect(ini["Capture"]["Sensitivity"] == "4" and ini["Capture"]["SMTPHost"] == "mail.example",
                   f"after a restart: Sensitivity={ini['Capture']['Sensitivity']}, "
                   f"SMTPHost={ini['Capture']['SMTPHost']}")
        installed_after = sorted(os.path.relpath(p, prefix) for p in glob.glob(prefix + "/**", recursive=True))
        expect(installed_after == installed_before,
               f"the program wrote into its installation: {sorted(set(installed_after) - set(installed_before))}")


def check_debian_package():
    """cpack -G DEB: the package holds the program, its folders, the entry
    and the icons, and depends on the libraries the program links."""
    expect(shutil.which("cpack") and shutil.which("dpkg-deb"), "cpack or dpkg-deb is missing")
    with tempfile.TemporaryDirectory(prefix="vorix-installed-deb-") as tmp:
        r = subprocess.run(["cpack", "-G", "DEB", "--config", os.path.join(build_folder(), "CPackConfig.cmake"),
                            "-B", tmp], capture_output=True, text=True, timeout=300 * PATIENCE)
        expect(r.returncode == 0, f"cpack failed: {r.stdout[-2000:]}{r.stderr[-2000:]}")
        debs = glob.glob(os.path.join(tmp, "*.deb"))
        expect(len(debs) == 1, f"cpack made {debs}")
        contents = subprocess.run(["dpkg-deb", "--contents", debs[0]], capture_output=True, text=True).stdout
        for path in ("./usr/bin/vorix", "./usr/share/applications/vorix.desktop",
                     "./usr/share/icons/hicolor/48x48/apps/vorix.png", "./usr/share/vorix/Lang/english.ini",
                     "./usr/share/vorix/skin/Splash.png", "./usr/share/vorix/AlarmSound/AlarmSound.wav",
                     "./usr/share/vorix/help/index.html", "./usr/share/vorix/icons/vorix-32.png",
                     "./usr/lib/vorix/libvorix-raw.so"):
            expect(re.search(r"\s" + re.escape(path) + r"$", contents, re.M), f"the package lacks {path}")
        depends = subprocess.run(["dpkg-deb", "-f", debs[0], "Depends"], capture_output=True, text=True).stdout
        for lib in ("libavcodec", "libpng16", "libjpeg62-turbo", "libx11-6", "libcurl4", "libasound2",
                    "fonts-dejavu-core", "libraw20", "liblcms2-2"):
            expect(lib in depends, f"Depends lacks {lib}: {depends}")
        if shutil.which("lintian"):
            out = subprocess.run(["lintian", "--no-tag-display-limit", debs[0]], capture_output=True, text=True)
            report = os.path.join(v.SHOTS, "installed-lintian.txt")
            with open(report, "w") as f:
                f.write(out.stdout + out.stderr)
            errors = [line for line in out.stdout.splitlines() if line.startswith("E:")]
            print(f"lintian: {len(errors)} errors, report in {report}")


if __name__ == "__main__":
    sys.exit(v.program_main(globals(), tools=("Xvfb", "xdotool", "xprop", "import", "identify")))
