"""The Python weight-file writer and reader: exact bytes, round trip and damaged files."""

import os
import struct
import sys
import tempfile
import unittest
import zlib

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "nn"))
import weightfile  # noqa: E402


class WeightFileTest(unittest.TestCase):
    def test_bytes_follow_the_layout(self):
        body = (b"IVCNNWTS" + struct.pack("<II", 1, 1) + struct.pack("<I", 1) + b"a" +
                struct.pack("<II", 1, 2) + struct.pack("<ff", 1.5, -2.0))
        expected = body + struct.pack("<I", zlib.crc32(body))
        self.assertEqual(weightfile.encode([("a", [1.5, -2.0])]), expected)

    def test_round_trip_keeps_names_shapes_and_values(self):
        rng = np.random.default_rng(1)
        tensors = [("conv_1_conv_bias", rng.standard_normal(12)),
                   ("conv_1_conv_weight", rng.standard_normal((12, 1, 7, 1)))]
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "x.weights")
            weightfile.write(path, tensors)
            back = weightfile.read(path)
        self.assertEqual([n for n, _ in back], ["conv_1_conv_bias", "conv_1_conv_weight"])
        for (_, a), (_, b) in zip(tensors, back):
            self.assertEqual(b.dtype, np.float32)
            np.testing.assert_array_equal(b, a.astype(np.float32))

    def test_damaged_files_are_rejected(self):
        good = weightfile.encode([("a", [1.0, 2.0, 3.0]), ("b", [[4.0]])])
        one_short = bytearray(weightfile.encode([("a", [1.0, 2.0, 3.0, 4.0])]))
        del one_short[-8:-4]
        one_short[-4:] = struct.pack("<I", zlib.crc32(bytes(one_short[:-4])))
        flipped = bytearray(good)
        flipped[-6] ^= 1
        cases = [
            (b"", "not a weight file"),
            (good[:-4], "before its checksum"),
            (good + b"x", "1 bytes follow the checksum"),
            (bytes(one_short), "truncated before its checksum"),
            (bytes(flipped), "checksum mismatch"),
            (good[:8] + struct.pack("<I", 2) + good[12:], "format version 2"),
        ]
        for data, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(weightfile.WeightFileError) as caught:
                    weightfile.decode(data, "bad.weights")
                self.assertIn('weight file "bad.weights": ', str(caught.exception))
                self.assertIn(message, str(caught.exception))

    def test_writer_refuses_what_the_reader_would(self):
        for tensors in ([], [("a/b", [1.0])], [("a", np.zeros((0,)))], [("a", [np.nan])],
                        [("a", np.zeros((1, 1, 1, 1, 1)))]):
            with self.subTest(tensors=repr(tensors)[:40]):
                with self.assertRaises(weightfile.WeightFileError):
                    weightfile.encode(tensors)


if __name__ == "__main__":
    unittest.main()
