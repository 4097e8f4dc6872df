#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds the Windows installer, tolvex-<version>-windows.msi, with wixl (msitools).

The MSI holds what the .zip holds, laid out as in it, under "Program Files (x86)\\TOLVEX", and the
tools the .zip leaves out:

    TOLVEX.dll, libTOLVEX.dll.a, TOLVEX.lib   32-bit stdcall (the DLL point-of-sale programs expect)
    cdecl\\, x64\\                              the cdecl and the 64-bit builds, the same three files
    tolvex-cli.exe (in each folder)            and tolvex-emulator.exe, tolvex-hub.exe (when built)
    tolvex.h, LICENSE                          the header, the licence
    README.html, CHANGELOG.html, docs\\        the documentation, rendered (docs\\SAT.ini: the
                                               default SAT.ini, kept out of the top so that a
                                               SAT.ini of the user's there is never the
                                               installer's)
    examples\\                                 the language bindings (Pascal unit, C# file, Python
                                               module, Java interface) and the programs using them

Upgrades happen in place: one UpgradeCode for every version, a ProductCode of each version and
commit, and a ProductVersion 2.0.<commit count>, so a later build removes the earlier one. The
uninstall removes every file it installed; what the user made (a SAT.ini, the Log folder, the
hub's configuration in %ProgramData%\\TOLVEX) stays. With tolvex-hub.exe in the 32-bit build the
MSI also carries it, in an optional feature ("Servico", off by default: ADDLOCAL=Principal,Servico)
that installs it registered as the service "tolvex-hub" (automatic start, stopped and removed
with the feature).

    tolvex_msi.py [--build N] [--output FILE] [--staging DIR]

Every GUID but the UpgradeCode comes from a name (uuid5), so the same commit gives the same MSI.
"""
import argparse
import os
import shutil
import subprocess
import sys
import uuid
from xml.sax.saxutils import quoteattr

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
VERSION = "2.0"
# The product's identity across all its versions: never change it.
UPGRADE_CODE = "6F1D3B0A-4C2E-4E8B-9A51-7B3C0E2D9F44"
NAMESPACE = uuid.UUID(UPGRADE_CODE)
LANGUAGE = "1046"  # Portuguese (Brazil)


def guid(name):
    return str(uuid.uuid5(NAMESPACE, name)).upper()


def git(*args):
    try:
        return subprocess.run(["git", "-C", ROOT, *args], check=True, capture_output=True,
                              text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return ""


class Tree:
    """Folders of the installation, each with its files; one component per file."""

    def __init__(self):
        self.folders = {"": []}  # relative folder -> [(name in the MSI, source)]

    def add(self, folder, source, name=None):
        if not os.path.isfile(source):
            sys.exit("tolvex_msi: missing %s (build the Windows presets first)" % source)
        parent = os.path.dirname(folder)
        while parent:
            self.folders.setdefault(parent, [])
            parent = os.path.dirname(parent)
        # wixl takes sources relative to the folder it runs in (the top of the checkout).
        self.folders.setdefault(folder, []).append((name or os.path.basename(source), os.path.relpath(source, ROOT)))

    def xml(self):
        out, refs = [], []
        count = [0]

        def ident(prefix, rel):
            count[0] += 1
            return "%s%03d" % (prefix, count[0])

        def folder_xml(rel, indent):
            pad = " " * indent
            for name, source in self.folders.get(rel, []):
                path = (rel + "/" if rel else "") + name
                cid = ident("c", path)
                refs.append(cid)
                out.append('%s<Component Id="%s" Guid="%s">' % (pad, cid, guid("component:" + path)))
                out.append('%s  <File Id="%s" Name=%s Source=%s KeyPath="yes"/>' %
                           (pad, ident("f", path), quoteattr(name), quoteattr(source)))
                out.append("%s</Component>" % pad)
            for sub in sorted(f for f in self.folders if f and os.path.dirname(f) == rel):
                out.append('%s<Directory Id="%s" Name=%s>' % (pad, ident("d", sub), quoteattr(os.path.basename(sub))))
                folder_xml(sub, indent + 2)
                out.append("%s</Directory>" % pad)

        folder_xml("", 10)
        return "\n".join(out), refs


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", type=int, help="the version's third part (default: the commit count)")
    ap.add_argument("--output", help="the MSI to write (default: build/packages/tolvex-2.0-windows.msi)")
    ap.add_argument("--staging", help="the folder the files are gathered in (default: build/msi)")
    args = ap.parse_args()

    build = args.build if args.build is not None else int(git("rev-list", "--count", "HEAD") or "0")
    commit = git("describe", "--always", "--dirty", "--abbrev=10", "--exclude=*") or "unknown"
    version = "%s.%d" % (VERSION, build)
    output = args.output or os.path.join(ROOT, "build", "packages", "tolvex-%s-windows.msi" % VERSION)

    # Each build's files as its install rules place them in the .zip (stripped: the runtime of each
    # build, the sdk once), in a staging folder of its own; the tools the .zip leaves out are taken
    # from the 32-bit build.
    staging = os.path.abspath(args.staging or os.path.join(ROOT, "build", "msi"))
    builds = [("", "win32", ("runtime", "sdk")), ("cdecl", "win32-cdecl", ("runtime",)),
              ("x64", "win64", ("runtime",))]
    tree = Tree()
    for folder, preset, components in builds:
        into = os.path.join(staging, folder or "top")
        if os.path.isdir(into):
            shutil.rmtree(into)
        for component in components:
            subprocess.run(["cmake", "--install", os.path.join(ROOT, "build", preset), "--component", component,
                            "--prefix", into, "--strip"], check=True, stdout=subprocess.DEVNULL)
        if folder == "":
            os.replace(os.path.join(into, "SAT.ini"), os.path.join(into, "docs", "SAT.ini"))
        for base, _, names in os.walk(into):
            for name in sorted(names):
                rel = os.path.relpath(base, into)
                tree.add("/".join(p for p in (folder, "" if rel == "." else rel) if p), os.path.join(base, name))
    win32_bin = os.path.join(ROOT, "build", "win32", "bin")
    with_hub = os.path.isfile(os.path.join(win32_bin, "tolvex-hub.exe"))
    tools = os.path.join(staging, "tools")
    os.makedirs(tools, exist_ok=True)
    for name in ["tolvex-emulator.exe"] + (["tolvex-hub.exe"] if with_hub else []):
        subprocess.run(["i686-w64-mingw32-strip", "-o", os.path.join(tools, name), os.path.join(win32_bin, name)],
                       check=True)
    tree.add("", os.path.join(tools, "tolvex-emulator.exe"))
    hub = os.path.join(tools, "tolvex-hub.exe")
    files_xml, refs = tree.xml()

    hub_dir_xml = hub_feature_xml = ""
    if with_hub:
        # The service feature (optional, off by default): tolvex-hub.exe and its registration
        # with the service control manager, in one component, since a service is the key file
        # of its component. Automatic start from the next boot, or "sc start tolvex-hub" once
        # %ProgramData%\TOLVEX\hub.json is written; stopped and removed with the feature.
        hub_dir_xml = """
          <Component Id="hub" Guid="%s">
            <File Id="hubexe" Name="tolvex-hub.exe" Source=%s KeyPath="yes"/>
            <ServiceInstall Id="hubservice" Name="tolvex-hub" DisplayName="TOLVEX Hub"
                            Description="Um SAT compartilhado pelos caixas da loja (tolvex-hub)"
                            Type="ownProcess" Start="auto" ErrorControl="normal" Account="NT AUTHORITY\\LocalService"/>
            <ServiceControl Id="hubservice" Name="tolvex-hub" Stop="both" Remove="uninstall" Wait="yes"/>
          </Component>""" % (guid("component:tolvex-hub.exe"), quoteattr(os.path.relpath(hub, ROOT)))
        hub_feature_xml = """
      <Feature Id="Servico" Title="tolvex-hub como serviço" Level="1000" AllowAdvertise="no"
               Description="O tolvex-hub.exe, registrado como o serviço tolvex-hub do Windows (opcional)">
        <ComponentRef Id="hub"/>
      </Feature>"""

    wxs = """<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="{product}" Name="TOLVEX {version}" Language="{language}" Codepage="1252"
           Version="{version}" Manufacturer="TOLVEX" UpgradeCode="{upgrade}">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine" Languages="{language}"
             Description="Biblioteca TOLVEX para SAT-CF-e {version} ({commit})"
             Comments="TOLVEX.dll, tolvex-cli, tolvex-emulator, documentação e exemplos" Manufacturer="TOLVEX"/>
    <Media Id="1" Cabinet="tolvex.cab" EmbedCab="yes"/>
    <MajorUpgrade DowngradeErrorMessage="Uma versão mais nova da TOLVEX já está instalada."/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFilesFolder">
        <Directory Id="INSTALLDIR" Name="TOLVEX">
{files}{hub_dir}
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Principal" Title="TOLVEX" Level="1" Absent="disallow"
             Description="A biblioteca, as ferramentas, a documentação e os exemplos">
{refs}
    </Feature>{hub_feature}
  </Product>
</Wix>
""".format(product=guid("product:%s:%s" % (version, commit)), version=version, language=LANGUAGE,
           upgrade=UPGRADE_CODE, commit=commit, files=files_xml, hub_dir=hub_dir_xml,
           refs="\n".join('      <ComponentRef Id="%s"/>' % r for r in refs), hub_feature=hub_feature_xml)

    os.makedirs(os.path.dirname(output), exist_ok=True)
    wxs_path = os.path.join(staging, "tolvex.wxs")
    with open(wxs_path, "w", encoding="utf-8") as f:
        f.write(wxs)
    subprocess.run(["wixl", "-a", "x86", "-o", output, wxs_path], check=True, cwd=ROOT)
    print("tolvex_msi: %s (%s, ProductCode {%s}%s)" % (output, version, guid("product:%s:%s" % (version, commit)),
                                                     ", with the tolvex-hub service" if with_hub else ""))


if __name__ == "__main__":
    main()
