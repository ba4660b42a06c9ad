#!/usr/bin/python3
"""Names the Debian packages that hold what the desktop app loads at run time beyond its linked
libraries (which dpkg-shlibdeps finds): the QML modules its QML files import, with the modules
those import in turn, as Qt's own import scanner resolves them, and the Qt plugins it needs.

Modules found among the app's own (compiled into it) need nothing. Every other import must
resolve to a folder of Qt's QML modules that an installed package holds; one that does not would
leave the installed app without its window on a clean system, so the script then fails and names
the import. The same holds for each plugin.

usage: qt_runtime_packages.py --scanner QMLIMPORTSCANNER --sources QML_FOLDER --own-modules DIR
                              --qt-qml DIR --qt-plugins DIR [--plugin RELATIVE_PATH ...]
Prints the packages, sorted, one per line.
"""

import argparse
import json
import os
import subprocess
import sys


class Unpackaged(Exception):
    pass


def owning_package(path):
    """The installed package that holds `path`, or None."""
    found = subprocess.run(["dpkg-query", "--search", path], capture_output=True, text=True)
    if found.returncode != 0:
        return None
    for line in found.stdout.splitlines():
        # "package:arch: path", or "pkg1, pkg2: path" for a folder several packages share; a
        # diversion line starts with "diversion by".
        owners, _, owned = line.rpartition(": ")
        if owned == path and not owners.startswith("diversion "):
            return owners.split(",")[0].strip().split(":")[0]
    return None


def inside(path, folder):
    return os.path.commonpath([os.path.realpath(path), os.path.realpath(folder)]) == os.path.realpath(folder)


def qml_module_packages(scanner, sources, own_modules, qt_qml):
    scanned = subprocess.run([scanner, "-rootPath", sources, "-importPath", own_modules, "-importPath", qt_qml],
                             capture_output=True, text=True, check=True)
    packages = set()
    missing = []
    for entry in json.loads(scanned.stdout):
        if entry.get("type") != "module":
            continue
        name = entry["name"]
        path = entry.get("path")
        if path and inside(path, own_modules):
            continue
        if not path:
            missing.append("QML import %s: no such module in %s" % (name, qt_qml))
            continue
        package = owning_package(os.path.join(path, "qmldir"))
        if package is None:
            missing.append("QML import %s: no installed package holds %s" % (name, path))
        else:
            packages.add(package)
    return packages, missing


def plugin_packages(qt_plugins, plugins):
    packages = set()
    missing = []
    for plugin in plugins:
        path = os.path.join(qt_plugins, plugin)
        package = owning_package(path)
        if package is None:
            missing.append("Qt plugin %s: no installed package holds %s" % (plugin, path))
        else:
            packages.add(package)
    return packages, missing


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scanner", required=True)
    parser.add_argument("--sources", required=True)
    parser.add_argument("--own-modules", required=True)
    parser.add_argument("--qt-qml", required=True)
    parser.add_argument("--qt-plugins", required=True)
    parser.add_argument("--plugin", action="append", default=[])
    args = parser.parse_args()

    modules, missing_modules = qml_module_packages(args.scanner, args.sources, args.own_modules, args.qt_qml)
    plugins, missing_plugins = plugin_packages(args.qt_plugins, args.plugin)
    missing = missing_modules + missing_plugins
    if missing:
        for line in missing:
            print(line, file=sys.stderr)
        return 1
    for package in sorted(modules | plugins):
        print(package)
    return 0


if __name__ == "__main__":
    sys.exit(main())
