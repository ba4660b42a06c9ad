#!/usr/bin/env python3
"""Lays out Windows programs with the DLLs they need: what the installer installs, or a test
program ready to run under Wine.

Every program and library given with --file is copied into the stage folder (--present names
one already there). Their import tables
are walked (with the MinGW objdump), and every DLL they need, directly or through another DLL, that
is not part of Windows is copied beside the program it belongs to: the folder of the nearest
staged .exe at or above the file (a plugin in a subfolder loads into its program's process). A DLL
counts as part of Windows when MinGW has an import library for it (or it is an API set); any
other DLL must be found in one of the --search folders, or the staging fails.

With --lists, writes there: install.nsh (File commands), uninstall.nsh (Delete and RMDir commands for
exactly those files, deepest folders first) and files.txt (the staged files, one relative path a
line, with / between folders).
"""
import argparse
import pathlib
import re
import shutil
import subprocess
import sys

DLL_LINE = re.compile(r"^\s*DLL Name:\s*(\S+)\s*$")


def imports_of(objdump, binary):
    out = subprocess.run([objdump, "-p", str(binary)], check=True, capture_output=True, text=True).stdout
    return [m.group(1) for line in out.splitlines() if (m := DLL_LINE.match(line))]


class Stager:
    def __init__(self, stage, objdump, search, import_libs):
        self.stage = stage
        self.objdump = objdump
        self.search = search
        self.import_libs = import_libs
        self.staged = {}  # relative path (lower case) -> relative path as staged

    def is_system(self, dll):
        name = dll.lower()
        if name.startswith(("api-ms-win-", "ext-ms-")):
            return True
        stem = name[:-4] if name.endswith(".dll") else name
        return any((folder / f"lib{stem}.a").exists() for folder in self.import_libs)

    def find(self, dll):
        for folder in self.search:
            for candidate in folder.iterdir() if folder.is_dir() else []:
                if candidate.name.lower() == dll.lower() and candidate.is_file():
                    return candidate
        return None

    def program_folder(self, relative):
        folder = relative.parent
        while True:
            if any(p.parent == folder and p.suffix.lower() == ".exe" for p in map(pathlib.PurePosixPath, self.staged.values())):
                return folder
            if folder == pathlib.PurePosixPath("."):
                return relative.parent
            folder = folder.parent

    def place(self, source, relative):
        relative = pathlib.PurePosixPath(relative)
        if str(relative).lower() in self.staged:
            return
        target = self.stage / relative
        target.parent.mkdir(parents=True, exist_ok=True)
        # A copy from an earlier run that is still current stays (test programs are laid out anew
        # at every link).
        if not (target.exists() and target.stat().st_size == source.stat().st_size
                and target.stat().st_mtime >= source.stat().st_mtime):
            shutil.copy2(source, target)
        self.staged[str(relative).lower()] = str(relative)

    def walk(self, relative):
        relative = pathlib.PurePosixPath(relative)
        if relative.suffix.lower() not in (".exe", ".dll"):
            return
        home = self.program_folder(relative)
        for dll in imports_of(self.objdump, self.stage / relative):
            found = self.find(dll)
            if found is None:
                if self.is_system(dll):
                    continue
                sys.exit(f"stage_setup: {dll}, needed by {relative}, is neither part of Windows nor in any search folder")
            target = home / found.name
            if str(target).lower() in self.staged:
                continue
            self.place(found, target)
            self.walk(target)


def write_lists(lists, files):
    lists.mkdir(parents=True, exist_ok=True)
    by_folder = {}
    for relative in sorted(files):
        path = pathlib.PurePosixPath(relative)
        by_folder.setdefault(str(path.parent), []).append(path)
    win = lambda p: str(p).replace("/", "\\")
    with open(lists / "install.nsh", "w") as out:
        for folder, paths in sorted(by_folder.items()):
            out.write(f'SetOutPath "$INSTDIR{"" if folder == "." else chr(92) + win(folder)}"\n')
            for path in paths:
                out.write(f'File "${{QOR_STAGE}}/{path}"\n')
    folders = set()
    for relative in files:
        parent = pathlib.PurePosixPath(relative).parent
        while str(parent) != ".":
            folders.add(parent)
            parent = parent.parent
    with open(lists / "uninstall.nsh", "w") as out:
        for relative in sorted(files):
            out.write(f'Delete "$INSTDIR\\{win(relative)}"\n')
        # Without /r: a folder that holds something else as well stays.
        for folder in sorted(folders, key=lambda f: (-len(f.parts), str(f))):
            out.write(f'RMDir "$INSTDIR\\{win(folder)}"\n')
    (lists / "files.txt").write_text("".join(f"{f}\n" for f in sorted(files)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stage", type=pathlib.Path, required=True)
    parser.add_argument("--clean", action="store_true", help="empty the stage folder first")
    parser.add_argument("--lists", type=pathlib.Path)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--search", type=pathlib.Path, action="append", default=[])
    parser.add_argument("--import-libs", type=pathlib.Path, action="append", default=[])
    parser.add_argument("--file", nargs=2, action="append", default=[], metavar=("SOURCE", "RELATIVE"))
    parser.add_argument("--present", action="append", default=[], metavar="RELATIVE")
    args = parser.parse_args()

    if args.clean and args.stage.exists():
        shutil.rmtree(args.stage)
    stager = Stager(args.stage, args.objdump, args.search, args.import_libs)
    for relative in args.present:
        stager.staged[relative.lower()] = relative
    for source, relative in args.file:
        stager.place(pathlib.Path(source), relative)
    for relative in list(stager.staged.values()):
        stager.walk(relative)
    if args.lists:
        write_lists(args.lists, stager.staged.values())


if __name__ == "__main__":
    main()
