#!/usr/bin/env python3
"""Checks the release archives in a folder against the build they were packed from.

- the DOS archive: its name from the version, the exact set of files, every name 8.3 in
  upper case, ZIP entries an old DOS unzipper opens (stored or deflated, made by MS-DOS, no
  extra fields, no UTF-8 flag, no zip64), FILE_ID.DIZ at most 10 lines of 45 characters
  naming the version, SPIN.DOC in CR LF lines of at most 79 columns and the same as the
  README makes now, the programs and screens byte for byte the built and the sample ones;
- the Debian package: its fields, Depends naming exactly the packages of the shared
  libraries the programs link, each met by the version installed here, its files and their owner, the programs byte for byte the
  built ones; installed by dpkg into a scratch root, its spinout prints its version and
  its usage and runs a remote call on a copy of the packed sample BBS, which the packed
  spinview shows; purged, it leaves no file behind;
- the Windows archive, when a Windows build is named: its files, the programs byte for
  byte the built 64-bit ones, ZIP entries without the UTF-8 flag or zip64;
- SHA256SUMS matching the archives and CHANGES, and CHANGES naming the version.

usage: distcheck.py DIST_DIR BUILD_DIR SOURCE_DIR VERSION [WINDOWS_DIR]
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

DOS_PROGRAMS = ("SPINOUT.EXE", "SPINHELL.EXE", "SPINGATE.EXE", "ANSWER.EXE")
DOS_TEXTS = ("FILE_ID.DIZ", "SPIN.DOC", "DOOR.BAT", "LICENSE.TXT", "CHANGES.TXT")
HOST_PROGRAMS = ("spinout", "spinhello", "spingate", "spincheck", "spinrec", "spinview")
WINDOWS_PROGRAMS = ("spinout.exe", "spinhello.exe", "spingate.exe")
SAMPLE_SCREENS = pathlib.Path("sample/BBS/TEXT1")
PACKAGE = "spindoors"
DOS_NAME = re.compile(r"[A-Z0-9_-]{1,8}(\.[A-Z0-9_-]{1,3})?")


def dos_zip_name(version):
    """SPIN + the major version + two digits of the minor: 1.0 is SPIN100.ZIP."""
    m = re.fullmatch(r"(\d)\.(\d{1,2})", version)
    if not m:
        raise ValueError(f"version {version!r} is not X.Y with X one digit and Y up to two")
    return f"SPIN{m.group(1)}{int(m.group(2)):02d}.ZIP"


def windows_zip_name(version):
    return f"spin-{version}-windows.zip"


def run(*cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, text=True, **kw).stdout


def zip_entry_problems(archive, info, dos):
    where = f"{archive.name}: {info.filename}"
    problems = []
    if info.compress_type not in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
        problems.append(f"{where}: compression method {info.compress_type}, not stored or "
                        "deflated")
    if info.flag_bits & 0x800:
        problems.append(f"{where}: the UTF-8 name flag is set")
    if info.flag_bits & 0x1:
        problems.append(f"{where}: encrypted")
    if dos and info.extra:
        problems.append(f"{where}: {len(info.extra)} bytes of extra fields")
    if dos and info.create_system != 0:
        problems.append(f"{where}: made by system {info.create_system}, not MS-DOS")
    if info.date_time[0] < 1980:
        problems.append(f"{where}: a time before 1980, which a DOS timestamp cannot hold")
    return problems


def zip64_problems(archive):
    data = archive.read_bytes()
    end = data.rfind(b"PK\x05\x06")
    if end < 0:
        return [f"{archive.name}: no end of the central directory"]
    if end >= 20 and data[end - 20:end - 16] == b"PK\x06\x07":
        return [f"{archive.name}: a zip64 end record"]
    return []


def dos_lines(data, name):
    """The lines of a CR LF text, or a problem when some line ends otherwise."""
    if not data.endswith(b"\r\n"):
        return None, f"{name}: does not end in CR LF"
    body = data[:-2].split(b"\r\n")
    if any(b"\r" in line or b"\n" in line for line in body):
        return None, f"{name}: a line ends in a CR or LF alone"
    return [line.decode("cp437") for line in body], None


def check_dos(dist, build, source, version):
    problems = []
    archive = dist / dos_zip_name(version)
    if not archive.exists():
        return [f"{archive.name}: missing"]
    screens = sorted(p.name for p in (source / SAMPLE_SCREENS).iterdir())
    expected = set(DOS_PROGRAMS) | set(DOS_TEXTS) | set(screens)
    with zipfile.ZipFile(archive) as z:
        infos = z.infolist()
        names = [i.filename for i in infos]
        if len(names) != len(set(names)):
            problems.append(f"{archive.name}: a name packed twice")
        if set(names) != expected:
            missing, extra = sorted(expected - set(names)), sorted(set(names) - expected)
            problems.append(f"{archive.name}: missing {missing}, not expected {extra}")
        for info in infos:
            if not DOS_NAME.fullmatch(info.filename):
                problems.append(f"{archive.name}: {info.filename!r} is no 8.3 upper-case name")
            problems += zip_entry_problems(archive, info, dos=True)
        problems += zip64_problems(archive)
        packed = {n: z.read(n) for n in names}
    for exe in DOS_PROGRAMS:
        if exe in packed and packed[exe] != (build / "dos" / exe).read_bytes():
            problems.append(f"{archive.name}: {exe} is not the one in {build / 'dos'}")
    for screen in screens:
        if screen in packed and packed[screen] != (source / SAMPLE_SCREENS / screen).read_bytes():
            problems.append(f"{archive.name}: {screen} is not the sample's")
    if "FILE_ID.DIZ" in packed:
        lines, problem = dos_lines(packed["FILE_ID.DIZ"], "FILE_ID.DIZ")
        if problem:
            problems.append(problem)
        else:
            if len(lines) > 10:
                problems.append(f"FILE_ID.DIZ: {len(lines)} lines, more than 10")
            problems += [f"FILE_ID.DIZ: {len(l)} characters, more than 45: {l!r}"
                         for l in lines if len(l) > 45]
            if not re.search(rf"\b{re.escape(version)}\b", lines[0] if lines else ""):
                problems.append(f"FILE_ID.DIZ: its first line does not name version {version}")
    if "SPIN.DOC" in packed:
        doc = packed["SPIN.DOC"]
        lines, problem = dos_lines(doc, "SPIN.DOC")
        if problem:
            problems.append(problem)
        else:
            problems += [f"SPIN.DOC: {len(l)} columns, more than 79: {l!r}"
                         for l in lines if len(l) > 79]
            problems += [f"SPIN.DOC: a tab or control character in {l!r}"
                         for l in lines if re.search(r"[\x00-\x1f\x7f]", l)]
            if version not in lines[0]:
                problems.append(f"SPIN.DOC: its title does not name version {version}")
        sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
        import manual
        if doc != manual.manual((source / "README.md").read_text(encoding="utf-8"), version):
            problems.append("SPIN.DOC: not what packaging/manual.py makes of the README now")
    for name in ("DOOR.BAT", "LICENSE.TXT", "CHANGES.TXT"):
        if name in packed:
            lines, problem = dos_lines(packed[name], name)
            if problem:
                problems.append(problem)
            elif name == "DOOR.BAT":
                # COMMAND.COM takes <, > and | as redirections even on a REM line.
                problems += [f"DOOR.BAT: a redirection sign in {l!r}" for l in lines
                             if re.search(r"[<>|]", l)]
    return problems


def library_packages(programs):
    """The Debian packages holding the shared libraries the programs link (their NEEDED)."""
    needed = set()
    for prog in programs:
        for line in run("readelf", "-d", str(prog)).splitlines():
            m = re.search(r"\(NEEDED\)\s+Shared library: \[(.+)\]", line)
            if m:
                needed.add(m.group(1))
    cache = {}
    for line in run("ldconfig", "-p").splitlines()[1:]:
        m = re.match(r"\s*(\S+) \(([^)]*)\) => (\S+)", line)
        if m and "x86-64" in m.group(2) and m.group(1) not in cache:
            cache[m.group(1)] = m.group(3)
    packages = set()
    for lib in sorted(needed):
        if lib not in cache:
            raise RuntimeError(f"{lib}: not in the library cache")
        path = os.path.realpath(cache[lib])
        owner = subprocess.run(["dpkg", "-S", path], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
        if owner.returncode != 0:
            owner = subprocess.run(["dpkg", "-S", cache[lib]], stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True, check=True)
        packages.add(owner.stdout.split(":", 1)[0])
    return packages


def check_deb(dist, build, source, version):
    problems = []
    arch = run("dpkg", "--print-architecture").strip()
    deb = dist / f"{PACKAGE}_{version}_{arch}.deb"
    if not deb.exists():
        return [f"{deb.name}: missing"]
    fields = {}
    for line in run("dpkg-deb", "-f", str(deb)).splitlines():
        if line and not line.startswith(" "):
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    for key, want in (("Package", PACKAGE), ("Version", version), ("Architecture", arch)):
        if fields.get(key) != want:
            problems.append(f"{deb.name}: {key} is {fields.get(key)!r}, not {want!r}")
    for key in ("Maintainer", "Description", "Installed-Size"):
        if not fields.get(key):
            problems.append(f"{deb.name}: no {key}")
    depends = {re.split(r"[ (]", d.strip().split("|")[0].strip())[0]
               for d in fields.get("Depends", "").split(",") if d.strip()}
    # The scratch install below cannot see the system's packages, so each dependency is
    # held to the version installed here, which the programs were linked against.
    for dep in fields.get("Depends", "").split(","):
        m = re.fullmatch(r"\s*([^ (]+)(?: \((>=|=) ([^)]+)\))?\s*", dep)
        if not m:
            problems.append(f"{deb.name}: a dependency this check does not read: {dep!r}")
            continue
        have = subprocess.run(["dpkg-query", "-W", "-f=${Version}", m.group(1)],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if have.returncode != 0 or not have.stdout:
            problems.append(f"{deb.name}: depends on {m.group(1)}, which is not installed here")
        elif m.group(2) and subprocess.run(
                ["dpkg", "--compare-versions", have.stdout, {">=": "ge", "=": "eq"}[m.group(2)],
                 m.group(3)]).returncode != 0:
            problems.append(f"{deb.name}: depends on {dep.strip()}; {have.stdout} is installed")
    needed = library_packages([build / "bin" / p for p in HOST_PROGRAMS])
    needed = {p.split(":")[0] for p in needed}
    if depends != needed:
        problems.append(f"{deb.name}: Depends names {sorted(depends)}; the programs link "
                        f"libraries of {sorted(needed)}")

    doc = f"./usr/share/doc/{PACKAGE}/"
    sample = sorted(doc + "sample/" + str(p.relative_to(source / "sample"))
                    + ("/" if p.is_dir() else "")
                    for p in (source / "sample" / "BBS").rglob("*"))
    expected = {"./", "./usr/", "./usr/bin/", "./usr/share/", "./usr/share/doc/", doc,
                doc + "sample/", doc + "sample/BBS/", doc + "README.md", doc + "host.md",
                doc + "copyright", doc + "changelog.gz"}
    expected |= {f"./usr/bin/{p}" for p in HOST_PROGRAMS} | set(sample)
    listed = {}
    for line in run("dpkg-deb", "-c", str(deb)).splitlines():
        parts = line.split(None, 5)
        listed[parts[5]] = (parts[0], parts[1])
    if set(listed) != expected:
        problems.append(f"{deb.name}: missing {sorted(expected - set(listed))}, not expected "
                        f"{sorted(set(listed) - expected)}")
    for path, (mode, owner) in listed.items():
        if owner != "root/root":
            problems.append(f"{deb.name}: {path} owned by {owner}")
        if path.startswith("./usr/bin/") and path != "./usr/bin/" and mode != "-rwxr-xr-x":
            problems.append(f"{deb.name}: {path} has mode {mode}")

    with tempfile.TemporaryDirectory() as tmp:
        # Installed by dpkg into a scratch root with a database of its own, which knows none
        # of the libraries the package depends on: hence --force-depends.
        root = pathlib.Path(tmp) / "root"
        admin = root / "var/lib/dpkg"
        for d in ("updates", "info", "triggers"):
            (admin / d).mkdir(parents=True)
        (admin / "status").write_text("")
        dpkg = ["dpkg", f"--root={root}", f"--admindir={admin}", f"--log={tmp}/dpkg.log",
                "--force-depends", "--force-not-root", "--force-script-chrootless"]
        r = subprocess.run(dpkg + ["--install", str(deb)], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True)
        if r.returncode != 0:
            return problems + [f"{deb.name}: dpkg --install failed: {r.stdout.strip()}"]
        for prog in HOST_PROGRAMS:
            packed = root / "usr/bin" / prog
            if packed.exists() and packed.read_bytes() != (build / "bin" / prog).read_bytes():
                problems.append(f"{deb.name}: {prog} is not the one in {build / 'bin'}")
        copyright = root / "usr/share/doc" / PACKAGE / "copyright"
        if copyright.exists() and "the SPINOUT authors" not in copyright.read_text():
            problems.append(f"{deb.name}: the copyright file does not carry the licence")
        problems += run_packed(deb.name, root, version, pathlib.Path(tmp))
        r = subprocess.run(dpkg + ["--purge", PACKAGE], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True)
        if r.returncode != 0:
            problems.append(f"{deb.name}: dpkg --purge failed: {r.stdout.strip()}")
        left = sorted(str(p.relative_to(root)) for p in root.rglob("*")
                      if not p.is_relative_to(root / "var"))
        if left:
            problems.append(f"{deb.name}: left behind after dpkg --purge: {left}")
    return problems


def run_packed(name, root, version, tmp):
    """The unpacked package's programs: --version, the usage screen, a remote call."""
    problems = []
    bindir = root / "usr/bin"
    if not (bindir / "spinout").exists():
        return problems
    env = {k: v for k, v in os.environ.items() if not k.startswith("PC_")}
    env.pop("SYSTEM", None)
    for prog in ("spinout", "spinhello", "spingate"):
        r = subprocess.run([str(bindir / prog), "--version"], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True, env=env, timeout=60)
        if r.returncode != 0 or r.stdout != f"{prog} {version}\n":
            problems.append(f"{name}: {prog} --version printed {r.stdout!r} "
                            f"(exit {r.returncode})")
    r = subprocess.run([str(bindir / "spinout")], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True, env=env, timeout=60,
                       errors="replace")
    if r.returncode != 0 or "<full path to textdir> <howmany>" not in r.stdout:
        problems.append(f"{name}: spinout without arguments showed no usage screen "
                        f"(exit {r.returncode}): {r.stdout[:200]!r}")
    bbs = tmp / "bbs"
    shutil.copytree(root / "usr/share/doc" / PACKAGE / "sample", bbs)
    run(str(bindir / "spinrec"), "set", "door", str(bbs / "BBS/NODE1/NMDOOR.1"), "LocalMode=0",
        env=env)
    caller = tmp / "caller.bin"
    call = dict(env, PC_DRIVE_C=str(bbs), SYSTEM="C:\\BBS\\", PC_COM1=f"file:{caller}")
    r = subprocess.run([str(bindir / "spinout"), "1", "C:\\BBS\\TEXT1\\", "3"],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=call, timeout=120)
    if r.returncode != 0:
        problems.append(f"{name}: the packed spinout's call ended with {r.returncode}: "
                        f"{r.stdout[-300:]!r}")
        return problems
    seen = subprocess.run([str(bindir / "spinview"), str(caller)], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, env=env, timeout=60)
    if b"Thanks for calling" not in seen.stdout:
        problems.append(f"{name}: the caller of the packed spinout saw no logoff screen: "
                        f"{seen.stdout[:300]!r}")
    return problems


def check_windows(dist, windows, source, version):
    problems = []
    archive = dist / windows_zip_name(version)
    if not archive.exists():
        return [f"{archive.name}: missing"]
    sample = {"sample/" + str(p.relative_to(source / "sample"))
              for p in (source / "sample" / "BBS").rglob("*") if p.is_file()}
    expected = set(WINDOWS_PROGRAMS) | {"README.md", "host.md", "LICENSE.txt"} | sample
    with zipfile.ZipFile(archive) as z:
        names = set(z.namelist())
        if names != expected:
            problems.append(f"{archive.name}: missing {sorted(expected - names)}, not expected "
                            f"{sorted(names - expected)}")
        for info in z.infolist():
            problems += zip_entry_problems(archive, info, dos=False)
        for prog in WINDOWS_PROGRAMS:
            if prog in names and z.read(prog) != (windows / prog).read_bytes():
                problems.append(f"{archive.name}: {prog} is not the one in {windows}")
        if "LICENSE.txt" in names and b"the SPINOUT authors" not in z.read("LICENSE.txt"):
            problems.append(f"{archive.name}: LICENSE.txt does not carry the licence")
    return problems + zip64_problems(archive)


def check_sums(dist, version):
    problems = []
    sums = dist / "SHA256SUMS"
    if not sums.exists():
        return ["SHA256SUMS: missing"]
    listed = {line.split(None, 1)[1].strip() for line in sums.read_text().splitlines()}
    archives = {p.name for p in dist.iterdir() if p.suffix in (".ZIP", ".zip", ".deb")}
    if listed != archives | {"CHANGES"}:
        problems.append(f"SHA256SUMS: lists {sorted(listed)}, the folder holds "
                        f"{sorted(archives | {'CHANGES'})}")
    r = subprocess.run(["sha256sum", "--check", "--quiet", "SHA256SUMS"], cwd=dist,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if r.returncode != 0:
        problems.append(f"SHA256SUMS: {r.stdout.strip()}")
    changes = dist / "CHANGES"
    if not changes.exists() or f"\n{version}\n" not in changes.read_text():
        problems.append(f"CHANGES: no entry for version {version}")
    return problems


def check(dist, build, source, version, windows=None):
    dist, build, source = pathlib.Path(dist), pathlib.Path(build), pathlib.Path(source)
    problems = check_dos(dist, build, source, version)
    problems += check_deb(dist, build, source, version)
    if windows:
        problems += check_windows(dist, pathlib.Path(windows), source, version)
    problems += check_sums(dist, version)
    return problems


def main():
    if len(sys.argv) not in (5, 6):
        sys.exit(__doc__.rsplit("usage: ", 1)[1])
    problems = check(*sys.argv[1:])
    for p in problems:
        print(p, file=sys.stderr)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
