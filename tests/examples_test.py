#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the conversion scripts of docs/examples on real output files and
checks the results byte for byte (their mains called in this process, and
their own interpreter where the process matters: status, a file-size
limit, a signal, no numpy), runs the README's recipes for reading a file
back exactly as printed (numpy and Octave where installed), and checks
the golden SHA-256 sums that the README publishes, for the family of sine
and cosine this host's C library gives (and for the other family too where
a tunable can force it).
Usage: examples_test.py MKPHASOR MKGATE EXAMPLES_DIR

The README is looked for beside EXAMPLES_DIR's parent (the source tree) or
beside EXAMPLES_DIR (README.md.gz, as installed). MKSIGNAL_REQUIRE_PYTHON
makes a missing numpy a failure instead of a skip.

MKSIGNAL_TEST_LAUNCHER (an emulator and its options) runs the programs
under an emulator; MKSIGNAL_SINE_FAMILY (fma or no-fma) then names the
family the emulated host gives."""
import array
import contextlib
import gzip
import hashlib
import importlib
import importlib.util
import io
import json
import os
import platform
import re
import resource
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

mkphasor, mkgate, examples = sys.argv[1:4]
failures = []
skips = []
checks = 0


def check(condition, what):
    global checks
    checks += 1
    if not condition:
        failures.append(what)
        print("FAIL", what)


def skip(what):
    skips.append(what)
    print("SKIP", what)


launcher = shlex.split(os.environ.get("MKSIGNAL_TEST_LAUNCHER", ""))

# glibc picks its sine and cosine by CPU: with fused multiply-add (and AVX2
# on x86-64) one variant, without it another, one unit in the last place
# apart in a few values. Each family has its own sums; mkgate has one.
FORCE_NO_FMA = {"GLIBC_TUNABLES": "glibc.cpu.hwcaps=-FMA"}


def host_family():
    if "MKSIGNAL_SINE_FAMILY" in os.environ:
        return os.environ["MKSIGNAL_SINE_FAMILY"]
    machine = platform.machine()
    if machine == "x86_64":
        # x86-64-v3 is the level that includes FMA and AVX2.
        loader = subprocess.run(["/lib64/ld-linux-x86-64.so.2", "--help"], capture_output=True,
                                text=True).stdout
        return "fma" if "x86-64-v3 (supported" in loader else "no-fma"
    if machine in ("aarch64", "s390x", "ppc64le", "riscv64"):
        return "fma"
    return "no-fma"


def generate(program, samples, answers, path, environment=None):
    subprocess.run(launcher + [program, str(samples), path], input=answers.encode(), check=True,
                   stdout=subprocess.DEVNULL, env=dict(os.environ, **(environment or {})))
    with open(path, "rb") as file:
        return file.read()


def planar_values(data):
    values = array.array("d", data)
    if sys.byteorder == "big":
        values.byteswap()
    half = len(values) // 2
    return values[:half], values[half:]


def interleaved_model(data, typecode):
    """The interleaved little-endian bytes the converters are to write,
    built with the standard library alone: binary64 copied, or each value
    rounded to binary32 as a C cast does."""
    real, imag = planar_values(data)
    out = array.array(typecode, bytes(array.array(typecode).itemsize * 2 * len(real)))
    out[0::2] = array.array(typecode, real)
    out[1::2] = array.array(typecode, imag)
    if sys.byteorder == "big":
        out.byteswap()
    return out.tobytes()


def read(path):
    with open(path, "rb") as file:
        return file.read()


def differs(what, got, want):
    """A short account of the first difference, never the whole file."""
    if len(got) != len(want):
        return f"{what}: {len(got)} bytes where {len(want)} were due"
    first = next(i for i in range(len(got)) if got[i] != want[i])
    return f"{what}: first difference at byte {first} of {len(want)}"


def check_bytes(got, want, what):
    check(got == want, differs(what, got, want) if got != want else what)


def sigmf_problems(meta_text, datatype, rate):
    """What keeps a metadata file from meeting the SigMF core: strict JSON,
    the three top-level objects, the required global fields, a rate in the
    schema's range, one capture segment from sample 0, no annotations."""
    def no_constant(name):
        raise ValueError(f"{name} is not JSON")
    try:
        meta = json.loads(meta_text, parse_constant=no_constant)
    except ValueError as error:
        return [str(error)]
    problems = []
    if not isinstance(meta, dict) or sorted(meta) != ["annotations", "captures", "global"]:
        return ["top level is not exactly global, captures, annotations"]
    glob = meta["global"]
    if glob.get("core:datatype") != datatype:
        problems.append(f"core:datatype {glob.get('core:datatype')!r}")
    if not re.fullmatch(r"\d+\.\d+\.\d+", str(glob.get("core:version"))):
        problems.append(f"core:version {glob.get('core:version')!r}")
    found = glob.get("core:sample_rate")
    if not isinstance(found, (int, float)) or found != rate or not 1 <= found <= 1e12:
        problems.append(f"core:sample_rate {found!r}")
    if not isinstance(glob.get("core:description", ""), str):
        problems.append("core:description is no string")
    starts = [segment.get("core:sample_start") for segment in meta["captures"]]
    if starts != [0]:
        problems.append(f"captures {meta['captures']!r}")
    if meta["annotations"] != []:
        problems.append("annotations")
    return problems


def readme_recipes():
    """The numpy and Octave recipes of the README's "Reading it back"
    section, as printed, or None where the README is not there."""
    for path in (os.path.join(examples, os.pardir, os.pardir, "README.md"),
                 os.path.join(examples, os.pardir, "README.md.gz")):
        if os.path.exists(path):
            opener = gzip.open if path.endswith(".gz") else open
            with opener(path, "rt", encoding="utf-8") as file:
                text = file.read()
            break
    else:
        return None
    section = text.split("### Reading it back\n", 1)[1].split("\n#", 1)[0]
    recipes = {}
    for label in ("numpy", "GNU Octave"):
        block = section.split(f"\n{label}:\n\n", 1)[1]
        lines = []
        for line in block.splitlines():
            if line and not line.startswith("    "):
                break
            lines.append(line[4:])
        recipes[label] = "\n".join(lines).strip("\n") + "\n"
    return recipes


def script(name, *arguments, python_options=(), **options):
    """Runs a converter as users run it: its own interpreter, its status."""
    return subprocess.run([sys.executable, *python_options, os.path.join(examples, name),
                           *arguments], capture_output=True, **options)


def converter(name, *arguments):
    """Runs a converter's main in this process, as its command line would
    run it, and gives back its status and standard error: the conversions
    and refusals that do not depend on the process are checked this way,
    without starting an interpreter and numpy for each."""
    saved = sys.argv
    sys.argv = [os.path.join(examples, name), *arguments]
    error = io.StringIO()
    status = 0
    try:
        with contextlib.redirect_stderr(error):
            sample_file.run(lambda: converters[name].main(list(arguments)))
    except SystemExit as end:
        if isinstance(end.code, str):
            error.write(end.code + "\n")
            status = 1
        else:
            status = end.code or 0
    finally:
        sys.argv = saved
    return subprocess.CompletedProcess(sys.argv, status, "", error.getvalue())


def directory_contents(path):
    """Every name in the directory with its bytes (read through symbolic
    links), to show that a refused or failed run changed nothing there."""
    contents = {}
    for name in sorted(os.listdir(path)):
        full = os.path.join(path, name)
        contents[name] = read(full) if os.path.isfile(full) else "not a file"
    return contents


have_numpy = importlib.util.find_spec("numpy") is not None
require_numpy = bool(os.environ.get("MKSIGNAL_REQUIRE_PYTHON"))
sys.path.insert(0, examples)
import sample_file  # noqa: E402
converters = {"to_cf32.py": importlib.import_module("to_cf32"),
              "to_sigmf.py": importlib.import_module("to_sigmf")}


# ---- The conversions: every fixture, both datatypes ----

def check_conversions(scratch, fixtures, tone, interleaved):
    cf32 = os.path.join(scratch, "tone.cf32")
    result = script("to_cf32.py", tone, cf32)
    check(result.returncode == 0 and result.stderr == b"",
          f"to_cf32.py worked example: {result.stderr!r}")
    check_bytes(read(cf32), struct.pack("<8f", *interleaved), "to_cf32.py worked example")
    recording = os.path.join(scratch, "worked")
    result = script("to_sigmf.py", tone, recording, "--sample-rate", "4")
    check(result.returncode == 0 and result.stderr == b"",
          f"to_sigmf.py worked example: {result.stderr!r}")
    check_bytes(read(recording + ".sigmf-data"), struct.pack("<8d", *interleaved),
                "to_sigmf.py worked example")
    for name, path in fixtures.items():
        planar = read(path)
        out = os.path.join(scratch, name + ".cf32")
        # An older, longer file in the way is written over and cut to length.
        with open(out, "wb") as file:
            file.write(b"\xff" * (len(planar) + 4096))
        result = converter("to_cf32.py", path, out)
        check(result.returncode == 0 and result.stderr == "",
              f"to_cf32.py {name}: {result.stderr!r}")
        check_bytes(read(out), interleaved_model(planar, "f"), f"to_cf32.py {name}")
        for datatype, typecode in (("cf64_le", "d"), ("cf32_le", "f")):
            recording = os.path.join(scratch, f"{name}-{datatype}")
            # So is an older recording of the same name.
            for suffix in (".sigmf-data", ".sigmf-meta"):
                with open(recording + suffix, "wb") as file:
                    file.write(b"\xff" * (len(planar) + 4096))
            arguments = [path, recording, "--sample-rate", "48000", "--description", "a test"]
            if datatype == "cf32_le":
                arguments += ["--datatype", datatype]
            result = converter("to_sigmf.py", *arguments)
            check(result.returncode == 0 and result.stderr == "",
                  f"to_sigmf.py {name} {datatype}: {result.stderr!r}")
            check_bytes(read(recording + ".sigmf-data"), interleaved_model(planar, typecode),
                        f"to_sigmf.py {name} {datatype} data")
            with open(recording + ".sigmf-meta", encoding="utf-8") as file:
                problems = sigmf_problems(file.read(), datatype, 48000)
            check(not problems, f"to_sigmf.py {name} {datatype} metadata: {problems}")
    left = [f for f in os.listdir(scratch) if f.startswith(".")]
    check(not left, f"to_sigmf.py left temporaries {left}")

    # Into a pipe, as into a file.
    piped = script("to_cf32.py", fixtures["long"], "/dev/stdout")
    check_bytes(piped.stdout, interleaved_model(read(fixtures["long"]), "f"),
                f"to_cf32.py into a pipe, status {piped.returncode}")


# ---- Refusals: one line naming the fault, status 1, nothing written ----

def check_refusals(scratch, tone):
    wrong_sizes = {}
    for size in (17, 24):
        wrong_sizes[size] = os.path.join(scratch, f"size{size}.dat")
        with open(wrong_sizes[size], "wb") as file:
            file.write(bytes(size))
    # Recordings whose files are the input, or each other: by name, by
    # hard link and by symbolic link.
    shared = os.path.join(scratch, "shared")
    os.mkdir(shared)
    planar = os.path.join(shared, "in.sigmf-data")
    shutil.copyfile(tone, planar)
    shutil.copyfile(tone, os.path.join(shared, "named.sigmf-meta"))
    os.link(planar, os.path.join(shared, "hard.sigmf-meta"))
    os.symlink("in.sigmf-data", os.path.join(shared, "soft.sigmf-meta"))
    os.symlink("in.sigmf-data", os.path.join(shared, "softdata.sigmf-data"))
    with open(os.path.join(shared, "pair.sigmf-data"), "wb") as file:
        file.write(b"an older recording")
    os.link(os.path.join(shared, "pair.sigmf-data"), os.path.join(shared, "pair.sigmf-meta"))
    os.mkdir(os.path.join(shared, "folder.sigmf-meta"))

    def in_shared(name):
        return os.path.join(shared, name)

    itself = "the output is the input file itself"
    refusals = []
    for size, path in wrong_sizes.items():
        message = f"{path}: {size} bytes is not a whole number of complex samples"
        refusals.append(("to_cf32.py", [path, "refused.cf32"], message))
        refusals.append(("to_sigmf.py", [path, "refused", "--sample-rate", "1"], message))
    refusals += [
        ("to_cf32.py", [tone, tone], f"{tone}: {itself}"),
        ("to_cf32.py", [os.devnull, "refused.cf32"],
         f"{os.devnull}: not a regular file, so its sample count is unknown"),
        ("to_sigmf.py", [planar, in_shared("in"), "--sample-rate", "1"],
         f"{planar}: {itself}"),
        ("to_sigmf.py", [in_shared("named.sigmf-meta"), in_shared("named"), "--sample-rate", "1"],
         f"{in_shared('named.sigmf-meta')}: {itself}"),
        ("to_sigmf.py", [planar, in_shared("hard"), "--sample-rate", "1"],
         f"{in_shared('hard.sigmf-meta')}: {itself}"),
        ("to_sigmf.py", [planar, in_shared("soft"), "--sample-rate", "1"],
         f"{in_shared('soft.sigmf-meta')}: {itself}"),
        ("to_sigmf.py", [planar, in_shared("softdata"), "--sample-rate", "1"],
         f"{in_shared('softdata.sigmf-data')}: {itself}"),
        ("to_sigmf.py", [tone, in_shared("pair"), "--sample-rate", "1"],
         f"{in_shared('pair.sigmf-meta')}: the output is the same file as"
         f" {in_shared('pair.sigmf-data')}"),
        ("to_sigmf.py", [tone, in_shared("folder"), "--sample-rate", "1"],
         f"[Errno 21] Is a directory: '{in_shared('folder.sigmf-meta')}'"),
    ]
    for rate in ("inf", "1e400", "-inf", "nan", "0", "-48000", "0.5", "1.5e12", "abc"):
        refusals.append(("to_sigmf.py", [tone, "refused", f"--sample-rate={rate}"],
                         f"sample rate {rate} is not a number from 1 to 1e12"
                         " samples per second"))
    for name, arguments, message in refusals:
        arguments = [os.path.join(scratch, a) if a.startswith("refused") else a
                     for a in arguments]
        before = read(tone), directory_contents(shared)
        result = converter(name, *arguments)
        check(result.returncode == 1 and result.stderr == f"{name}: {message}\n",
              f"{name} {arguments}: status {result.returncode}, {result.stderr!r}")
        left = [f for f in os.listdir(scratch) if f.startswith("refused")]
        check(not left and (read(tone), directory_contents(shared)) == before,
              f"{name} {arguments} left {left} or changed the input or a recording")
        for leftover in left:
            os.remove(os.path.join(scratch, leftover))
    for rate in ("1", "1e12"):
        result = converter("to_sigmf.py", tone, os.path.join(scratch, "edge"),
                           "--sample-rate", rate)
        check(result.returncode == 0, f"to_sigmf.py takes rate {rate}: {result.stderr!r}")


# ---- Runs cut short: a file-size limit, an input that shrinks, a signal ----

def limit_file_size(size):
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))


def check_cut_runs(scratch, fixtures, tone):
    # A write that the limit cuts short, in the last block, and the one
    # that fails after it; for a recording, in its data or in its metadata
    # (the 4-sample data takes 64 bytes, its metadata some 200).
    limited = os.path.join(scratch, "limited")
    os.mkdir(limited)
    for suffix in (".sigmf-data", ".sigmf-meta"):
        with open(os.path.join(limited, "old" + suffix), "wb") as file:
            file.write(f"the old recording's {suffix}".encode())
    for limit in (20, 100):
        for name, arguments, output in (
                ("to_cf32.py", [tone, os.path.join(limited, "cut.cf32")], "cut.cf32"),
                ("to_sigmf.py", [tone, os.path.join(limited, "old"), "--sample-rate", "1"],
                 "old.sigmf-data" if limit < 64 else "old.sigmf-meta")):
            if name == "to_cf32.py" and limit > 32:
                continue
            before = directory_contents(limited)
            result = script(name, *arguments, text=True, preexec_fn=limit_file_size(limit))
            message = f"{name}: [Errno 27] File too large: '{os.path.join(limited, output)}'\n"
            check(result.returncode == 1 and result.stderr == message,
                  f"{name} under a {limit}-byte file size limit: status {result.returncode},"
                  f" {result.stderr!r}")
            if name == "to_sigmf.py":
                check(directory_contents(limited) == before,
                      f"{name} under a {limit}-byte file size limit: the old recording changed"
                      f" or a temporary stayed: {sorted(os.listdir(limited))}")

    # An input cut short while its first block is being written, in the
    # middle of the second block's imaginary parts: the run ends with one
    # line, after writing the first block only.
    shrinking = os.path.join(scratch, "shrinking.dat")
    shutil.copyfile(fixtures["long"], shrinking)
    samples = os.path.getsize(shrinking) // 16
    run = subprocess.Popen([sys.executable, os.path.join(examples, "to_cf32.py"), shrinking,
                            "/dev/stdout"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           bufsize=0)
    first = run.stdout.read(1)
    os.truncate(shrinking, 8 * (samples + 65536 + 100))
    try:
        written, error = run.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        run.kill()
        written, error = run.communicate()
        error += b" (still running after 60 s)"
    message = (f"to_cf32.py: {shrinking}: the file ended early (it was changed while being read)\n")
    check(run.returncode == 1 and error.decode() == message
          and len(first + written) == 8 * 65536,
          f"to_cf32.py on a shrinking input: status {run.returncode}, {error[-300:]!r},"
          f" {len(first + written)} bytes")

    # Stopped by SIGTERM while writing a recording (from a sparse input of
    # 2^25 samples, which takes far longer to convert than to stop): the
    # run ends by that signal, the old recording as it was, no temporary.
    stopped = os.path.join(scratch, "stopped")
    os.mkdir(stopped)
    sparse = os.path.join(scratch, "sparse.dat")
    with open(sparse, "wb") as file:
        file.truncate(16 << 25)
    for suffix in (".sigmf-data", ".sigmf-meta"):
        with open(os.path.join(stopped, "old" + suffix), "wb") as file:
            file.write(f"the old recording's {suffix}".encode())
    before = directory_contents(stopped)
    run = subprocess.Popen([sys.executable, os.path.join(examples, "to_sigmf.py"), sparse,
                            os.path.join(stopped, "old"), "--sample-rate", "1"],
                           stderr=subprocess.PIPE)
    while run.poll() is None and len(os.listdir(stopped)) == len(before):
        time.sleep(0.001)
    if run.poll() is not None:
        error = run.communicate()[1]
        check(run.returncode == 0, f"to_sigmf.py from a sparse input: status {run.returncode},"
              f" {error[-300:]!r}")
        skip("to_sigmf.py ended before it could be stopped: the stop is not checked")
    else:
        run.terminate()
        try:
            run.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            run.kill()
            run.communicate()
        check(run.returncode == -signal.SIGTERM and directory_contents(stopped) == before,
              f"to_sigmf.py stopped by SIGTERM: status {run.returncode},"
              f" {sorted(os.listdir(stopped))}")


# ---- Without numpy (no site packages): one line naming the package ----

def check_without_numpy(scratch, tone):
    for name, arguments in (("to_cf32.py", [tone, os.path.join(scratch, "bare.cf32")]),
                            ("to_sigmf.py", [tone, os.path.join(scratch, "bare"),
                                             "--sample-rate", "1"])):
        result = script(name, *arguments, python_options=["-S"], text=True)
        check(result.returncode == 1
              and result.stderr == f"{name}: needs numpy (Debian package python3-numpy)\n"
              and not [f for f in os.listdir(scratch) if f.startswith("bare")],
              f"{name} without numpy: status {result.returncode}, {result.stderr!r}")


# ---- GNU Radio reads the cf32_le recording ----

# With the item type its metadata names, each recording named on the
# command line into NAME.read (its file source refuses an empty file, so
# that one is left out).
GNU_RADIO_READER = """
import json, struct, sys
from gnuradio import blocks, gr
for name in sys.argv[1:]:
    with open(name + ".sigmf-meta") as file:
        datatype = json.load(file)["global"]["core:datatype"]
    item = {"cf32_le": gr.sizeof_gr_complex}[datatype]
    graph = gr.top_block()
    sink = blocks.vector_sink_c()
    graph.connect(blocks.file_source(item, name + ".sigmf-data", False), sink)
    graph.run()
    values = [part for z in sink.data() for part in (z.real, z.imag)]
    with open(name + ".read", "wb") as file:
        file.write(struct.pack(f"<{len(values)}f", *values))
"""


def check_gnu_radio(scratch, fixtures):
    if importlib.util.find_spec("gnuradio") is None:
        skip("GNU Radio's Python API is not installed: the SigMF recording is not read back")
        return
    names = ("tone", "long", "gate")
    recordings = [os.path.join(scratch, f"{name}-cf32_le") for name in names]
    result = subprocess.run([sys.executable, "-c", GNU_RADIO_READER, *recordings],
                            capture_output=True)
    check(result.returncode == 0, f"GNU Radio reads cf32_le: {result.stderr[-300:]!r}")
    for name, recording in zip(names, recordings):
        got = read(recording + ".read") if os.path.exists(recording + ".read") else b"missing"
        check_bytes(got, interleaved_model(read(fixtures[name]), "f"),
                    f"GNU Radio reads {name} cf32_le")


# ---- The README's recipes, run exactly as printed on every fixture ----

# Each writes back what it read, so that the bytes can be compared.
NUMPY_BACK = """
np.concatenate([samples.real, samples.imag]).astype("<f8").tofile("tone.back")
np.concatenate([real, imag]).astype("<f8").tofile("big.back")
"""
OCTAVE_BACK = """
fid = fopen("tone.back", "w");
fwrite(fid, [real(x); imag(x)], "double", 0, "ieee-le");
fclose(fid);
printf("%d %d\\n", iscomplex(x), columns(x));
"""


def recipe_folders(scratch, label, fixtures):
    """A folder for each fixture holding it under both of the recipes'
    names."""
    folders = {}
    for name, path in fixtures.items():
        folders[name] = os.path.join(scratch, f"recipe-{label.replace(' ', '-')}-{name}")
        os.mkdir(folders[name])
        for copy in ("tone.dat", "big.dat"):
            shutil.copyfile(path, os.path.join(folders[name], copy))
    return folders


def check_written_back(label, fixtures, folders, outputs):
    for name, path in fixtures.items():
        for output in outputs:
            back = os.path.join(folders[name], output + ".back")
            got = read(back) if os.path.exists(back) else b"missing"
            check_bytes(got, read(path), f"{label} recipe on {name}, {output}.back")


def check_numpy_recipe(scratch, fixtures, recipe):
    """In this process, in each fixture's folder in turn."""
    folders = recipe_folders(scratch, "numpy", fixtures)
    here = os.getcwd()
    for name, folder in folders.items():
        os.chdir(folder)
        try:
            exec(recipe + NUMPY_BACK, {"__name__": "recipe"})
        except Exception as error:
            check(False, f"numpy recipe on {name}: {error!r}")
        finally:
            os.chdir(here)
    check_written_back("numpy", fixtures, folders, ["tone", "big"])


def check_octave_recipe(scratch, fixtures, recipe, octave):
    """In one Octave, each fixture in its own folder and with no variable
    of the one before, its output after a line that names it."""
    folders = recipe_folders(scratch, "GNU Octave", fixtures)
    program = "".join(f'clear; cd("{folder}"); printf("== {name}\\n");\n{recipe}{OCTAVE_BACK}'
                      for name, folder in folders.items())
    result = subprocess.run([octave, "--quiet", "--norc", "--no-window-system", "--eval",
                             program], capture_output=True, text=True)
    check(result.returncode == 0, f"GNU Octave recipe: {result.stderr[-300:]!r}")
    printed = dict(part.split("\n", 1) for part in result.stdout.split("== ")[1:])
    for name in fixtures:
        if name != "empty":
            check(printed.get(name) == "1 1\n", f"Octave recipe on {name} gives a complex"
                  f" column: {printed.get(name)!r}")
    check_written_back("GNU Octave", fixtures, folders, ["tone"])


def check_recipes(scratch, fixtures):
    recipes = readme_recipes()
    if recipes is None:
        skip("no README beside the examples: the recipes are not run")
        return
    if have_numpy:
        check_numpy_recipe(scratch, fixtures, recipes["numpy"])
    else:
        missing = "numpy is not installed: its README recipe is not run"
        check(False, missing) if require_numpy else skip(missing)
    octave = shutil.which("octave-cli") or shutil.which("octave")
    if octave:
        check_octave_recipe(scratch, fixtures, recipes["GNU Octave"], octave)
    else:
        skip("GNU Octave is not installed: its README recipe is not run")


with tempfile.TemporaryDirectory() as scratch:
    tone = os.path.join(scratch, "tone.dat")
    data = generate(mkphasor, 4, "1\n4\n", tone)
    # The quarter turns of 1 Hz sampled at 4 Hz, as the C library gives them.
    real = (0.0, 1.0, 1.2246467991473532e-16, -1.0)
    imag = (-1.0, -6.123233995736766e-17, 1.0, 1.8369701987210297e-16)
    check(data == struct.pack("<8d", *real, *imag), "four-sample tone bytes")
    interleaved = [value for pair in zip(real, imag) for value in pair]

    # Files the programs write: the worked example, a tone of a negative
    # frequency over several of the converters' blocks and a part block
    # (its first real part is -0), a gate (imaginary parts all 0), one
    # sample and none.
    fixtures = {"tone": tone}
    for name, program, samples, answers in (("long", mkphasor, 3 * 65536 + 5, "-1234.5\n48000\n"),
                                            ("gate", mkgate, 8, "0.5\n0.125\n"),
                                            ("single", mkphasor, 1, "50\n1000\n"),
                                            ("empty", mkgate, 0, "1\n1\n")):
        fixtures[name] = os.path.join(scratch, name + ".dat")
        generate(program, samples, answers, fixtures[name])

    if have_numpy:
        check_conversions(scratch, fixtures, tone, interleaved)
        check_refusals(scratch, tone)
        check_cut_runs(scratch, fixtures, tone)
        check_gnu_radio(scratch, fixtures)
    else:
        missing = f"numpy is not installed for {sys.executable}: the converters are not run"
        check(False, missing) if require_numpy else skip(missing)
    check_without_numpy(scratch, tone)
    check_recipes(scratch, fixtures)

    golden = [
        (mkphasor, 1024, "50\n1000\n", {
            "fma": "c1eead4b3b4d3c7dd58e010edd46bd13033e7c69c234cbe33acfc0d23da8cf54",
            "no-fma": "ef8c75411ad974bb87f700273f57d60a7568adfd10afa7e22514bb7030226f1d"}),
        (mkphasor, 65536, "440\n48000\n", {
            "fma": "e27db1ee896099daade111f6c2dc24c1a696a3e291e16210b2d3970caf72d206",
            "no-fma": "b79d91b531357aa9895e014a43697a7b940fae3d92db501bfa3d15791330e8db"}),
        (mkgate, 8, "0.5\n0.125\n", {
            "any": "ae7ad750b8e2777f4fb29939fd34be50d651ab467052cdfbd32c3fd60eb8aeb0"}),
        (mkgate, 8, "0.3\n0.1\n", {
            "any": "045baf3fb8ade9c2108dd353ff18506bc9f4e6422300cafe9e6b9b7b88d902cb"}),
    ]
    family = host_family()
    families = [(family, None)]
    if family == "fma" and not launcher and platform.machine() == "x86_64":
        families.append(("no-fma", FORCE_NO_FMA))
    print(f"sine and cosine family of this host: {family}")
    for checked_family, environment in families:
        for program, samples, answers, digests in golden:
            output = os.path.join(scratch, "golden.dat")
            data = generate(program, samples, answers, output, environment)
            digest = digests.get(checked_family, digests.get("any"))
            check(hashlib.sha256(data).hexdigest() == digest,
                  f"{os.path.basename(program)} {samples} {answers!r} sum, {checked_family} family")

print(f"examples: {checks - len(failures)} passed, {len(failures)} failed, {len(skips)} skipped")
sys.exit(1 if failures else 0)
