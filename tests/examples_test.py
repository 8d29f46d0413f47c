#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the conversion scripts of docs/examples on real output files and
checks the results byte for byte, runs the README's recipes for reading a
file back exactly as printed (numpy and Octave where installed), and checks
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
import gzip
import hashlib
import importlib.util
import json
import os
import platform
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile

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


def converter(name, *arguments, python_options=()):
    return subprocess.run([sys.executable, *python_options, os.path.join(examples, name),
                           *arguments], capture_output=True, text=True)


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


have_numpy = importlib.util.find_spec("numpy") is not None
require_numpy = bool(os.environ.get("MKSIGNAL_REQUIRE_PYTHON"))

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

    if not have_numpy:
        missing = f"numpy is not installed for {sys.executable}: the converters are not run"
        check(False, missing) if require_numpy else skip(missing)
    else:
        cf32 = os.path.join(scratch, "tone.cf32")
        converter("to_cf32.py", tone, cf32)
        check_bytes(read(cf32), struct.pack("<8f", *interleaved), "to_cf32.py worked example")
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

        # Into a pipe, as into a file.
        piped = subprocess.run([sys.executable, os.path.join(examples, "to_cf32.py"),
                                fixtures["long"], "/dev/stdout"], capture_output=True)
        check_bytes(piped.stdout, interleaved_model(read(fixtures["long"]), "f"),
                    f"to_cf32.py into a pipe, status {piped.returncode}")

        # Refusals: one line naming the fault, status 1, and no file written.
        odd = os.path.join(scratch, "odd.dat")
        with open(odd, "wb") as file:
            file.write(bytes(17))
        refusals = [("to_cf32.py", [odd, "refused.cf32"],
                     f"{odd}: 17 bytes is not a whole number of complex samples"),
                    ("to_sigmf.py", [odd, "refused", "--sample-rate", "1"],
                     f"{odd}: 17 bytes is not a whole number of complex samples")]
        refusals.append(("to_cf32.py", [tone, tone],
                         f"{tone}: the output is the input file itself"))
        refusals.append(("to_cf32.py", [os.devnull, "refused.cf32"],
                         f"{os.devnull}: not a regular file, so its sample count is unknown"))
        for rate in ("inf", "1e400", "-inf", "nan", "0", "-48000", "0.5", "1.5e12", "abc"):
            refusals.append(("to_sigmf.py", [tone, "refused", f"--sample-rate={rate}"],
                             f"sample rate {rate} is not a number from 1 to 1e12"
                             " samples per second"))
        for name, arguments, message in refusals:
            arguments = [os.path.join(scratch, a) if a.startswith("refused") else a
                         for a in arguments]
            result = converter(name, *arguments)
            check(result.returncode == 1 and result.stderr == f"{name}: {message}\n",
                  f"{name} {arguments[1:]}: status {result.returncode}, {result.stderr!r}")
            left = [f for f in os.listdir(scratch) if f.startswith("refused")]
            check(not left and read(tone) == data, f"{name} {arguments[1:]} left {left}"
                  " or changed the input")
            for leftover in left:
                os.remove(os.path.join(scratch, leftover))
        for rate in ("1", "1e12"):
            result = converter("to_sigmf.py", tone, os.path.join(scratch, "edge"),
                               "--sample-rate", rate)
            check(result.returncode == 0, f"to_sigmf.py takes rate {rate}: {result.stderr!r}")

    # Without numpy (no site packages), one line naming the package and no file.
    for name, arguments in (("to_cf32.py", [tone, os.path.join(scratch, "bare.cf32")]),
                            ("to_sigmf.py", [tone, os.path.join(scratch, "bare"),
                                             "--sample-rate", "1"])):
        result = converter(name, *arguments, python_options=["-S"])
        check(result.returncode == 1
              and result.stderr == f"{name}: needs numpy (Debian package python3-numpy)\n"
              and not [f for f in os.listdir(scratch) if f.startswith("bare")],
              f"{name} without numpy: status {result.returncode}, {result.stderr!r}")

    # GNU Radio reads the cf32_le recording with the item type its metadata
    # names (its file source refuses an empty file, so that one is left out).
    reader = """
import json, struct, sys
from gnuradio import blocks, gr
with open(sys.argv[1] + ".sigmf-meta") as file:
    datatype = json.load(file)["global"]["core:datatype"]
item = {"cf32_le": gr.sizeof_gr_complex}[datatype]
graph = gr.top_block()
sink = blocks.vector_sink_c()
graph.connect(blocks.file_source(item, sys.argv[1] + ".sigmf-data", False), sink)
graph.run()
values = [part for z in sink.data() for part in (z.real, z.imag)]
sys.stdout.buffer.write(struct.pack(f"<{len(values)}f", *values))
"""
    if not have_numpy:
        pass
    elif subprocess.run([sys.executable, "-c", "from gnuradio import blocks, gr"],
                        capture_output=True).returncode:
        skip("GNU Radio's Python API is not installed: the SigMF recording is not read back")
    else:
        for name in ("tone", "long", "gate"):
            result = subprocess.run([sys.executable, "-c", reader,
                                     os.path.join(scratch, f"{name}-cf32_le")],
                                    capture_output=True)
            got = result.stdout
            want = interleaved_model(read(fixtures[name]), "f")
            check(result.returncode == 0 and got == want,
                  f"GNU Radio reads {name} cf32_le: {result.stderr[-300:]!r} "
                  + (differs(name, got, want) if got != want else ""))

    # The README's recipes, run exactly as printed on every fixture, each
    # writing back what it read so that the bytes can be compared.
    recipes = readme_recipes()
    numpy_back = """
np.concatenate([samples.real, samples.imag]).astype("<f8").tofile("tone.back")
np.concatenate([real, imag]).astype("<f8").tofile("big.back")
"""
    octave_back = """
fid = fopen("tone.back", "w");
fwrite(fid, [real(x); imag(x)], "double", 0, "ieee-le");
fclose(fid);
printf("%d %d\\n", iscomplex(x), columns(x));
"""
    octave = shutil.which("octave-cli") or shutil.which("octave")
    runners = [("numpy", have_numpy, [sys.executable, "-c"], numpy_back, ["tone", "big"]),
               ("GNU Octave", octave, [octave, "--quiet", "--norc", "--no-window-system",
                                       "--eval"], octave_back, ["tone"])]
    for label, available, command, write_back, outputs in runners:
        if recipes is None:
            skip("no README beside the examples: the recipes are not run")
            break
        if not available:
            missing = f"{label} is not installed: its README recipe is not run"
            check(False, missing) if label == "numpy" and require_numpy else skip(missing)
            continue
        for name, path in fixtures.items():
            work = os.path.join(scratch, "recipe-" + name)
            os.mkdir(work)
            for copy in ("tone.dat", "big.dat"):
                shutil.copyfile(path, os.path.join(work, copy))
            result = subprocess.run(command + [recipes[label] + write_back], cwd=work,
                                    capture_output=True, text=True)
            check(result.returncode == 0, f"{label} recipe on {name}: {result.stderr[-300:]!r}")
            for output in outputs:
                back = os.path.join(work, output + ".back")
                got = read(back) if os.path.exists(back) else b"missing"
                check_bytes(got, read(path), f"{label} recipe on {name}, {output}.back")
            if label == "GNU Octave" and name != "empty":
                check(result.stdout == "1 1\n", f"Octave recipe on {name} gives a complex column:"
                      f" {result.stdout!r}")
            shutil.rmtree(work)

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
