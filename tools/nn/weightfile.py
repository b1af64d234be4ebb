"""Writer and reader of the binary weight file that carries a network family's trained values.

The C++ reader (src/nn/WeightFile.cpp) accepts exactly what this module writes. Layout, every
integer an unsigned 32-bit little-endian value and every value a little-endian float32:

    magic      8 bytes b"IVCNNWTS"
    version    u32, FORMAT_VERSION
    count      u32, number of tensors (at least 1)
    count times:
      name     u32 length (1 to 255), then that many ASCII bytes of [A-Za-z0-9_.]
      rank     u32 (1 to 4)
      shape    rank times u32, each extent at least 1
      values   product of the extents times f32, row-major (last axis fastest), all finite
    checksum   u32, zlib.crc32 of every byte before it

Nothing follows the checksum.

    write(path, [(name, array), ...])   # arrays of any float dtype, stored as float32
    tensors = read(path)                # [(name, numpy.float32 array), ...] in file order
"""

import os
import re
import struct
import zlib

import numpy as np

MAGIC = b"IVCNNWTS"
FORMAT_VERSION = 1
MAX_NAME_LENGTH = 255
MAX_RANK = 4

_NAME = re.compile(r"^[A-Za-z0-9_.]+$")


class WeightFileError(ValueError):
    """A weight file that cannot be read, or tensors that cannot be written."""


def encode(tensors):
    """The bytes of a weight file holding tensors, an iterable of (name, array-like)."""
    tensors = list(tensors)
    if not tensors:
        raise WeightFileError("a weight file holds at least one tensor")
    out = bytearray(MAGIC)
    out += struct.pack("<II", FORMAT_VERSION, len(tensors))
    for name, array in tensors:
        array = np.asarray(array, dtype=np.float32)
        raw_name = name.encode("ascii")
        if not (1 <= len(raw_name) <= MAX_NAME_LENGTH) or not _NAME.match(name):
            raise WeightFileError(f"tensor name {name!r} is not 1-255 characters of [A-Za-z0-9_.]")
        if not (1 <= array.ndim <= MAX_RANK) or 0 in array.shape:
            raise WeightFileError(f"tensor {name!r} has shape {array.shape}: rank 1-4, no empty axis")
        if not np.all(np.isfinite(array)):
            raise WeightFileError(f"tensor {name!r} holds a value that is not finite")
        out += struct.pack("<I", len(raw_name)) + raw_name
        out += struct.pack("<I", array.ndim) + struct.pack(f"<{array.ndim}I", *array.shape)
        out += np.ascontiguousarray(array).astype("<f4").tobytes()
    out += struct.pack("<I", zlib.crc32(bytes(out)) & 0xFFFFFFFF)
    return bytes(out)


def write(path, tensors):
    """Writes tensors to path, replacing an older file only once the new one is complete."""
    data = encode(tensors)
    tmp = f"{path}.tmp{os.getpid()}"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def decode(data, label="<bytes>"):
    """The [(name, float32 array), ...] of the weight-file bytes data."""
    def fault(what):
        return WeightFileError(f'weight file "{label}": {what}')

    pos = 0

    def take(count, what):
        nonlocal pos
        if count > len(data) - pos:
            raise fault(f"truncated {what}")
        chunk = data[pos:pos + count]
        pos += count
        return chunk

    def u32(what):
        return struct.unpack("<I", take(4, what))[0]

    if data[:len(MAGIC)] != MAGIC:
        raise fault(f'not a weight file (no "{MAGIC.decode()}" at its start)')
    pos = len(MAGIC)
    version = u32("in its header")
    if version != FORMAT_VERSION:
        raise fault(f"format version {version}, this reader reads version {FORMAT_VERSION}")
    count = u32("in its header")
    if count == 0 or count > (len(data) - pos) // 17:
        raise fault(f"claims {count} tensors, which {len(data)} bytes cannot hold")
    tensors = []
    for index in range(1, count + 1):
        length = u32(f"before the name of tensor {index}")
        if not 1 <= length <= MAX_NAME_LENGTH:
            raise fault(f"tensor {index}: name length {length} is out of range")
        name = take(length, f"in the name of tensor {index}").decode("ascii", "replace")
        if not _NAME.match(name):
            raise fault(f"tensor {index}: its name holds a character other than letters, digits, '_' and '.'")
        rank = u32(f"before the shape of tensor {index}")
        if not 1 <= rank <= MAX_RANK:
            raise fault(f'tensor {index} ("{name}"): rank {rank} is out of range')
        shape = tuple(u32(f"in the shape of tensor {index}") for _ in range(rank))
        if 0 in shape:
            raise fault(f'tensor {index} ("{name}"): extent 0 is out of range')
        size = int(np.prod(shape, dtype=np.int64))
        values = np.frombuffer(take(4 * size, f"in the values of tensor {index}"), dtype="<f4")
        if not np.all(np.isfinite(values)):
            raise fault(f'tensor {index} ("{name}"): holds a value that is not finite')
        tensors.append((name, values.astype(np.float32).reshape(shape)))
    covered = pos
    stored = u32("before its checksum")
    if pos != len(data):
        raise fault(f"{len(data) - pos} bytes follow the checksum")
    computed = zlib.crc32(bytes(data[:covered])) & 0xFFFFFFFF
    if stored != computed:
        raise fault(f"checksum mismatch (stored {stored:08x}, computed {computed:08x}): the file is damaged")
    return tensors


def read(path):
    """The [(name, float32 array), ...] of the weight file at path, in file order."""
    with open(path, "rb") as f:
        return decode(f.read(), path)
