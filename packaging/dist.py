#!/usr/bin/env python3
"""Packs the built programs into the release archives, then checks what it wrote.

Writes into OUT:
  SPINnnn.ZIP                 the DOS doors, ANSWER, FILE_ID.DIZ, SPIN.DOC, DOOR.BAT, the
                              sample screens, the licence and the changes, every name 8.3
  spindoors_VERSION_ARCH.deb  the host programs and tools, the manual and the sample BBS
  spin-VERSION-windows.zip    with --windows: the 64-bit Windows programs of that folder
                              (tools/windows-build.sh), the manual, the licence, the sample
  CHANGES, SHA256SUMS         what each version changed; the archives' checksums

The ZIP is Info-ZIP's, made as old DOS unzippers read it: stored or deflated, MS-DOS
names and attributes, DOS timestamps, no extra fields, no zip64, no UTF-8 flag. Every file
carries the time of the source's last commit (SOURCE_DATE_EPOCH when set), so the same
sources and programs give the same archives.

The 32-bit Windows programs are left out: their test runs only where 32-bit wine is
installed, which the default set-up leaves out.

usage: dist.py --version X.Y --source DIR --build DIR --out DIR [--windows DIR]
"""
import argparse
import gzip
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import distcheck  # noqa: E402
import manual  # noqa: E402

PACKAGE = "spindoors"
MAINTAINER = "the SPINOUT authors <spinout@invalid>"


def run(*cmd, cwd=None, env=None):
    return subprocess.run(cmd, cwd=cwd, env=env, check=True, stdout=subprocess.PIPE,
                          text=True).stdout


def dos_text(text):
    """Text for a DOS reader: CR LF line ends."""
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("cp437")


def source_epoch(source):
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    try:
        return int(run("git", "-C", str(source), "log", "-1", "--format=%ct").strip())
    except (subprocess.CalledProcessError, FileNotFoundError, ValueError):
        return 315532800  # 1980-01-01, the first time a DOS timestamp holds


def stamp(paths, epoch):
    for p in paths:
        os.utime(p, (epoch, epoch), follow_symlinks=False)


def make_zip(archive, folder, names, epoch):
    """An Info-ZIP archive of the named files of folder, in that order."""
    stamp([folder / n for n in names], epoch)
    if archive.exists():
        archive.unlink()
    # -X no extra fields, -k MS-DOS names and attributes, -fz- never zip64, -D no folders.
    run("zip", "-X", "-k", "-D", "-fz-", "-9", "-q", str(archive), *names, cwd=folder,
        env=dict(os.environ, TZ="UTC"))


def dos_archive(a, stage):
    """The DOS door archive's files, staged flat, in the order they are packed."""
    files = {}
    for exe in distcheck.DOS_PROGRAMS:
        files[exe] = (a.build / "dos" / exe).read_bytes()
    diz = (a.source / "packaging" / "FILE_ID.DIZ").read_text().replace("@VERSION@", a.version)
    files["FILE_ID.DIZ"] = dos_text(diz)
    readme = (a.source / "README.md").read_text(encoding="utf-8")
    files["SPIN.DOC"] = manual.manual(readme, a.version)
    files["DOOR.BAT"] = dos_text((a.source / "packaging" / "DOOR.BAT").read_text())
    files["LICENSE.TXT"] = dos_text((a.source / "LICENSE").read_text())
    files["CHANGES.TXT"] = dos_text((a.source / "packaging" / "CHANGES").read_text())
    for screen in sorted((a.source / distcheck.SAMPLE_SCREENS).iterdir()):
        files[screen.name] = screen.read_bytes()
    order = ["FILE_ID.DIZ", "SPIN.DOC"] + [n for n in files if n not in ("FILE_ID.DIZ",
                                                                           "SPIN.DOC")]
    for name in order:
        (stage / name).write_bytes(files[name])
    return order


def shlib_depends(programs):
    """The Depends of the shared libraries the programs link, as dpkg-shlibdeps finds them."""
    # dpkg-shlibdeps works in a source tree: debian/control names the package, whose files
    # are staged in debian/<package>/ beside its DEBIAN/.
    top = programs[0].parents[3]
    (top / "control").write_text(
        f"Source: {PACKAGE}\n\nPackage: {PACKAGE}\nArchitecture: any\n")
    out = run("dpkg-shlibdeps", "-O", *[str(p.relative_to(top.parent)) for p in programs],
              cwd=top.parent)
    for line in out.splitlines():
        if line.startswith("shlibs:Depends="):
            return line.split("=", 1)[1].strip()
    sys.exit("dist.py: dpkg-shlibdeps gave no Depends")


def debian_package(a, out, epoch):
    arch = run("dpkg", "--print-architecture").strip()
    deb = out / f"{PACKAGE}_{a.version}_{arch}.deb"
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp) / "debian" / PACKAGE
        bindir = root / "usr/bin"
        doc = root / "usr/share/doc" / PACKAGE
        bindir.mkdir(parents=True)
        doc.mkdir(parents=True)
        for prog in distcheck.HOST_PROGRAMS:
            shutil.copy(a.build / "bin" / prog, bindir / prog)
            os.chmod(bindir / prog, 0o755)
        shutil.copy(a.source / "README.md", doc / "README.md")
        shutil.copy(a.source / "docs" / "host.md", doc / "host.md")
        (doc / "copyright").write_text(
            "The SPINOUT doors (SPINOUT, SPINHELLO, SPINGATE) and their tools.\n"
            "License: MIT\n\n" + (a.source / "LICENSE").read_text())
        with open(doc / "changelog.gz", "wb") as raw:
            with gzip.GzipFile(fileobj=raw, mode="wb", filename="", mtime=epoch) as gz:
                gz.write((a.source / "packaging" / "CHANGES").read_bytes())
        shutil.copytree(a.source / "sample" / "BBS", doc / "sample" / "BBS")
        for p in root.rglob("*"):
            if p.is_file():
                os.chmod(p, 0o755 if p.parent == bindir else 0o644)
            else:
                os.chmod(p, 0o755)
        size_kb = sum((p.stat().st_size + 1023) // 1024 for p in root.rglob("*") if p.is_file())
        (root / "DEBIAN").mkdir()
        depends = shlib_depends([bindir / p for p in distcheck.HOST_PROGRAMS])
        (root.parent / "control").unlink()
        (root / "DEBIAN" / "control").write_text(
            f"Package: {PACKAGE}\n"
            f"Version: {a.version}\n"
            f"Architecture: {arch}\n"
            f"Maintainer: {MAINTAINER}\n"
            f"Installed-Size: {size_kb}\n"
            f"Depends: {depends}\n"
            "Section: comm\n"
            "Priority: optional\n"
            "Description: random-screen BBS doors on an emulated PC\n"
            " SPINOUT, SPINHELLO and SPINGATE show a BBS caller a random logoff, welcome\n"
            " or login screen from a numbered set. These are the DOS doors' own code\n"
            " running on the package's emulated PC, as native doors for a Linux BBS\n"
            " (DOOR32.SYS or DOOR.SYS, the caller on a socket or standard I/O), with\n"
            " spincheck (checks and draws a set of screens), spinrec (the door records)\n"
            " and spinview (a caller's bytes as their terminal shows them).\n")
        for p in [root] + list(root.rglob("*")):
            if p.is_dir():
                os.chmod(p, 0o755)
        stamp([root] + list(root.rglob("*")), epoch)
        if deb.exists():
            deb.unlink()
        run("dpkg-deb", "--root-owner-group", "-Zxz", "--build", str(root), str(deb),
            env=dict(os.environ, SOURCE_DATE_EPOCH=str(epoch)))
    return deb


def windows_archive(a, out, epoch):
    """The Windows programs with the README, docs/host.md, the licence and the sample BBS,
    in CR LF text as Windows editors expect."""
    archive = out / distcheck.windows_zip_name(a.version)
    with tempfile.TemporaryDirectory() as tmp:
        stage = pathlib.Path(tmp)
        for prog in distcheck.WINDOWS_PROGRAMS:
            shutil.copy(a.windows / prog, stage / prog)
        (stage / "README.md").write_bytes(
            (a.source / "README.md").read_bytes().replace(b"\n", b"\r\n"))
        (stage / "host.md").write_bytes(
            (a.source / "docs" / "host.md").read_bytes().replace(b"\n", b"\r\n"))
        (stage / "LICENSE.txt").write_bytes(dos_text((a.source / "LICENSE").read_text()))
        shutil.copytree(a.source / "sample" / "BBS", stage / "sample" / "BBS")
        names = list(distcheck.WINDOWS_PROGRAMS) + ["README.md", "host.md", "LICENSE.txt"]
        names += sorted(str(p.relative_to(stage)) for p in (stage / "sample").rglob("*")
                        if p.is_file())
        stamp([stage / n for n in names], epoch)
        run("zip", "-X", "-D", "-fz-", "-9", "-q", str(archive), *names, cwd=stage,
            env=dict(os.environ, TZ="UTC"))
    return archive


def main():
    p = argparse.ArgumentParser(description="Packs and checks the release archives.")
    p.add_argument("--version", required=True)
    p.add_argument("--source", required=True, type=pathlib.Path)
    p.add_argument("--build", required=True, type=pathlib.Path)
    p.add_argument("--out", required=True, type=pathlib.Path)
    p.add_argument("--windows", type=pathlib.Path)
    a = p.parse_args()
    a.source, a.build, a.out = a.source.resolve(), a.build.resolve(), a.out.resolve()
    if (a.source / "packaging" / "CHANGES").read_text().find(f"\n{a.version}\n") < 0:
        sys.exit(f"dist.py: packaging/CHANGES has no entry for version {a.version}")
    if a.windows and not all((a.windows / p).exists() for p in distcheck.WINDOWS_PROGRAMS):
        sys.exit(f"dist.py: no Windows programs in {a.windows}: make windows builds them")
    epoch = source_epoch(a.source)
    if a.out.exists():
        shutil.rmtree(a.out)
    a.out.mkdir(parents=True)
    try:
        with tempfile.TemporaryDirectory() as tmp:
            names = dos_archive(a, pathlib.Path(tmp))
            make_zip(a.out / distcheck.dos_zip_name(a.version), pathlib.Path(tmp), names,
                     epoch)
    except manual.ManualError as e:
        sys.exit(f"dist.py: SPIN.DOC: {e}")
    made = [a.out / distcheck.dos_zip_name(a.version), debian_package(a, a.out, epoch)]
    if a.windows:
        made.append(windows_archive(a, a.out, epoch))
    shutil.copy(a.source / "packaging" / "CHANGES", a.out / "CHANGES")
    made.append(a.out / "CHANGES")
    sums = run("sha256sum", *[m.name for m in made], cwd=a.out)
    (a.out / "SHA256SUMS").write_text(sums)
    problems = distcheck.check(a.out, a.build, a.source, a.version, a.windows)
    for problem in problems:
        print(f"dist.py: {problem}", file=sys.stderr)
    if problems:
        sys.exit(1)
    for m in made + [a.out / "SHA256SUMS"]:
        print(f"{m}  {m.stat().st_size} bytes")
    if not a.windows:
        print("no Windows archive: no --windows folder of Windows programs was named")


if __name__ == "__main__":
    main()
