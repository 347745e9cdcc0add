#!/usr/bin/env python3
"""Installs a build of Zarvo into a fresh temporary prefix and uses it the
way a user would:

  1. the installed zarvo-dump runs from the prefix and dumps the sample;
  2. a C host is configured with find_package(Zarvo) and built twice, on
     Zarvo::zarvo and on Zarvo::zarvo_static, and both hosts run;
  3. a C host is compiled with the flags of `pkg-config --cflags --libs zarvo`
     and runs.

Exit status 0 when everything holds, 1 on a failure, 77 when pkg-config is
missing (after the other parts have passed)."""
import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys

SKIP = 77


def run(command, env=None, cwd=None):
    print("+ " + " ".join(shlex.quote(str(part)) for part in command), flush=True)
    done = subprocess.run([str(part) for part in command], env=env, cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.stdout:
        print(done.stdout, end="" if done.stdout.endswith("\n") else "\n")
    if done.returncode != 0:
        raise SystemExit("FAIL: exit status %d" % done.returncode)
    return done.stdout


def expect(text, pattern, what):
    if not re.search(pattern, text, re.MULTILINE):
        raise SystemExit("FAIL: %s: %r not found in:\n%s" % (what, pattern, text))


def clean_environment():
    """The environment of a user who has only the prefix: no paths of the
    build tree, no other packages."""
    env = dict(os.environ)
    for name in ("LD_LIBRARY_PATH", "PKG_CONFIG_PATH", "CMAKE_PREFIX_PATH"):
        env.pop(name, None)
    return env


def check_linked_from(binary, directory, env):
    """With ldd at hand: the program loads libzarvo from directory."""
    if not shutil.which("ldd"):
        return
    listing = run(["ldd", binary], env=env)
    match = re.search(r"libzarvo\.so\S* => (\S+)", listing)
    if not match or os.path.dirname(os.path.realpath(match.group(1))) != os.path.realpath(directory):
        raise SystemExit("FAIL: %s does not load libzarvo from %s" % (binary, directory))


def find_one(root, name):
    for directory, _, files in os.walk(root):
        if name in files:
            return os.path.join(directory, name)
    raise SystemExit("FAIL: %s is not installed under %s" % (name, root))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--config", default="")
    parser.add_argument("--work-dir", required=True)
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--c-compiler", required=True)
    parser.add_argument("--cxx-compiler", required=True)
    parser.add_argument("--flags", default="")
    parser.add_argument("--sample", required=True)
    parser.add_argument("--consumers", required=True)
    args = parser.parse_args()

    work = os.path.abspath(args.work_dir)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    prefix = os.path.join(work, "prefix")
    env = clean_environment()
    flags = shlex.split(args.flags)

    # ---- Install ----
    install = [args.cmake, "--install", args.build_dir, "--prefix", prefix]
    if args.config:
        install += ["--config", args.config]
    run(install, env=env)
    header = find_one(prefix, "Zarvo.h")
    find_one(prefix, "libzarvo.a")
    find_one(prefix, "ZarvoConfig.cmake")
    find_one(prefix, "ZarvoConfigVersion.cmake")
    pc_file = find_one(prefix, "zarvo.pc")
    shared = find_one(prefix, "libzarvo.so")
    tool = os.path.join(prefix, "bin", "zarvo-dump")
    if not os.path.isfile(tool):
        raise SystemExit("FAIL: bin/zarvo-dump is not installed")
    for page in ("zarvo-dump.1", "zarvo-catalogue.1"):
        if not os.path.isfile(os.path.join(prefix, "share", "man", "man1", page)):
            raise SystemExit("FAIL: share/man/man1/%s is not installed" % page)
    print("installed: %s, %s, %s" % (header, shared, pc_file))

    # ---- 1. The installed tool finds the installed library ----
    out = run([tool, args.sample], env=env)
    expect(out, r"^  Title +Zarvo Sample Tone$", "installed zarvo-dump")
    expect(out, r"^  TIT2 +Zarvo Sample Tone$", "installed zarvo-dump")
    check_linked_from(tool, os.path.dirname(shared), env)

    # ---- 2. find_package(Zarvo) ----
    build = os.path.join(work, "find-package")
    configure = [args.cmake, "-S", os.path.join(args.consumers, "find-package"), "-B", build,
                 "-DCMAKE_PREFIX_PATH=" + prefix,
                 "-DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON",
                 "-DCMAKE_C_COMPILER=" + args.c_compiler,
                 "-DCMAKE_CXX_COMPILER=" + args.cxx_compiler]
    if flags:
        configure += ["-DCMAKE_C_FLAGS=" + " ".join(flags), "-DCMAKE_EXE_LINKER_FLAGS=" + " ".join(flags)]
    run(configure, env=env)
    run([args.cmake, "--build", build], env=env)
    for host in ("host_shared", "host_static"):
        out = run([os.path.join(build, host), args.sample], env=env)
        expect(out, r"^result 0, 14 items, Title=Zarvo Sample Tone$", host)
        expect(out, r"^message of 1: Could not find the file\.$", host)
    check_linked_from(os.path.join(build, "host_shared"), os.path.dirname(shared), env)

    # ---- 3. pkg-config ----
    pkg_config = shutil.which("pkg-config") or shutil.which("pkgconf")
    if pkg_config is None:
        print("SKIPPED: pkg-config is not installed; the find_package part passed")
        return SKIP
    pc_env = dict(env)
    pc_env["PKG_CONFIG_PATH"] = os.path.dirname(pc_file)
    pc_env["PKG_CONFIG_LIBDIR"] = os.path.dirname(pc_file)  # the prefix's packages only
    version = run([pkg_config, "--modversion", "zarvo"], env=pc_env).strip()
    expect(version, r"^\d+\.\d+\.\d+$", "pkg-config --modversion")
    libdir = run([pkg_config, "--variable=libdir", "zarvo"], env=pc_env).strip()
    if os.path.realpath(libdir) != os.path.realpath(os.path.dirname(shared)):
        raise SystemExit("FAIL: pkg-config's libdir %s is not where the library lies" % libdir)
    compile_flags = shlex.split(run([pkg_config, "--cflags", "--libs", "zarvo"], env=pc_env))
    host = os.path.join(work, "pkg-config-host")
    run([args.c_compiler] + flags + [os.path.join(args.consumers, "pkg-config", "host.c"), "-o", host]
        + compile_flags + ["-Wl,-rpath," + libdir], env=env)
    check_linked_from(host, libdir, env)
    out = run([host, args.sample], env=env)
    expect(out, r"^Title: Zarvo Sample Tone$", "pkg-config host")
    expect(out, r"^TIT2: 18 bytes$", "pkg-config host")
    expect(out, r"^result 0$", "pkg-config host")
    print("OK: installed into %s; find_package and pkg-config hosts built and ran" % prefix)
    return 0


if __name__ == "__main__":
    sys.exit(main())
