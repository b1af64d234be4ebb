"""The beat-network mirror: layout counts, a hand-computed LSTM and the file round trip."""

import os
import sys
import tempfile
import unittest

import numpy as np
import torch

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "nn"))
import beatnet  # noqa: E402


def one_unit_lstm(backward):
    # All weights 0 and a cell-input bias that the scale turns into exactly 1: z = tanh(1) and
    # every gate 0.5.
    lstm = beatnet.PeepholeLSTM(2, hidden_size=1, backward=backward).double()
    with torch.no_grad():
        for p in lstm.parameters():
            p.zero_()
        lstm.bias[0, 0] = 1.0 / beatnet.SCALE
    return lstm


class BeatNetMirrorTest(unittest.TestCase):
    def test_layout_counts(self):
        layout = beatnet.network_layout(0)
        self.assertEqual(len(layout), 116)
        self.assertEqual(sum(int(np.prod(s)) for _, s in layout), 99603)
        per_direction = [n for n, _ in layout if n.startswith("beat0.bilstm1.forward.")]
        self.assertEqual(len(per_direction), 19)
        self.assertEqual(sum(int(np.prod(s)) for n, s in layout
                             if n.startswith("beat0.bilstm1.forward.")), 34175)
        self.assertEqual(sum(int(np.prod(s)) for n, s in layout
                             if n.startswith("beat0.bilstm2.backward.")), 7775)
        self.assertEqual(layout[0], ("beat0.bilstm1.forward.cell_input.bias", (25,)))
        self.assertEqual(layout[-1], ("beat0.linear.bias", (3,)))

    def test_hand_computed_steps_forward_and_backward(self):
        x = torch.zeros(1, 3, 2, dtype=torch.float64)
        expected = [0.18170, 0.25812, 0.29130]
        forward = one_unit_lstm(False)(x)[0, :, 0].tolist()
        backward = one_unit_lstm(True)(x)[0, :, 0].tolist()
        np.testing.assert_allclose(forward, expected, atol=5e-6)
        np.testing.assert_allclose(backward, expected[::-1], atol=5e-6)

    def test_output_gate_sees_the_updated_cell_state(self):
        lstm = one_unit_lstm(False)
        with torch.no_grad():
            lstm.peephole_weights[2, 0] = 1.0 / beatnet.SCALE
        h = lstm(torch.zeros(1, 1, 2, dtype=torch.float64))[0, 0, 0].item()
        s1 = 0.5 * np.tanh(1.0)
        self.assertAlmostEqual(h, 1 / (1 + np.exp(-s1)) * np.tanh(s1), places=12)

    def test_rows_sum_to_one_and_empty_sequences(self):
        torch.manual_seed(3)
        net = beatnet.BiBeatNet()
        out = net(torch.rand(2, 7, beatnet.FEATURES))
        self.assertEqual(tuple(out.shape), (2, 7, 3))
        np.testing.assert_allclose(out.sum(-1).detach().numpy(), 1.0, atol=1e-6)
        self.assertEqual(tuple(net(torch.zeros(1, 0, beatnet.FEATURES)).shape), (1, 0, 3))

    def test_file_round_trip_keeps_every_network(self):
        gen = torch.Generator().manual_seed(5)
        nets = [beatnet.BiBeatNet() for _ in range(beatnet.NETWORKS)]
        for net in nets:
            net.reset_parameters(gen)
        x = torch.rand(1, 5, beatnet.FEATURES, generator=gen)
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "beat_networks.weights")
            beatnet.write_ensemble(path, nets)
            stored = beatnet.weightfile.read(path)
            back = beatnet.read_ensemble(path)
        self.assertEqual(len(stored), 8 * 116)
        for name, array in stored:
            if name.endswith(".reserved"):
                self.assertFalse(array.any(), name)
        for a, b in zip(nets, back):
            torch.testing.assert_close(a(x), b(x), rtol=0, atol=0)
        with self.assertRaises(ValueError):
            beatnet.write_ensemble(path, nets[:7])


if __name__ == "__main__":
    unittest.main()
