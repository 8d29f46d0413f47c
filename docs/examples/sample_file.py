# SPDX-License-Identifier: MIT
"""Reads a complex sample file: N little-endian binary64 real parts, then N
imaginary parts, no header (N = size / 16), and streams it out interleaved
(I, Q, I, Q, ...) a block at a time, so that memory stays the same whatever
the file's size. Needs numpy.

A model of the arithmetic that is to match the files bit for bit must use
the C library's sine and cosine, as Python's math.sin and math.cos do;
numpy's np.sin and np.cos are its own on some CPUs (AVX-512) and differ in
the last bit for many values."""
import contextlib
import os
import select
import signal
import stat
import sys

try:
    import numpy
except ImportError:
    numpy = None

# 2^16 samples: 512 KiB for each half and 512 KiB or 1 MiB out, which stay
# in the cache of most machines, and few enough blocks that Python's own
# cost per block is lost in the copy.
BLOCK_SAMPLES = 1 << 16

# What each output datatype stores: binary64 copied bit for bit (read and
# written as 64-bit integers, so no value is touched), or binary32 rounded
# to nearest from binary64.
DATATYPES = {"cf64_le": ("<u8", "<u8"), "cf32_le": ("<f8", "<f4")}


def program_name():
    return os.path.basename(sys.argv[0])


def sample_count(source):
    """Samples in the open file; raises ValueError for a size that is no
    whole number of samples, and for a pipe or device, whose size says
    nothing (all the real parts come first, so the count must be known)."""
    status = os.fstat(source.fileno())
    if not stat.S_ISREG(status.st_mode):
        raise ValueError(f"{source.name}: not a regular file, so its sample count is unknown")
    size = status.st_size
    if size % 16:
        raise ValueError(f"{source.name}: {size} bytes is not a whole number of complex samples")
    return size // 16


def read_exactly(source, offset, block):
    """Fills the array block from the file at offset; raises OSError when
    the file ends first (it shrank while being read)."""
    view = block.view(numpy.uint8)
    source.seek(offset)
    filled = 0
    while filled < len(view):
        count = source.readinto(view[filled:])
        if not count:
            raise OSError(f"{source.name}: the file ended early (it was changed while being read)")
        filled += count


def write_all(destination, block, name):
    """Writes all of block, however few bytes each write takes (a write
    cut short by a full disk or a file-size limit is followed by one that
    fails); raises OSError naming the output."""
    view = memoryview(block)
    while len(view):
        try:
            written = destination.write(view)
        except OSError as error:
            raise OSError(error.errno, error.strerror, name) from None
        if written is None:
            # A descriptor set non-blocking by whoever handed it over.
            select.select([], [destination], [])
        elif written == 0:
            raise OSError(f"{name}: the output took no bytes")
        else:
            view = view[written:]


def write_interleaved(source, samples, destination, datatype, name):
    """Writes the samples of the planar source to destination (called
    name in messages) as datatype (a key of DATATYPES), one block at a
    time."""
    read_type, write_type = DATATYPES[datatype]
    block = max(1, min(samples, BLOCK_SAMPLES))
    real = numpy.empty(block, read_type)
    imag = numpy.empty(block, read_type)
    interleaved = numpy.empty(2 * block, write_type)
    # A binary64 value beyond binary32's range becomes an infinity, as a C
    # cast gives; numpy would otherwise warn about it.
    with numpy.errstate(over="ignore", invalid="ignore"):
        for start in range(0, samples, block):
            count = min(block, samples - start)
            read_exactly(source, 8 * start, real[:count])
            read_exactly(source, 8 * (samples + start), imag[:count])
            interleaved[0:2 * count:2] = real[:count]
            interleaved[1:2 * count:2] = imag[:count]
            write_all(destination, interleaved[:2 * count].view(numpy.uint8), name)


def convert(input_path, output_path, datatype):
    """Converts one file; the output is created only once the input has
    been opened and found to be a whole number of samples, and never when
    it is the input itself."""
    with open(input_path, "rb", buffering=0) as source:
        samples = sample_count(source)
        # An existing output is written over and cut to length at the end,
        # not emptied first: emptying a file whose old contents are still
        # being written out to disk waits for that, which took longer than
        # the whole conversion when the previous run's output was fresh.
        descriptor = os.open(output_path, os.O_WRONLY | os.O_CREAT, 0o666)
        with open(descriptor, "wb", buffering=0) as destination:
            output = os.fstat(descriptor)
            if os.path.samestat(output, os.fstat(source.fileno())):
                raise ValueError(f"{output_path}: the output is the input file itself")
            try:
                write_interleaved(source, samples, destination, datatype, output_path)
            finally:
                # Also after a failure, so that no tail of an older file
                # is left behind what was written.
                if stat.S_ISREG(output.st_mode):
                    os.ftruncate(descriptor, os.lseek(descriptor, 0, os.SEEK_CUR))


# The signals that end a run: each is turned into an exception, so that
# the converters' own clean-up (cutting a file to length, removing a
# temporary) runs before the process ends by that signal.
STOP_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


class Stopped(BaseException):
    def __init__(self, number):
        super().__init__(number)
        self.number = number


def raise_stopped(number, frame):
    raise Stopped(number)


@contextlib.contextmanager
def signals_held():
    """Holds the stop signals back for the steps that must not be cut in
    two (a file made and recorded as made, a pair of renames, a clean-up);
    one that arrives meanwhile takes effect at the end."""
    previous = signal.pthread_sigmask(signal.SIG_BLOCK, STOP_SIGNALS)
    try:
        yield
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, previous)


def run(main):
    """Runs a converter's main, turning a missing numpy and a file that
    cannot be read or written into one line on standard error and status 1,
    and a stop signal into the end by that signal once clean-up is done."""
    if numpy is None:
        sys.exit(f"{program_name()}: needs numpy (Debian package python3-numpy)")
    # A signal ignored by whoever started the run (SIGINT for a job in the
    # background, SIGHUP under nohup) stays ignored.
    previous = {number: signal.signal(number, raise_stopped) for number in STOP_SIGNALS
                if signal.getsignal(number) is not signal.SIG_IGN}
    try:
        main()
    except (OSError, ValueError) as error:
        sys.exit(f"{program_name()}: {error}")
    except Stopped as stop:
        signal.signal(stop.number, signal.SIG_DFL)
        os.kill(os.getpid(), stop.number)
    finally:
        for number, handler in previous.items():
            signal.signal(number, handler)
